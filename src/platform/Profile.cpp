#include "Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AtomicFile.h"
#include "Drives.h"
#include "RuntimeError.h"

namespace platform {
namespace {

// ---- Parsed content ------------------------------------------------------------------------

struct Line {
    qsizetype begin = 0;  // byte offset of the line
    qsizetype next = 0;   // byte offset of the following line
    bool hasNewline = false;
};

struct KeyLine {
    int line = 0;
    QString name;
    QString folded;
    QString value;
};

struct Section {
    QString folded;
    int header = 0;                // line of "[name]"
    int lastLine = 0;              // last line before the next header (or the end)
    int lastContent = 0;           // last line that is not blank; new keys go after it
    std::vector<KeyLine> keys;     // every key line, duplicates included
    QHash<QString, int> firstKey;  // folded name -> index in keys of its first line
    std::vector<int> uniqueKeys;   // indexes in keys of first lines, file order
};

struct Parsed {
    QByteArray raw;
    std::vector<Line> lines;
    std::vector<Section> sections;
    QHash<QString, int> firstSection;  // folded name -> index in sections

    const Section* FindSection(const QString& folded) const {
        const auto it = firstSection.constFind(folded);
        return it == firstSection.cend() ? nullptr : &sections[*it];
    }
};

bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

// Only ASCII blanks: an ideographic space at the end of a name belongs to the name.
QStringView TrimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

QString Fold(const QString& name) {
    return TrimBlanks(name).toString().toCaseFolded();
}

std::shared_ptr<const Parsed> Parse(QByteArray raw) {
    auto p = std::make_shared<Parsed>();
    p->raw = std::move(raw);
    const QByteArray& r = p->raw;
    const qsizetype n = r.size();
    const qsizetype bom = r.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    Section* current = nullptr;
    // QString::fromUtf8 would drop a byte order mark that begins any line, and with it the
    // first character of a name.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype nl = r.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? n : nl;
        const int index = int(p->lines.size());
        p->lines.push_back({pos, nl < 0 ? n : nl + 1, nl >= 0});
        const qsizetype textBegin = pos == 0 ? bom : pos;
        const QString text = decode(QByteArrayView(r.constData() + textBegin, end - textBegin));
        const QStringView t = TrimBlanks(text);
        pos = nl < 0 ? n : nl + 1;

        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            Section s;
            s.folded = TrimBlanks(t.mid(1, t.size() - 2)).toString().toCaseFolded();
            s.header = s.lastLine = s.lastContent = index;
            p->sections.push_back(std::move(s));
            current = &p->sections.back();
            if (!p->firstSection.contains(current->folded)) {
                p->firstSection.insert(current->folded, int(p->sections.size()) - 1);
            }
            continue;
        }
        if (current == nullptr) {
            continue;  // before the first section: kept, but no key of any section
        }
        current->lastLine = index;
        if (!t.isEmpty()) {
            current->lastContent = index;
        }
        const qsizetype eq = t.indexOf(u'=');
        if (eq <= 0) {
            continue;
        }
        KeyLine k;
        k.name = TrimBlanks(t.left(eq)).toString();
        if (k.name.isEmpty()) {
            continue;
        }
        k.folded = k.name.toCaseFolded();
        k.value = TrimBlanks(t.mid(eq + 1)).toString();
        k.line = index;
        const int ki = int(current->keys.size());
        if (!current->firstKey.contains(k.folded)) {
            current->firstKey.insert(k.folded, ki);
            current->uniqueKeys.push_back(ki);
        }
        current->keys.push_back(std::move(k));
    }
    return p;
}

const std::shared_ptr<const Parsed>& Empty() {
    static const std::shared_ptr<const Parsed> empty = Parse({});
    return empty;
}

// ---- Cache ---------------------------------------------------------------------------------

