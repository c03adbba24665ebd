/*
 * Changes attributes and extensions of items on disk for the attribute and extension tool. The
 * public entry points normalize a drive path, open its folder with OpenFolder and pass the folder
 * and an Entry to ChangeReadOnlyIn, ChangeAttributesIn or RenameIn. These read the current
 * attributes, skip links and values that are already right, and write through platform::tree.
 * SearchFolder and SetFilesInFolder run the same helpers over listed entries: ListFolder sorts
 * each folder, SetFilesIn filters with Pattern and counts with AddCount, and Walk recurses into
 * sub-folders opened from their parent. A drive that is not ready raises errDiskNotReady; any
 * other failure only leaves one item unchanged.
 */
#include "modifytool/Modification.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/Convert.h"
#include "core/PublicUse.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"

namespace tb {

using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_HIDDEN;
using platform::FILE_ATTRIBUTE_READONLY;
using platform::FILE_ATTRIBUTE_REPARSE_POINT;
using platform::FILE_ATTRIBUTE_SYSTEM;
using platform::RuntimeError;
using platform::tree::Entry;
using platform::tree::Folder;
using platform::tree::FolderPtr;

namespace {

// Only these four bits ever reach SetBits. The directory bit, the link bit and any other bits are
// masked off in WriteAttributes.
constexpr quint32 kWritableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Names of one folder in upper case, for the collision test of a rename.
using NameSet = QSet<QString>;

bool IsLink(quint32 attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A drive that is no longer there ends the walk; any other error number only means that this
// one item cannot be read or changed.
void PassNotReady(const Folder& dir, int err) {
    // An error of 0 means success. A non-zero error of any number becomes errDiskNotReady when the
    // drive is not ready now, so a removed drive stops the whole walk instead of failing item
    // after item.
    if (err == platform::errDiskNotReady || (err != 0 && !dir.DriveReady())) {
        throw RuntimeError(platform::errDiskNotReady);
    }
}

// A folder at a drive path, its levels below the drive root opened one by one without following
// a link; null when it cannot be opened so.
FolderPtr OpenFolder(const QString& path) {
    int err = 0;
    FolderPtr dir = Folder::Open(path, &err);
    // Only a drive that is not ready raises. Any other failure returns null, which callers treat
    // as nothing to change or walk.
    if (!dir && err == platform::errDiskNotReady) {
        throw RuntimeError(platform::errDiskNotReady);
    }
    return dir;
}

// An item of an open folder by its name; "." is the folder itself.
Entry ItemOf(const QString& name) {
    Entry e;
    e.name = name;
    e.host = name.toUtf8();
    return e;
}

bool WriteAttributes(const Folder& dir, const Entry& item, quint32 value) {
    const int err = platform::tree::SetBits(dir, item.host, value & kWritableBits);
    PassNotReady(dir, err);
    return err == 0;
}

bool ChangeReadOnlyIn(const Folder& dir, const Entry& item, qint32 attrNew) {
    const quint32 now = dir.AttributesOf(item);
    if (IsLink(now)) {
        return false;
    }
    const quint32 wanted = quint32(attrNew) & FILE_ATTRIBUTE_READONLY;
    if ((now & FILE_ATTRIBUTE_READONLY) == wanted) {
        return false;
    }
    // Every other current bit is kept, the directory bit is dropped and read-only is replaced. For
    // example, hidden|archive with attrNew 1 writes hidden|archive|read-only.
    return WriteAttributes(dir, item,
                           (now & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) | wanted);
}

bool ChangeAttributesIn(const Folder& dir, const Entry& item, qint32 value) {
    // A negative value, such as the -1 that NewAttrSet holds for operation 0, asks for no whole
    // value, so nothing is written.
    if (value < 0) {
        return false;
    }
    const quint32 now = dir.AttributesOf(item);
    if (IsLink(now) || (now & ~quint32(FILE_ATTRIBUTE_DIRECTORY)) == quint32(value)) {
        return false;
    }
    return WriteAttributes(dir, item, quint32(value));
}

// Runs a change on the item at a drive path, from its folder opened level by level.
template <typename Change>
bool ChangeItem(const QString& path, Change&& change) {
    const QString item = platform::DriveMap::Normalize(path);
    if (item.isEmpty()) {
        return false;
    }
    // A normalized path of at most three characters is a drive root such as C:\. It has no parent,
    // so the root itself is opened and changed through its "." entry.
    const bool root = item.size() <= 3;
    const FolderPtr dir = OpenFolder(root ? item : ParentDirPath(item));
    return dir && change(*dir, ItemOf(root ? QStringLiteral(".") : ExtractFileName(item)));
}

// A pattern prepared once for the entries of a folder.
class Pattern {
  public:
    explicit Pattern(const QString& pattern) {
        all_ = pattern == u"*" || pattern == u"*.*";
        upper_ = pattern.toUpper();
        // A trailing dot means the name has no extension. "*." becomes "*" with noExtension_ set,
        // so README matches and a.txt is refused before the wildcard test. A lone "." is kept as
        // it is.
        if (upper_.size() > 1 && upper_.endsWith(u'.')) {
            noExtension_ = true;
            upper_.chop(1);
        }
    }
    bool Matches(const QString& name) const {
        if (all_) {
            return true;
        }
        if (noExtension_ && name.contains(u'.')) {
            return false;
        }
        return platform::MatchesWildcards(upper_, name.toUpper());
    }

  private:
    QString upper_;
    bool all_ = false;
    bool noExtension_ = false;
};

// Every entry of a folder that a drive path can name, in the order of a folder search; false
// when it cannot be listed.
bool ListFolder(const Folder& dir, std::vector<Entry>& entries) {
    int err = 0;
    if (!dir.List(entries, true, &err)) {
        PassNotReady(dir, err);
        return false;
    }
    // Invalid entries are dropped before sorting, so they are never matched, changed, counted or
    // walked into.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.valid; }),
        entries.end());
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        keys.emplace_back(entries[i].name.toUpper(), i);
    }
    // Entries sort by their upper-case name, with the name as written breaking ties. For example,
    // b.txt and A.txt give A.txt, b.txt, and "a" and "A" give A before a.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : entries[a.second].name < entries[b.second].name;
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys) {
        sorted.push_back(std::move(entries[k.second]));
    }
    entries = std::move(sorted);
    return true;
}