// A change made within this time of our last look at the file may carry the same time stamp
// as what we saw (coarse clocks; FAT keeps two seconds), so such a file is compared byte by
// byte before the parsed copy is trusted.
constexpr qint64 kRacyNs = 2'000'000'000;
constexpr size_t kCacheSize = 8;

struct CacheEntry {
    QByteArray path;
    FileStamp stamp;
    qint64 confirmedNs = 0;  // when the content was last known to match
    quint64 lastUse = 0;
    std::shared_ptr<const Parsed> parsed;
};

std::mutex cacheMutex;
std::vector<CacheEntry> cache;
quint64 useCounter = 0;

qint64 RealtimeNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

FileStamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

CacheEntry* FindEntry(const QByteArray& path) {
    for (CacheEntry& e : cache) {
        if (e.path == path) {
            e.lastUse = ++useCounter;
            return &e;
        }
    }
    return nullptr;
}

void DropEntry(const QByteArray& path) {
    std::erase_if(cache, [&](const CacheEntry& e) { return e.path == path; });
}

void Store(const QByteArray& path, const FileStamp& stamp, qint64 confirmedNs,
           std::shared_ptr<const Parsed> parsed) {
    CacheEntry* e = FindEntry(path);
    if (e == nullptr) {
        if (cache.size() >= kCacheSize) {
            auto oldest = std::min_element(
                cache.begin(), cache.end(),
                [](const CacheEntry& a, const CacheEntry& b) { return a.lastUse < b.lastUse; });
            cache.erase(oldest);
        }
        cache.push_back({path, {}, 0, ++useCounter, nullptr});
        e = &cache.back();
    }
    e->stamp = stamp;
    e->confirmedNs = confirmedNs;
    e->parsed = std::move(parsed);
}

// Reads a regular file whole. Answers 0 or an errno.
int ReadRegularFile(const QByteArray& path, QByteArray& out, FileStamp& stamp) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return err;
    }
    stamp = StampOf(st);
    out.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    for (;;) {
        if (got == out.size()) {
            out.resize(got + 4096);  // the file may have grown since fstat
        }
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    out.truncate(got);
    ::close(fd);
    return 0;
}

struct Snapshot {
    int err = 0;  // 0: `parsed` holds the content (empty for a missing file)
    std::shared_ptr<const Parsed> parsed;
};

// The file of the living ProfileGroup: its content as found, with the group's writes.
struct Group {
    QString file;  // the drive path it was made with
    QByteArray path;
    QString hostFile;
    std::shared_ptr<const Parsed> found;
    std::shared_ptr<const Parsed> current;
};
std::optional<Group> group;

const Group* GroupOf(const QByteArray& path) {
    return group && group->path == path ? &*group : nullptr;
}

// Caller holds cacheMutex.
Snapshot LoadLocked(const QByteArray& path) {
    if (const Group* g = GroupOf(path)) {
        return {0, g->current};
    }
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        const int err = errno;
        DropEntry(path);
        if (err == ENOENT || err == ENOTDIR) {
            return {0, Empty()};
        }
        return {err, nullptr};
    }
    if (!S_ISREG(st.st_mode)) {
        DropEntry(path);
        return {S_ISDIR(st.st_mode) ? EISDIR : EINVAL, nullptr};
    }
    if (const int err = TakeFault("ini-read")) {
        DropEntry(path);
        return {err, nullptr};
    }
    CacheEntry* e = FindEntry(path);
    const FileStamp seen = StampOf(st);
    if (e != nullptr && e->stamp == seen && e->confirmedNs - seen.mtimeNs >= kRacyNs) {
        return {0, e->parsed};
    }
    const qint64 now = RealtimeNs();
    QByteArray bytes;
    FileStamp stamp;
    if (const int err = ReadRegularFile(path, bytes, stamp)) {
        DropEntry(path);
        if (err == ENOENT) {
            return {0, Empty()};
        }
        return {err, nullptr};
    }
    if (e != nullptr && e->stamp == stamp && e->parsed->raw == bytes) {
        e->confirmedNs = now;
        return {0, e->parsed};
    }
    auto parsed = Parse(std::move(bytes));
    Store(path, stamp, now, parsed);
    return {0, parsed};
}

Snapshot Load(const QString& hostFile) {
    const QByteArray path = QFile::encodeName(hostFile);
    if (path.isEmpty()) {
        return {ENOENT, nullptr};
    }
    std::lock_guard lock(cacheMutex);
    return LoadLocked(path);
}

// ---- Limits --------------------------------------------------------------------------------

// Cuts to at most `max` UTF-16 units without splitting a surrogate pair.
QString CutTo(QString s, qsizetype max) {
    if (s.size() > max) {
        if (max > 0 && s[max - 1].isHighSurrogate()) {
            --max;
        }
        s.truncate(max < 0 ? 0 : max);
    }
    return s;
}

// The platform lists names each followed by a NUL, plus one NUL at the end. When the list
// does not fit, it cuts the last name short, which would name a key that is not there; here
// only whole names are given, as many as fit, and the ones after are left out.
QStringList FitList(const std::vector<QString>& items, int bufferSize) {
    QStringList out;
    qsizetype used = 1;  // the closing NUL
    for (const QString& s : items) {
        used += s.size() + 1;
        if (used > bufferSize) {
            break;
        }
        out.append(s);
    }
    return out;
}

// ---- Editing -------------------------------------------------------------------------------

struct Edit {
    qsizetype begin;
    qsizetype end;
    QByteArray text;
};

QByteArray Apply(const QByteArray& raw, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(raw.size() + 256);
    qsizetype pos = 0;
    for (const Edit& e : edits) {
        out.append(raw.constData() + pos, e.begin - pos);
        out.append(e.text);
        pos = e.end;
    }
    out.append(raw.constData() + pos, raw.size() - pos);
    return out;
}

// Text that would not read back as written: a line break would start a new line (or a new
// section) in the file.
bool HoldsLineBreak(const QString& s) {
    for (QChar c : s) {
        if (c == u'\n' || c == u'\r' || c == u'\0') {
            return true;
        }
    }
    return false;
}

// Inserting after line `after` (which may lack its line feed, at the end of the file).
Edit InsertAfter(const Parsed& p, int after, const QByteArray& text) {
    const Line& l = p.lines[size_t(after)];
    return {l.next, l.next, l.hasNewline ? text : "\n" + text};
}

Edit AppendToFile(const Parsed& p, const QByteArray& text) {
    const bool needsBreak = !p.raw.isEmpty() && !p.raw.endsWith('\n');
    return {p.raw.size(), p.raw.size(), needsBreak ? "\n" + text : text};
}

enum class Change { None, Write, Refuse };

// One change of a file's content: adds the edits it makes to the parsed content.
using Op = std::function<Change(const Parsed&, std::vector<Edit>&)>;

// Files whose writes are refused for the rest of the run.
QSet<QByteArray> refusedFiles;

// Applies `ops` in order to the file's content and replaces the file once, all under the cache
// lock, so two writers never lose each other's change. An op that refuses is left out; the
// others go on. Answers 0 or an errno.
int ModifyAll(const QString& hostFile, const std::vector<Op>& ops, int* refused = nullptr) {
    const QByteArray path = QFile::encodeName(hostFile);
    if (path.isEmpty()) {
        return ENOENT;
    }
    std::lock_guard lock(cacheMutex);
    if (refusedFiles.contains(path)) {
        return EROFS;
    }
    const Snapshot snap = LoadLocked(path);
    if (snap.err != 0) {
        return snap.err;  // never replace a file that could not be read
    }
    std::shared_ptr<const Parsed> current = snap.parsed;
    bool changed = false;
    for (const Op& op : ops) {
        std::vector<Edit> edits;
        switch (op(*current, edits)) {
            case Change::None:
                break;
            case Change::Refuse:
                if (refused != nullptr) {
                    ++*refused;
                }
                break;
            case Change::Write:
                current = Parse(Apply(current->raw, std::move(edits)));
                changed = true;
                break;
        }
    }
    if (!changed || current->raw == snap.parsed->raw) {
        return 0;
    }
    if (group && group->path == path) {
        group->current = std::move(current);  // written when the group ends
        return 0;
    }
    const qint64 now = RealtimeNs();
    FileStamp stamp;
    if (const int err = WriteFileAtomically(hostFile, current->raw, "write", &stamp)) {
        return err;
    }
    Store(path, stamp, now, std::move(current));
    return 0;
}