NameSet NamesOf(const std::vector<Entry>& entries) {
    NameSet names;
    names.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries) {
        names.insert(e.name.toUpper());
    }
    return names;
}

// The rename of one file of the folder to another name in it. The name loses trailing dots and
// blanks, as the platform's names do.
bool RenameIn(const Folder& dir, const QString& name, QString newName, NameSet& names) {
    while (newName.endsWith(u'.') || newName.endsWith(u' ')) {
        newName.chop(1);
    }
    if (newName.isEmpty() || !platform::DriveMap::IsWindowsName(newName)) {
        return false;
    }
    const QString key = newName.toUpper();
    // Because the old name is tested first, a rename that only changes the case of a name is
    // refused as well.
    if (key == name.toUpper() || names.contains(key)) {
        return false;  // the same name, or another item has it (in any case)
    }
    const int err = platform::tree::RenameAt(dir, name.toUtf8(), newName.toUtf8());
    PassNotReady(dir, err);
    if (err != 0) {
        return false;
    }
    // The set is updated, so later renames in the same folder collide with the new name and no
    // longer with the old one.
    names.remove(name.toUpper());
    names.insert(key);
    return true;
}

void SetFilesIn(ModifyJob& job, const Folder& dir, const std::vector<Entry>& entries,
                NameSet& names) {
    const Pattern from(job.PatternFm);
    const QString toExtension = GetExtension(job.PatternTo);
    for (const Entry& e : entries) {
        if (!e.IsFile() || !from.Matches(e.name)) {
            continue;
        }
        bool changed = false;
        switch (job.Operation) {
            case OpRemoveReadOnly:
            case OpSetReadOnly:
                if (job.DoFiles && qint32(e.attributes & FILE_ATTRIBUTE_READONLY) != job.AttrNew) {
                    changed = ChangeReadOnlyIn(dir, e, job.AttrNew);
                }
                break;
            case OpSetAttributes:
                if (job.DoFiles && qint32(e.attributes) != job.AttrNew) {
                    changed = ChangeAttributesIn(dir, e, job.NewAttrSet);
                }
                break;
            case OpChangeExtension: {
                // own is the file's pattern form, such as "*.TXT" for report.TXT. The file is
                // renamed only when own equals PatternFm ignoring case, or PatternFm is "*.*", and
                // PatternTo differs from own.
                const QString own = QStringLiteral("*.") + GetExtension(e.name);
                if ((own.compare(job.PatternFm, Qt::CaseInsensitive) == 0 ||
                     job.PatternFm == u"*.*") &&
                    job.PatternTo.compare(own, Qt::CaseInsensitive) != 0) {
                    // Everything before the last dot is kept, so archive.tar.gz with PatternTo
                    // "*.zip" becomes archive.tar.zip. A name without a dot simply gains the
                    // extension.
                    changed = RenameIn(dir, e.name,
                                       GetBaseName(e.name) + QLatin1Char('.') + toExtension, names);
                }
                break;
            }
            default:
                break;
        }
        if (changed) {
            AddCount(job.FilesChanged);
        }
        // Every file that passed the filter counts as matched, changed or not. On overflow
        // AddCount throws errOverflow, which ends the walk.
        AddCount(job.FilesMatched);
    }
}