bool Modify(const QString& hostFile, const Op& op) {
    int refused = 0;
    return ModifyAll(hostFile, {op}, &refused) == 0 && refused == 0;
}

Op WriteOp(const QString& section, const QString& key, const QString& value) {
    const QString sec = TrimBlanks(section).toString();
    const QString name = TrimBlanks(key).toString();
    if (sec.isEmpty() || name.isEmpty() || name.contains(u'=') || HoldsLineBreak(sec) ||
        HoldsLineBreak(name) || HoldsLineBreak(value)) {
        return [](const Parsed&, std::vector<Edit>&) { return Change::Refuse; };
    }
    const QString lineText = name + u'=' + value;
    const QStringView trimmedLine = TrimBlanks(lineText);
    if (trimmedLine.front() == u'[' && trimmedLine.back() == u']') {
        // would read back as a section header
        return [](const Parsed&, std::vector<Edit>&) { return Change::Refuse; };
    }
    return [sec, name, value, lineText](const Parsed& p, std::vector<Edit>& edits) {
        const Section* s = p.FindSection(sec.toCaseFolded());
        if (s == nullptr) {
            edits.push_back(AppendToFile(p, ("[" + sec + "]\n" + lineText + "\n").toUtf8()));
            return Change::Write;
        }
        const auto it = s->firstKey.constFind(name.toCaseFolded());
        if (it == s->firstKey.cend()) {
            edits.push_back(InsertAfter(p, s->lastContent, (lineText + "\n").toUtf8()));
            return Change::Write;
        }
        const KeyLine& k = s->keys[size_t(*it)];
        if (k.value == value) {
            return Change::None;
        }
        // The key keeps the spelling it has in the file.
        const Line& l = p.lines[size_t(k.line)];
        edits.push_back({l.begin, l.next, (k.name + u'=' + value + u'\n').toUtf8()});
        return Change::Write;
    };
}

Op DeleteKeyOp(const QString& section, const QString& key) {
    return [sec = Fold(section), name = Fold(key)](const Parsed& p, std::vector<Edit>& edits) {
        const Section* s = p.FindSection(sec);
        if (s == nullptr) {
            return Change::None;
        }
        // Every spelling goes, or a later duplicate would come to light with an old value.
        for (const KeyLine& k : s->keys) {
            if (k.folded == name) {
                const Line& l = p.lines[size_t(k.line)];
                edits.push_back({l.begin, l.next, {}});
            }
        }
        return edits.empty() ? Change::None : Change::Write;
    };
}

// `onlyWithKeys`: leave the section alone when its first occurrence holds no key line.
Op DeleteSectionOp(const QString& section, bool onlyWithKeys) {
    return [sec = Fold(section), onlyWithKeys](const Parsed& p, std::vector<Edit>& edits) {
        if (onlyWithKeys) {
            const Section* first = p.FindSection(sec);
            if (first == nullptr || first->uniqueKeys.empty()) {
                return Change::None;
            }
        }
        // Later sections of the same name go too: they would otherwise take its place.
        for (const Section& s : p.sections) {
            if (s.folded == sec) {
                edits.push_back(
                    {p.lines[size_t(s.header)].begin, p.lines[size_t(s.lastLine)].next, {}});
            }
        }
        return edits.empty() ? Change::None : Change::Write;
    };
}

// The same as ClearSection followed by a write of each pair, in one edit: a later pair whose
// key equals an earlier one without regard to case gives that key its value.
Op ReplaceSectionOp(const QString& section, const std::vector<std::pair<QString, QString>>& pairs) {
    const QString sec = TrimBlanks(section).toString();
    // A section name that cannot be written still has its section cleared.
    const bool writable = !sec.isEmpty() && !HoldsLineBreak(sec);
    std::vector<std::pair<QString, QString>> lines;  // first spelling, last value
    QHash<QString, size_t> seen;
    for (const auto& [key, value] : pairs) {
        if (!writable) {
            break;
        }
        const QString name = TrimBlanks(key).toString();
        if (name.isEmpty() || name.contains(u'=') || HoldsLineBreak(name) ||
            HoldsLineBreak(value)) {
            continue;
        }
        const QString lineText = name + u'=' + value;
        const QStringView trimmedLine = TrimBlanks(lineText);
        if (trimmedLine.front() == u'[' && trimmedLine.back() == u']') {
            continue;
        }
        const QString folded = name.toCaseFolded();
        const auto it = seen.constFind(folded);
        if (it == seen.cend()) {
            seen.insert(folded, lines.size());
            lines.emplace_back(name, value);
        } else {
            lines[*it].second = value;
        }
    }
    QByteArray block;
    for (const auto& [name, value] : lines) {
        block += (name + u'=' + value + u'\n').toUtf8();
    }
    return [sec, block, clear = DeleteSectionOp(section, true)](const Parsed& p,
                                                                std::vector<Edit>& edits) {
        const Section* first = p.FindSection(sec.toCaseFolded());
        if (first != nullptr && !first->uniqueKeys.empty()) {
            clear(p, edits);
            first = nullptr;
        }
        if (block.isEmpty()) {
            return edits.empty() ? Change::None : Change::Write;
        }
        if (first == nullptr) {
            Edit append = AppendToFile(p, "[" + sec.toUtf8() + "]\n" + block);
            // Deleting the last section and appending at the end of the file touch one place.
            if (!edits.empty() && edits.back().end == p.raw.size()) {
                Edit& last = edits.back();
                const bool needsBreak = last.begin > 0 && p.raw[last.begin - 1] != '\n';
                last.text = needsBreak ? "\n" + ("[" + sec.toUtf8() + "]\n" + block)
                                       : "[" + sec.toUtf8() + "]\n" + block;
            } else {
                edits.push_back(append);
            }
        } else {
            edits.push_back(InsertAfter(p, first->lastContent, block));
        }
        return Change::Write;
    };
}

bool WriteKey(const QString& section, const QString& key, const QString& value,
              const QString& hostFile) {
    return Modify(hostFile, WriteOp(section, key, value));
}

bool DeleteKey(const QString& section, const QString& key, const QString& hostFile) {
    return Modify(hostFile, DeleteKeyOp(section, key));
}

bool DeleteSection(const QString& section, const QString& hostFile) {
    return Modify(hostFile, DeleteSectionOp(section, false));
}