// The folder's own attributes.
void FolderStep(ModifyJob& job, const Folder& dir) {
    const Entry self = ItemOf(QStringLiteral("."));
    bool changed = false;
    if (job.Operation == OpRemoveReadOnly || job.Operation == OpSetReadOnly) {
        changed = ChangeReadOnlyIn(dir, self, job.AttrNew);
    } else if (job.Operation == OpSetAttributes) {
        changed = ChangeAttributesIn(dir, self, job.NewAttrSet);
    }
    if (changed) {
        AddCount(job.FoldersChanged);
    }
}

// Each sub-folder is opened from its open parent without following a link, so no change is ever
// made through one.
void Walk(ModifyJob& job, const Folder& dir) {
    std::vector<Entry> entries;
    if (!ListFolder(dir, entries)) {
        return;  // a folder that cannot be listed is left alone
    }
    NameSet names;
    if (job.Operation == OpChangeExtension) {
        names = NamesOf(entries);
    }
    SetFilesIn(job, dir, entries, names);
    // The folder is changed only for operations 0 to 2, only when DoFolders is set, and only after
    // its files.
    if (job.DoFolders && job.Operation >= OpRemoveReadOnly && job.Operation <= OpSetAttributes) {
        FolderStep(job, dir);
    }
    if (!job.Recursive) {
        return;
    }
    for (const Entry& e : entries) {
        if (!e.IsFolder()) {
            continue;
        }
        // job.Path names the sub-folder being entered. It is not reset when the sub-walk returns;
        // SearchFolder restores the starting folder at the end.
        job.Path = dir.PathOf(e.name);
        int err = 0;
        // The sub-folder is opened from its already open parent using the listed host bytes. A
        // sub-folder that does not open is skipped, but it is still counted in SubFolders.
        if (const FolderPtr sub = dir.OpenSub(e.host, e.name, &err)) {
            Walk(job, *sub);
        } else {
            PassNotReady(dir, err);
        }
        AddCount(job.SubFolders);
    }
}

}  // namespace

QString GetBaseName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // The last dot splits the name: "a.b.c" gives base "a.b" and extension "c", and ".profile"
    // gives an empty base.
    return dot < 0 ? name : name.left(dot);
}

QString GetExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void AddCount(qint32& counter, qint32 amount) {
    qint32 sum = 0;
    // The addition is checked, so 2147483647 + 1 throws errOverflow and the counter keeps
    // 2147483647.
    if (__builtin_add_overflow(counter, amount, &sum)) {
        throw RuntimeError(errOverflow);
    }
    counter = sum;
}

bool MatchesPattern(const QString& pattern, const QString& name) {
    return Pattern(pattern).Matches(name);
}

bool ChangeReadOnly(const QString& path, qint32 attrNew) {
    return ChangeItem(path, [&](const Folder& dir, const Entry& item) {
        return ChangeReadOnlyIn(dir, item, attrNew);
    });
}

bool ChangeAttributes(const QString& path, qint32 value) {
    return ChangeItem(path, [&](const Folder& dir, const Entry& item) {
        return ChangeAttributesIn(dir, item, value);
    });
}

bool RenameFile(const QString& oldName, const QString& newName) {
    const QString from = platform::DriveMap::Normalize(oldName);
    const QString to = platform::DriveMap::Normalize(newName);
    const QString folder = ParentDirPath(from);
    // Both paths must lie below a drive root and share one parent after normalizing. C:\a\x.txt to
    // C:\a\y.txt passes; C:\a\x.txt to C:\b\x.txt is refused.
    if (from.size() <= 3 || to.size() <= 3 || folder.isEmpty() || ParentDirPath(to) != folder) {
        return false;  // a rename never leaves its folder
    }
    const FolderPtr dir = OpenFolder(folder);
    if (!dir) {
        return false;
    }
    // A folder or a link under the old name is refused before the folder is listed.
    const quint32 attributes = dir->AttributesOf(ItemOf(ExtractFileName(from)));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(attributes)) {
        return false;
    }
    std::vector<Entry> entries;
    if (!ListFolder(*dir, entries)) {
        return false;
    }
    NameSet names = NamesOf(entries);
    return RenameIn(*dir, ExtractFileName(from), ExtractFileName(to), names);
}

void SetFilesInFolder(ModifyJob& job) {
    const FolderPtr dir = OpenFolder(job.Path);
    std::vector<Entry> entries;
    // A folder that cannot be opened or listed ends quietly with the counters unchanged.
    if (!dir || !ListFolder(*dir, entries)) {
        return;
    }
    NameSet names;
    if (job.Operation == OpChangeExtension) {
        names = NamesOf(entries);
    }
    SetFilesIn(job, *dir, entries, names);
}

void SearchFolder(ModifyJob& job) {
    const QString start = job.Path;
    if (start.isEmpty()) {
        return;
    }
    try {
        if (const FolderPtr dir = OpenFolder(start)) {
            Walk(job, *dir);
        }
    } catch (...) {
        job.Path = start;
        throw;
    }
    job.Path = start;
}

}  // namespace tb