// Drive-path calls: a path that does not translate reads as a missing file and is not written.
std::optional<QString> HostOf(const QString& file) {
    try {
        return DriveMap::ToHost(file);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

// The same for the calls that read and write keys. The file of a group is read from memory
// while the group lives: its drive is not asked again at every key.
std::optional<QString> HostOfKeys(const QString& file) {
    {
        std::lock_guard lock(cacheMutex);
        if (group && group->file == file) {
            return group->hostFile;
        }
    }
    return HostOf(file);
}

}  // namespace

namespace host {

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& hostFile) {
    if (bufferSize <= 0) {
        return {};
    }
    const Snapshot snap = Load(hostFile);
    if (snap.err == 0) {
        if (const Section* s = snap.parsed->FindSection(Fold(section))) {
            const auto it = s->firstKey.constFind(Fold(key));
            if (it != s->firstKey.cend()) {
                return CutTo(s->keys[size_t(*it)].value, bufferSize - 1);
            }
        }
    }
    // As on the platform, the default loses its trailing blanks.
    QString def = defaultValue;
    while (!def.isEmpty() && IsBlank(def.back())) {
        def.chop(1);
    }
    return CutTo(def, bufferSize - 1);
}

QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& hostFile) {
    const Snapshot snap = Load(hostFile);
    if (snap.err != 0) {
        return {};
    }
    const Section* s = snap.parsed->FindSection(Fold(section));
    if (s == nullptr) {
        return {};
    }
    std::vector<QString> names;
    names.reserve(s->uniqueKeys.size());
    for (int i : s->uniqueKeys) {
        names.push_back(s->keys[size_t(i)].name);
    }
    return FitList(names, bufferSize);
}

QStringList GetProfileSection(const QString& section, int bufferSize, const QString& hostFile) {
    const Snapshot snap = Load(hostFile);
    if (snap.err != 0) {
        return {};
    }
    const Section* s = snap.parsed->FindSection(Fold(section));
    if (s == nullptr) {
        return {};
    }
    std::vector<QString> lines;
    lines.reserve(s->uniqueKeys.size());
    for (int i : s->uniqueKeys) {
        const KeyLine& k = s->keys[size_t(i)];
        lines.push_back(k.name + u'=' + k.value);
    }
    return FitList(lines, bufferSize);
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& hostFile) {
    return WriteKey(section, key, value, hostFile);
}

bool DeleteProfileKey(const QString& section, const QString& key, const QString& hostFile) {
    return DeleteKey(section, key, hostFile);
}

bool DeleteProfileSection(const QString& section, const QString& hostFile) {
    return DeleteSection(section, hostFile);
}

}  // namespace host

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& file) {
    const auto h = HostOfKeys(file);
    return host::GetProfileString(section, key, defaultValue, bufferSize, h ? *h : QString());
}

QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& file) {
    const auto h = HostOfKeys(file);
    return h ? host::GetProfileKeys(section, bufferSize, *h) : QStringList();
}

QStringList GetProfileSection(const QString& section, int bufferSize, const QString& file) {
    const auto h = HostOfKeys(file);
    return h ? host::GetProfileSection(section, bufferSize, *h) : QStringList();
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& file) {
    const auto h = HostOfKeys(file);
    return h && WriteKey(section, key, value, *h);
}

bool DeleteProfileKey(const QString& section, const QString& key, const QString& file) {
    const auto h = HostOfKeys(file);
    return h && DeleteKey(section, key, *h);
}

bool DeleteProfileSection(const QString& section, const QString& file) {
    const auto h = HostOfKeys(file);
    return h && DeleteSection(section, *h);
}

// ---- Batches -------------------------------------------------------------------------------

void ProfileBatch::Write(const QString& section, const QString& key, const QString& value) {
    changes_.push_back({Kind::Write, section, key, value, {}});
}

void ProfileBatch::DeleteKey(const QString& section, const QString& key) {
    changes_.push_back({Kind::DeleteKey, section, key, {}, {}});
}

void ProfileBatch::DeleteSection(const QString& section) {
    changes_.push_back({Kind::DeleteSection, section, {}, {}, {}});
}

void ProfileBatch::ClearSection(const QString& section) {
    changes_.push_back({Kind::ClearSection, section, {}, {}, {}});
}

void ProfileBatch::ReplaceSection(const QString& section,
                                  std::vector<std::pair<QString, QString>> pairs) {
    changes_.push_back({Kind::ReplaceSection, section, {}, {}, std::move(pairs)});
}

int ProfileBatch::CommitHost(const QString& hostFile) const {
    std::vector<Op> ops;
    ops.reserve(changes_.size());
    for (const Change& c : changes_) {
        switch (c.kind) {
            case Kind::Write:
                ops.push_back(WriteOp(c.section, c.key, c.value));
                break;
            case Kind::DeleteKey:
                ops.push_back(DeleteKeyOp(c.section, c.key));
                break;
            case Kind::DeleteSection:
                ops.push_back(DeleteSectionOp(c.section, false));
                break;
            case Kind::ClearSection:
                ops.push_back(DeleteSectionOp(c.section, true));
                break;
            case Kind::ReplaceSection:
                ops.push_back(ReplaceSectionOp(c.section, c.pairs));
                break;
        }
    }
    const int err = ModifyAll(hostFile, ops);
    // The file itself may be missing; ENOENT from the writer means its folder is.
    return err == 0
               ? 0
               : ErrorNumberFromErrno(err, err == ENOENT ? ErrnoSite::Parent : ErrnoSite::Leaf);
}

int ProfileBatch::Commit(const QString& file) const {
    try {
        return CommitHost(DriveMap::ToHost(file));
    } catch (const RuntimeError& e) {
        return e.number();
    }
}

// ---- Groups --------------------------------------------------------------------------------

ProfileGroup::ProfileGroup(const QString& file) {
    const auto h = HostOf(file);
    if (!h) {
        return;
    }
    const QByteArray path = QFile::encodeName(*h);
    std::lock_guard lock(cacheMutex);
    if (group || path.isEmpty()) {
        return;
    }
    const Snapshot snap = LoadLocked(path);
    if (snap.err != 0) {
        return;
    }
    group = Group{file, path, *h, snap.parsed, snap.parsed};
    active_ = true;
}

ProfileGroup::~ProfileGroup() {
    if (!active_) {
        return;
    }
    std::lock_guard lock(cacheMutex);
    Group g = std::move(*group);
    group.reset();
    if (g.current->raw == g.found->raw || refusedFiles.contains(g.path)) {
        return;
    }
    const qint64 now = RealtimeNs();
    FileStamp stamp;
    if (WriteFileAtomically(g.hostFile, g.current->raw, "write", &stamp) == 0) {
        Store(g.path, stamp, now, std::move(g.current));
    } else {
        DropEntry(g.path);
    }
}

// ---- Checks at start -----------------------------------------------------------------------

ProfileUse ProbeProfile(const QString& file) {
    ProfileUse use;
    QString hostFile;
    try {
        hostFile = DriveMap::ToHost(file);
    } catch (const RuntimeError& e) {
        use.readError = e.number();
        return use;
    }
    const QByteArray path = QFile::encodeName(hostFile);
    bool exists = false;
    {
        std::lock_guard lock(cacheMutex);
        const Snapshot snap = LoadLocked(path);
        if (snap.err != 0) {
            use.readError = ErrorNumberFromErrno(snap.err);
        }
        struct stat st {};
        exists = ::stat(path.constData(), &st) == 0;
    }
    if (exists && ::access(path.constData(), W_OK) != 0) {
        use.writeError = ErrorNumberFromErrno(errno);
    } else if (const int err = ProbeFolderForTemporary(hostFile)) {
        use.writeError =
            ErrorNumberFromErrno(err, err == ENOENT ? ErrnoSite::Parent : ErrnoSite::Leaf);
    }
    return use;
}

void RefuseProfileWrites(const QString& file) {
    std::lock_guard lock(cacheMutex);
    if (file.isEmpty()) {
        refusedFiles.clear();
        return;
    }
    if (const auto h = HostOf(file)) {
        refusedFiles.insert(QFile::encodeName(*h));
    }
}

int RemoveProfileLeftovers(const QString& file) {
    const auto h = HostOf(file);
    if (!h) {
        return 0;
    }
    std::lock_guard lock(cacheMutex);
    return RemoveStaleTemporaries(*h);
}

}  // namespace platform
