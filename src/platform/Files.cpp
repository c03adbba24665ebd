#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QList>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/DrivePaths.h"
#include "platform/Drives.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

using detail::HostPath;

// The attribute store: the hex text of the bits, a NUL, then (files only) the size and the
// last-write time in nanoseconds at the moment the bits were written:
//   "0x20\0tb1:1234:1700000000123456789"
constexpr char kXattrName[] = "user.DOSATTRIB";
constexpr char kStampTag[] = "tb1:";
constexpr quint32 kStoredFileBits =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr quint32 kStoredFolderBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    friend void swap(Fd& a, Fd& b) noexcept { std::swap(a.fd_, b.fd_); }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

struct DosRecord {
    bool present = false;
    bool stamped = false;
    quint32 bits = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

qint64 MtimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
qint64 Ns(const struct statx_timestamp& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool IsSpecial(mode_t mode) {
    return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode);
}

bool ParseNumber(const char*& p, const char* end, qint64& out) {
    bool any = false;
    qint64 v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        ++p;
        any = true;
    }
    out = v;
    return any;
}

DosRecord ParseRecord(const char* buf, size_t len) {
    DosRecord r;
    const char* p = buf;
    const char* end = buf + len;
    if (len < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) {
        return r;  // a record of a form we do not know counts as none
    }
    p += 2;
    quint32 bits = 0;
    bool any = false;
    while (p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        bits = (bits << 4) | quint32(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        any = true;
    }
    if (!any) {
        return r;
    }
    r.present = true;
    r.bits = bits & kStoredFolderBits;
    if (p < end && *p == '\0') {
        ++p;
        const size_t tag = sizeof kStampTag - 1;
        if (size_t(end - p) > tag && std::memcmp(p, kStampTag, tag) == 0) {
            p += tag;
            qint64 size = 0;
            qint64 mtime = 0;
            if (ParseNumber(p, end, size) && p < end && *p == ':' && ParseNumber(++p, end, mtime)) {
                r.stamped = true;
                r.size = size;
                r.mtimeNs = mtime;
            }
        }
    }
    return r;
}

QByteArray FormatRecord(quint32 bits, bool stamped, qint64 size, qint64 mtimeNs) {
    QByteArray v = "0x" + QByteArray::number(bits, 16);
    if (stamped) {
        v += '\0';
        v += kStampTag + QByteArray::number(size) + ':' + QByteArray::number(mtimeNs);
    }
    return v;
}

enum class Store { Record, None, Unsupported };

Store ReadRecord(const char* path, int fd, DosRecord& out) {
    char buf[256];
    const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kXattrName, buf, sizeof buf)
                              : ::lgetxattr(path, kXattrName, buf, sizeof buf);
    if (n >= 0) {
        out = ParseRecord(buf, size_t(n));
        return Store::Record;
    }
    return (errno == ENOTSUP || errno == EOPNOTSUPP) ? Store::Unsupported : Store::None;
}

quint32 Compose(const struct stat& st, const DosRecord& rec) {
    if (S_ISLNK(st.st_mode)) {
        return FILE_ATTRIBUTE_REPARSE_POINT;
    }
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY | (rec.present ? rec.bits : 0);
    }
    quint32 a = (st.st_mode & S_IWUSR) ? 0u : quint32(FILE_ATTRIBUTE_READONLY);
    a |= rec.bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Every write sets the archive bit: a file changed since its bits were written has it.
    const bool archive = !rec.present || (rec.bits & FILE_ATTRIBUTE_ARCHIVE) || !rec.stamped ||
                         rec.size != st.st_size || rec.mtimeNs != MtimeNs(st);
    return archive ? a | FILE_ATTRIBUTE_ARCHIVE : a;
}

// One getxattr at most; none for links, which cannot carry user attributes.
quint32 AttributesFor(const char* path, const struct stat& st, bool* storeUnsupported = nullptr) {
    DosRecord rec;
    if (!S_ISLNK(st.st_mode) && !(storeUnsupported && *storeUnsupported)) {
        if (ReadRecord(path, -1, rec) == Store::Unsupported && storeUnsupported) {
            *storeUnsupported = true;
        }
    }
    return Compose(st, rec);
}

QByteArray ParentOf(const QByteArray& host) {
    const qsizetype slash = host.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : host.left(slash);
}

// ENOENT names the leaf when the folder above it is there, else a folder on the way.
ErrnoSite SiteOfMissing(const QByteArray& host) {
    struct stat st;
    return ::stat(ParentOf(host).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? ErrnoSite::Leaf
                                                                               : ErrnoSite::Parent;
}

int NumberFor(int err, const QByteArray& host) {
    return ErrorNumberFromErrno(err, err == ENOENT ? SiteOfMissing(host) : ErrnoSite::Leaf);
}

// A call that failed on a drive: a drive that is not ready says so first.
[[noreturn]] void Fail(const HostPath& hp, int err) {
    detail::RequireReady(hp);
    throw RuntimeError(NumberFor(err, hp.host));
}

[[noreturn]] void FailHidden(const HostPath& hp) {
    throw RuntimeError(hp.hiddenLeaf ? errFileNotFound : errPathNotFound);
}

// Drive checks of a call that changes something: ready, and no CD-ROM.
HostPath ForWrite(const QString& path) {
    HostPath hp = detail::Resolve(path);
    detail::RequireReady(hp);
    if (hp.kind == DRIVE_CDROM) {
        throw RuntimeError(errPermissionDenied);
    }
    return hp;
}

// lstat of a resolved item for a call that only reads; throws as the call would.
struct stat LookUp(const HostPath& hp) {
    if (hp.hidden) {
        detail::RequireReady(hp);
        FailHidden(hp);
    }
    struct stat st;
    if (::lstat(hp.host.constData(), &st) != 0) {
        Fail(hp, errno);
    }
    detail::ConfirmReadable(hp, st.st_dev);
    if (IsSpecial(st.st_mode)) {
        throw RuntimeError(errFileNotFound);  // special files are not there for us
    }
    return st;
}

FindData MakeFindData(const QString& name, const struct stat& st, quint32 attributes) {
    FindData d;
    d.name = name;
    d.attributes = attributes;
    d.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    d.lastWriteNs = MtimeNs(st);
    return d;
}

struct Listed {
    QString key;  // the name in upper case, for the order
    FindData data;
};

void ListFolder(const HostPath& dir, const QString& pattern, std::vector<FindData>& items) {
    // The drive root is followed when it is a link (it is what the map names); below it a
    // link is never entered.
    Fd fd(::open(dir.host.constData(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (dir.root ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) {
        return;
    }
    struct stat self;
    if (::fstat(fd.get(), &self) != 0) {
        return;
    }
    detail::ConfirmReadable(dir, self.st_dev);

    const QString upper = pattern.toUpper();
    const bool all = upper == u"*" || upper == u"*.*";
    const QByteArray base = dir.host == "/" ? dir.host : dir.host + '/';
    bool noStore = false;

    if (!dir.root) {
        DosRecord rec;
        ReadRecord(nullptr, fd.get(), rec);
        if (all || MatchesWildcards(upper, u".")) {
            items.push_back(MakeFindData(QStringLiteral("."), self, Compose(self, rec)));
        }
        struct stat up;
        if ((all || MatchesWildcards(upper, u"..")) &&
            ::fstatat(fd.get(), "..", &up, AT_SYMLINK_NOFOLLOW) == 0) {
            const QByteArray upPath = base + "..";
            items.push_back(MakeFindData(QStringLiteral(".."), up,
                                         AttributesFor(upPath.constData(), up, &noStore)));
        }
    }
    const size_t fixed = items.size();

    DIR* d = ::fdopendir(fd.get());
    if (d == nullptr) {
        return;
    }
    fd.Release();
    const bool screen = detail::HoldsOtherRoot(dir);
    std::vector<Listed> found;
    QByteArray path = base;
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        const size_t len = std::strlen(name);
        if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
            continue;
        }
        if (!detail::IsWindowsHostName(name, len) || (screen && detail::IsOtherRoot(dir, name))) {
            continue;
        }
        QString qname = QString::fromUtf8(name, qsizetype(len));
        QString key = qname.toUpper();
        if (!all && !MatchesWildcards(upper, key)) {
            continue;
        }
        struct stat st;
        if (::fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || IsSpecial(st.st_mode)) {
            continue;
        }
        path.truncate(base.size());
        path.append(name, qsizetype(len));
        const quint32 attributes = AttributesFor(path.constData(), st, &noStore);
        found.push_back(Listed{std::move(key), MakeFindData(qname, st, attributes)});
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.data.name < b.data.name;
    });
    items.reserve(fixed + found.size());
    for (Listed& l : found) {
        items.push_back(std::move(l.data));
    }
}

// `keepGoing`, when given, is asked before each chunk; a false answer stops the copy (ECANCELED).
bool CopyData(int in, int out, qint64 expected, int* err, const KeepGoing* keepGoing = nullptr) {
    bool range = true;
    qint64 total = 0;
    std::unique_ptr<char[]> buf;
    constexpr size_t kBuf = 256 * 1024;
    // Small enough that a cancel stops a large file soon, even on a slow stick.
    const size_t rangeChunk = keepGoing ? size_t(8) << 20 : size_t(1) << 30;
    for (;;) {
        if (keepGoing && !(*keepGoing)()) {
            *err = ECANCELED;
            return false;
        }
        if (range) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, rangeChunk, 0);
            if (n > 0) {
                total += n;
                if (expected > 0 && total >= expected) {
                    return true;  // all the file had when it was opened; no call to find its end
                }
                continue;
            }
            if (n == 0) {
                if (total >= expected) {
                    return true;
                }
                range = false;  // some file systems answer 0 instead of copying: read it
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF || errno == EPERM) {
                range = false;  // the offsets have moved on with what was copied
                continue;
            }
            *err = errno;
            return false;
        }
        if (!buf) {
            buf = std::make_unique<char[]>(kBuf);
        }
        const ssize_t n = ::read(in, buf.get(), kBuf);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *err = errno;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.get() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                *err = errno;
                return false;
            }
            done += w;
        }
    }
}

// Renames without replacing, also where the file system has no RENAME_NOREPLACE. Answers 0
// or an errno.
int RenameNoReplace(const char* from, const char* to, bool isFolder) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
        return e;
    }
    if (!isFolder) {
        if (::link(from, to) == 0) {
            ::unlink(from);
            return 0;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return errno;
        }
    }
    struct stat st;
    if (::lstat(to, &st) == 0) {
        return EEXIST;
    }
    return ::rename(from, to) == 0 ? 0 : errno;
}

struct CopyResult {
    int error = 0;          // run-time error number
    bool atSource = false;  // the source failed (so its drive may not be ready)
};

// `source`, when given, is the resolved drive path of `from`: a source found on another file
// system than its drive's raises 71 (RuntimeError) before anything is read.
CopyResult CopyHost(const QByteArray& from, const QByteArray& to, bool failIfExists,
                    const HostPath* source = nullptr, bool durable = true,
                    const KeepGoing* keepGoing = nullptr) {
    struct stat sst;
    if (::lstat(from.constData(), &sst) != 0) {
        return {NumberFor(errno, from), true};
    }
    if (source != nullptr) {
        detail::ConfirmReadable(*source, sst.st_dev);
    }
    if (!S_ISREG(sst.st_mode)) {
        return {errPermissionDenied, true};  // folders, links and special files are no files
    }
    Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat ist;
    if (in.get() < 0) {
        return {NumberFor(errno, from), true};
    }
    if (::fstat(in.get(), &ist) != 0 || !S_ISREG(ist.st_mode) || ist.st_ino != sst.st_ino ||
        ist.st_dev != sst.st_dev) {
        return {errPermissionDenied, true};
    }

    struct stat tst;
    if (::lstat(to.constData(), &tst) == 0) {
        if (S_ISDIR(tst.st_mode) || IsSpecial(tst.st_mode) ||
            (S_ISREG(tst.st_mode) && !(tst.st_mode & S_IWUSR))) {
            return {errPermissionDenied, false};
        }
        if (failIfExists) {
            return {errFileAlreadyExists, false};
        }
    } else if (errno != ENOENT) {
        return {ErrorNumberFromErrno(errno, ErrnoSite::Parent), false};
    }

    DosRecord rec;
    ReadRecord(nullptr, in.get(), rec);
    const quint32 bits = Compose(ist, rec) & kStoredFileBits;

    const QByteArray folder = ParentOf(to);
    QByteArray temp;
    int outFd = -1;
    for (int attempt = 0; attempt < 16 && outFd < 0; ++attempt) {
        temp = folder + (folder == "/" ? ".tb-" : "/.tb-") +
               QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        outFd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (outFd < 0 && errno != EEXIST) {
            return {ErrorNumberFromErrno(errno, ErrnoSite::Parent), false};
        }
    }
    if (outFd < 0) {
        return {errPathFileAccess, false};
    }
    Fd out(outFd);
    auto fail = [&](int err) {
        out.Reset();
        ::unlink(temp.constData());
        return CopyResult{ErrorNumberFromErrno(err), false};
    };

    int err = 0;
    if (!CopyData(in.get(), out.get(), ist.st_size, &err, keepGoing)) {
        return fail(err);
    }
    if (const int f = TakeFault("copy")) {
        return fail(f);
    }
    const struct timespec times[2] = {ist.st_atim, ist.st_mtim};
    struct stat ost;
    if (::futimens(out.get(), times) != 0 || ::fstat(out.get(), &ost) != 0) {
        return fail(errno);
    }
    // The bits go on before the mode: a read-only file refuses user attributes. A target
    // that keeps none still gets the file.
    const QByteArray record = FormatRecord(bits, true, ost.st_size, MtimeNs(ost));
    ::fsetxattr(out.get(), kXattrName, record.constData(), size_t(record.size()), 0);
    if (::fchmod(out.get(), ist.st_mode & 0777) != 0) {
        return fail(errno);
    }
    // Without this a crash could leave an empty copy that carries the source's time, which
    // no later backup would replace. The copies of a whole tree skip it: the folder backup
    // compares sizes and makes a copy cut short again.
    if (durable && ::fsync(out.get()) != 0) {
        return fail(errno);
    }
    if (::close(out.Release()) != 0) {
        return fail(errno);
    }
    int renamed = TakeFault("rename");
    if (renamed == 0) {
        renamed = failIfExists ? RenameNoReplace(temp.constData(), to.constData(), false)
                  : ::rename(temp.constData(), to.constData()) == 0 ? 0
                                                                    : errno;
    }
    if (renamed != 0) {
        ::unlink(temp.constData());
        if (renamed == EISDIR) {
            return {errPermissionDenied, false};
        }
        return {ErrorNumberFromErrno(renamed), false};
    }
    return {};
}

}  // namespace

// ---- listings ---------------------------------------------------------------------------

struct FindHandle::State {
    std::vector<FindData> items;
    size_t next = 0;
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;

bool FindHandle::First(const QString& pattern, FindData& out) {
    state_ = std::make_unique<State>();
    if (pattern.isEmpty() || pattern.endsWith(u'\\') || pattern.endsWith(u'/')) {
        return false;
    }
    if (TakeFault("list") != 0) {
        return false;
    }
    const QString n = DriveMap::Normalize(pattern);
    if (n.size() <= 3) {
        return false;  // no drive path, or a drive root
    }
    const qsizetype cut = n.lastIndexOf(u'\\');
    const QString last = n.mid(cut + 1);
    try {
        if (last.contains(u'*') || last.contains(u'?')) {
            const HostPath dir = detail::Resolve(n.left(cut));
            if (dir.hidden) {
                return false;
            }
            ListFolder(dir, last, state_->items);
        } else {
            const HostPath hp = detail::Resolve(n);
            if (hp.hidden) {
                return false;
            }
            struct stat st;
            if (::lstat(hp.host.constData(), &st) != 0 || IsSpecial(st.st_mode)) {
                return false;
            }
            detail::ConfirmReadable(hp, st.st_dev);
            state_->items.push_back(MakeFindData(last, st, AttributesFor(hp.host.constData(), st)));
        }
    } catch (const RuntimeError&) {
        state_->items.clear();
        return false;
    }
    return Next(out);
}

bool FindHandle::Next(FindData& out) {
    if (!state_ || state_->next >= state_->items.size()) {
        return false;
    }
    out = std::move(state_->items[state_->next++]);
    return true;
}

void FindHandle::Close() {
    state_.reset();
}

void ProbeListing(const QString& path) {
    HostPath hp;
    try {
        hp = detail::Resolve(path, true);
    } catch (const RuntimeError&) {
        throw RuntimeError(errBadFileNameOrNumber);  // as for a drive that does not exist
    }
    detail::RequireReady(hp);
    if (const int err = TakeFault("list")) {
        ThrowErrno(err);
    }
    if (hp.hidden) {
        return;
    }
    QByteArray target = hp.host;
    if (target.contains('*') || target.contains('?')) {
        target = ParentOf(target);
    }
    struct stat st;
    if (::lstat(target.constData(), &st) == 0) {
        return;
    }
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case ELOOP:
        case ENAMETOOLONG:
            return;  // nothing found is an answer, not an error
        default:
            ThrowErrno(errno);
    }
}

// ---- attributes, times, sizes -------------------------------------------------------------

quint32 GetAttributes(const QString& path) {
    const HostPath hp = detail::Resolve(path);
    const struct stat st = LookUp(hp);
    return AttributesFor(hp.host.constData(), st);
}

void SetAttributes(const QString& path, quint32 attributes) {
    const HostPath hp = ForWrite(path);
    if (hp.hidden) {
        FailHidden(hp);
    }
    if (const int err = TakeFault("setattr")) {
        ThrowErrno(err);
    }
    const char* p = hp.host.constData();
    struct stat st;
    if (::lstat(p, &st) != 0) {
        Fail(hp, errno);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        throw RuntimeError(errPermissionDenied);  // links and special files take no bits
    }
    auto store = [&](const QByteArray& v) {
        return ::lsetxattr(p, kXattrName, v.constData(), size_t(v.size()), 0) == 0 ? 0 : errno;
    };
    auto unsupported = [](int e) { return e == ENOTSUP || e == EOPNOTSUPP; };

    if (S_ISDIR(st.st_mode)) {
        // A folder's read-only bit is stored only: without write permission it would refuse
        // new files.
        const quint32 bits = attributes & kStoredFolderBits;
        const int e = store(FormatRecord(bits, false, 0, 0));
        if (e != 0 && !(unsupported(e) && bits == 0)) {
            ThrowErrno(unsupported(e) ? EACCES : e);
        }
        return;
    }

    const quint32 bits = attributes & kStoredFileBits;
    const mode_t mode = st.st_mode & 07777;
    mode_t now = mode;
    int e = store(FormatRecord(bits, true, st.st_size, MtimeNs(st)));
    if (e == EACCES && !(mode & S_IWUSR) && ::chmod(p, mode | S_IWUSR) == 0) {
        // User attributes need write permission: lift read-only for the moment.
        now = mode | S_IWUSR;
        e = store(FormatRecord(bits, true, st.st_size, MtimeNs(st)));
    }
    if (unsupported(e)) {
        // Without a store archive always reads as set; hidden and system cannot be kept.
        e = (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? EACCES : 0;
    }
    if (e != 0) {
        if (now != mode) {
            ::chmod(p, mode);
        }
        ThrowErrno(e);
    }
    const mode_t wanted =
        (attributes & FILE_ATTRIBUTE_READONLY) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
    if (wanted != now && ::chmod(p, wanted) != 0) {
        ThrowErrno(errno);
    }
}

bool GetFileTimesUtc(const QString& path, FileTimes& out) {
    try {
        const HostPath hp = detail::Resolve(path);
        if (hp.hidden) {
            return false;
        }
        struct statx sx;
        if (::statx(AT_FDCWD, hp.host.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                    STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
            IsSpecial(sx.stx_mode)) {
            return false;
        }
        detail::ConfirmReadable(hp, makedev(sx.stx_dev_major, sx.stx_dev_minor));
        out.createdNs = Ns((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
        out.accessedNs = Ns(sx.stx_atime);
        out.writtenNs = Ns(sx.stx_mtime);
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

qint64 GetFileSize(const QString& path) {
    const HostPath hp = detail::Resolve(path);
    const struct stat st = LookUp(hp);
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

qint64 FreeBytes(const QString& path) {
    try {
        const HostPath hp = detail::Resolve(path, true);
        if (!detail::CheckReady(hp)) {
            return -1;
        }
        QByteArray p = hp.host;
        for (;;) {
            struct statvfs vfs;
            if (::statvfs(p.constData(), &vfs) == 0) {
                return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
            }
            if (p == "/" || (errno != ENOENT && errno != ENOTDIR)) {
                return -1;
            }
            p = ParentOf(p);
        }
    } catch (const RuntimeError&) {
        return -1;
    }
}

// ---- folders and files ----------------------------------------------------------------------

void MakeDirectory(const QString& path) {
    const HostPath hp = ForWrite(path);
    if (hp.root) {
        throw RuntimeError(errPathFileAccess);
    }
    if (hp.hidden) {
        throw RuntimeError(errPathNotFound);
    }
    if (const int err = TakeFault("mkdir")) {
        ThrowErrno(err, ErrnoSite::MakeDir);
    }
    if (::mkdir(hp.host.constData(), 0777) != 0) {
        ThrowErrno(errno, ErrnoSite::MakeDir);
    }
}

void RemoveDirectory(const QString& path) {
    const HostPath hp = ForWrite(path);
    if (hp.root) {
        throw RuntimeError(errPathFileAccess);
    }
    if (hp.hidden) {
        throw RuntimeError(errPathNotFound);
    }
    // As for making one: a missing folder is a path not found, a full one an access error.
    if (const int err = TakeFault("rmdir")) {
        ThrowErrno(err, ErrnoSite::MakeDir);
    }
    if (::rmdir(hp.host.constData()) != 0) {
        ThrowErrno(errno, ErrnoSite::MakeDir);
    }
}

void DeleteFile(const QString& path) {
    const HostPath hp = ForWrite(path);
    if (hp.hidden) {
        FailHidden(hp);
    }
    struct stat st;
    if (::lstat(hp.host.constData(), &st) != 0) {
        Fail(hp, errno);
    }
    if (S_ISDIR(st.st_mode) || IsSpecial(st.st_mode)) {
        throw RuntimeError(errFileNotFound);  // only files (and links themselves) go
    }
    if (const int err = TakeFault("unlink")) {
        ThrowErrno(err);
    }
    if (::unlink(hp.host.constData()) != 0) {
        ThrowErrno(errno);
    }
}

namespace {

int CopyDrivePaths(const QString& source, const QString& target, bool failIfExists, bool durable,
                   const KeepGoing* keepGoing = nullptr) {
    int number = 0;
    try {
        const HostPath from = detail::Resolve(source);
        const HostPath to = detail::Resolve(target);
        if (from.hidden) {
            detail::RequireReady(from);
            FailHidden(from);
        }
        detail::RequireReady(to);
        if (to.kind == DRIVE_CDROM || to.root) {
            throw RuntimeError(errPermissionDenied);
        }
        if (to.hidden) {
            throw RuntimeError(errPathNotFound);
        }
        const CopyResult r = CopyHost(from.host, to.host, failIfExists, &from, durable, keepGoing);
        if (r.error != 0 && r.atSource) {
            detail::RequireReady(from);
        }
        number = r.error;
    } catch (const RuntimeError& e) {
        number = e.number();
    }
    return number;
}

}  // namespace

bool CopyFileA(const QString& source, const QString& target, bool failIfExists, int* err) {
    const int number = CopyDrivePaths(source, target, failIfExists, true);
    if (err != nullptr) {
        *err = number;
    }
    return number == 0;
}

bool CopyFileBatched(const QString& source, const QString& target, bool failIfExists, int* err) {
    const int number = CopyDrivePaths(source, target, failIfExists, false);
    if (err != nullptr) {
        *err = number;
    }
    return number == 0;
}

bool CopyFileInterruptible(const QString& source, const QString& target, bool durable,
                           const KeepGoing& keepGoing, int* err) {
    const int number = CopyDrivePaths(source, target, false, durable, &keepGoing);
    if (err != nullptr) {
        *err = number;
    }
    return number == 0;
}

void RenameItem(const QString& from, const QString& to) {
    const HostPath a = ForWrite(from);
    const HostPath b = ForWrite(to);
    if (a.hidden) {
        FailHidden(a);
    }
    if (b.hidden) {
        throw RuntimeError(b.hiddenLeaf ? errFileAlreadyExists : errPathNotFound);
    }
    if (a.root || b.root) {
        throw RuntimeError(errPathFileAccess);
    }
    if (const int err = TakeFault("rename")) {
        ThrowErrno(err);
    }
    struct stat sa;
    if (::lstat(a.host.constData(), &sa) != 0) {
        Fail(a, errno);
    }
    int e = RenameNoReplace(a.host.constData(), b.host.constData(), S_ISDIR(sa.st_mode));
    if (e == EEXIST) {
        // A change of case alone on a file system that ignores case names the same item.
        struct stat sb;
        if (::lstat(b.host.constData(), &sb) == 0 && sb.st_ino == sa.st_ino &&
            sb.st_dev == sa.st_dev) {
            e = ::rename(a.host.constData(), b.host.constData()) == 0 ? 0 : errno;
        }
    }
    if (e == 0) {
        return;
    }
    if (e == ENOENT) {
        ThrowErrno(e, ErrnoSite::Parent);  // the source is there: the target's folder is not
    }
    ThrowErrno(e);
}

namespace host {

quint32 AttributesOf(const QString& hostPath) {
    const QByteArray p = hostPath.toUtf8();
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || IsSpecial(st.st_mode)) {
        return 0;
    }
    return AttributesFor(p.constData(), st);
}

int CopyFile(const QString& hostSource, const QString& hostTarget, bool failIfExists) {
    return CopyHost(hostSource.toUtf8(), hostTarget.toUtf8(), failIfExists).error;
}

}  // namespace host

// Wildcards of the last level: * any run of characters, ? one character. Both texts are
// upper case already.
bool MatchesWildcards(QStringView pattern, QStringView name) {
    qsizetype p = 0, s = 0, starP = -1, starS = 0;
    while (s < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[s])) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starS = s;
        } else if (starP >= 0) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace platform

// ---- folders opened level by level (FolderTree.h) ------------------------------------------

namespace platform::tree {

namespace {

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? folder + name : folder + '/' + name;
}

// The process's file creation mask, read once without changing it.
mode_t CreationMask() {
    static const mode_t mask = [] {
        FILE* f = ::fopen("/proc/self/status", "re");
        mode_t m = 022;
        if (f != nullptr) {
            char line[256];
            while (::fgets(line, sizeof line, f) != nullptr) {
                if (std::strncmp(line, "Umask:", 6) == 0) {
                    m = mode_t(std::strtoul(line + 6, nullptr, 8));
                    break;
                }
            }
            ::fclose(f);
        }
        return m;
    }();
    return mask;
}

int OpenNoFollow(int dirFd, const char* name) {
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// A level that cannot be opened as a folder: a link or a file stands there.
int OpenErrorNumber(int e) {
    if (e == ELOOP || e == ENOTDIR) {
        return errPathFileAccess;
    }
    return ErrorNumberFromErrno(e, ErrnoSite::Parent);
}

bool Unsupported(int e) {
    return e == ENOTSUP || e == EOPNOTSUPP;
}

// The record read and written relative to a folder's descriptor where the kernel can (Linux
// 6.13 on), which spares a look-up of the whole path per file; elsewhere by the full path.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;
struct XattrArgs {
    alignas(8) quint64 value;
    quint32 size;
    quint32 flags;
};
bool XattrAtWorks(int dirFd) {
    // Asked once; a kernel without the calls, or a sandbox that refuses them, answers so.
    static const bool works = [dirFd] {
        char buf[256];
        XattrArgs a{quint64(reinterpret_cast<quintptr>(buf)), sizeof buf, 0};
        const long r = ::syscall(kGetXattrAt, dirFd, ".", 0, kXattrName, &a, sizeof a);
        return r >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL);
    }();
    return works;
}
#else
bool XattrAtWorks(int) {
    return false;
}
#endif

// The record's length, or -1 with errno.
ssize_t GetRecordAt(int dirFd, const QByteArray& folder, const char* name, char* buf, size_t size) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (XattrAtWorks(dirFd)) {
        XattrArgs a{quint64(reinterpret_cast<quintptr>(buf)), quint32(size), 0};
        return ssize_t(
            ::syscall(kGetXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, kXattrName, &a, sizeof a));
    }
#endif
    return ::lgetxattr(Join(folder, name).constData(), kXattrName, buf, size);
}

// 0 or an errno.
int SetRecordAt(int dirFd, const QByteArray& folder, const char* name, const QByteArray& value,
                int flags) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (XattrAtWorks(dirFd)) {
        XattrArgs a{quint64(reinterpret_cast<quintptr>(value.constData())), quint32(value.size()),
                    quint32(flags)};
        return ::syscall(kSetXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, kXattrName, &a, sizeof a) ==
                       0
                   ? 0
                   : errno;
    }
#endif
    return ::lsetxattr(Join(folder, name).constData(), kXattrName, value.constData(),
                       size_t(value.size()), flags) == 0
               ? 0
               : errno;
}

// The attribute bits of an item from its stat and its record (none read for links, or where
// the file system keeps none).
quint32 BitsAt(int dirFd, const QByteArray& folder, const char* name, const struct stat& st,
               bool* noStore) {
    DosRecord rec;
    if (!S_ISLNK(st.st_mode) && !(noStore != nullptr && *noStore)) {
        char buf[256];
        const ssize_t n = GetRecordAt(dirFd, folder, name, buf, sizeof buf);
        if (n >= 0) {
            rec = ParseRecord(buf, size_t(n));
        } else if (Unsupported(errno) && noStore != nullptr) {
            *noStore = true;
        }
    }
    return Compose(st, rec);
}

// What a listing knew of a file, as a stat.
struct stat StatOf(const Entry& e) {
    struct stat st {};
    st.st_mode = e.mode;
    st.st_size = off_t(e.size);
    st.st_mtim.tv_sec = time_t(e.lastWriteNs / 1000000000);
    st.st_mtim.tv_nsec = long(e.lastWriteNs % 1000000000);
    return st;
}

}  // namespace

bool Entry::IsFolder() const {
    return valid && S_ISDIR(mode);
}
bool Entry::IsFile() const {
    return valid && S_ISREG(mode);
}
bool Entry::IsLink() const {
    return valid && S_ISLNK(mode);
}

struct FolderAccess {
    static FolderPtr Make(int fd, QString path, QByteArray host, void* drive, int kind) {
        return FolderPtr(new Folder(fd, std::move(path), std::move(host), drive, kind));
    }
    static HostPath HostOf(const Folder& f) {
        HostPath hp;
        hp.host = f.host_;
        hp.drive = static_cast<detail::DriveState*>(f.drive_);
        hp.kind = f.kind_;
        return hp;
    }
    static const QByteArray& Host(const Folder& f) { return f.host_; }
    static int Kind(const Folder& f) { return f.kind_; }
};

Folder::Folder(int fd, QString path, QByteArray host, void* drive, int kind)
    : fd_(fd), path_(std::move(path)), host_(std::move(host)), drive_(drive), kind_(kind) {}

Folder::~Folder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

QString Folder::PathOf(const QString& name) const {
    return path_.endsWith(u'\\') ? path_ + name : path_ + u'\\' + name;
}

bool Folder::DriveReady() const {
    return detail::CheckReady(FolderAccess::HostOf(*this));
}

FolderPtr Folder::Open(const QString& drivePath, int* err, const QString& trusted) {
    *err = 0;
    try {
        const QString n = DriveMap::Normalize(drivePath);
        if (n.size() < 3) {
            *err = errPathNotFound;
            return nullptr;
        }
        const HostPath hp = detail::Resolve(n);
        // The levels down to the trusted folder are followed as any path is.
        const QString t = trusted.isEmpty() ? QString() : DriveMap::Normalize(trusted);
        const bool holds = t.size() > 3 && n.size() >= t.size() &&
                           n.startsWith(t, Qt::CaseInsensitive) &&
                           (n.size() == t.size() || n.at(t.size()) == u'\\');
        const HostPath root = detail::Resolve(n.left(holds ? t.size() : 3));
        if (root.hidden) {
            *err = errPathNotFound;
            return nullptr;
        }
        detail::RequireReady(hp);
        if (hp.hidden) {
            *err = errPathNotFound;
            return nullptr;
        }
        // The drive root is followed when it is a link (it is what the map names).
        Fd fd(::open(root.host.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            detail::RequireReady(hp);
            *err = OpenErrorNumber(errno);
            return nullptr;
        }
        const QByteArray rest =
            hp.root ? QByteArray() : hp.host.mid(root.host == "/" ? 1 : root.host.size() + 1);
        for (const QByteArray& level : rest.split('/')) {
            if (level.isEmpty()) {
                continue;
            }
            Fd next(OpenNoFollow(fd.get(), level.constData()));
            if (next.get() < 0) {
                const int e = errno;
                detail::RequireReady(hp);
                *err = OpenErrorNumber(e);
                return nullptr;
            }
            swap(fd, next);
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) {
            *err = ErrorNumberFromErrno(errno);
            return nullptr;
        }
        detail::ConfirmReadable(hp, st.st_dev);
        return FolderAccess::Make(fd.Release(),
                                  n.size() > 3 && n.endsWith(u'\\') ? n.chopped(1) : n, hp.host,
                                  hp.drive, hp.kind);
    } catch (const RuntimeError& e) {
        *err = e.number();
        return nullptr;
    }
}

FolderPtr Folder::OpenSub(const QByteArray& host, const QString& name, int* err) const {
    *err = 0;
    const int fd = OpenNoFollow(fd_, host.constData());
    if (fd < 0) {
        const int e = errno;
        *err = DriveReady() ? OpenErrorNumber(e) : int(errDiskNotReady);
        return nullptr;
    }
    return FolderAccess::Make(fd, PathOf(name), Join(host_, host), drive_, kind_);
}

FolderPtr Folder::MakeSub(const QByteArray& host, const QString& name, mode_t mode, int* err,
                          bool* madeOut) const {
    *err = 0;
    if (madeOut != nullptr) {
        *madeOut = false;
    }
    if (kind_ == DRIVE_CDROM) {
        *err = errPermissionDenied;
        return nullptr;
    }
    int made = TakeFault("mkdir");
    if (made == 0 && ::mkdirat(fd_, host.constData(), (mode & 07777) | S_IRWXU) != 0) {
        made = errno;
    }
    if (made != 0 && made != EEXIST) {
        *err = DriveReady() ? ErrorNumberFromErrno(made, ErrnoSite::MakeDir) : int(errDiskNotReady);
        return nullptr;
    }
    if (made == 0 && madeOut != nullptr) {
        *madeOut = true;
    }
    return OpenSub(host, name, err);
}

bool Folder::List(std::vector<Entry>& out, bool withBits, int* err) const {
    *err = 0;
    out.clear();
    if (const int f = TakeFault("list")) {
        *err = ErrorNumberFromErrno(f);
        return false;
    }
    const int own = ::dup(fd_);
    if (own < 0) {
        *err = ErrorNumberFromErrno(errno);
        return false;
    }
    DIR* d = ::fdopendir(own);
    if (d == nullptr) {
        *err = ErrorNumberFromErrno(errno);
        ::close(own);
        return false;
    }
    ::rewinddir(d);
    const HostPath self = FolderAccess::HostOf(*this);
    const bool screen = detail::HoldsOtherRoot(self);
    bool noStore = false;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        const size_t len = std::strlen(name);
        if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
            continue;
        }
        if (screen && detail::IsOtherRoot(self, name)) {
            continue;
        }
        Entry entry;
        entry.host = QByteArray(name, qsizetype(len));
        if (!detail::IsWindowsHostName(name, len)) {
            entry.valid = false;
            entry.name = QString::fromUtf8(name, qsizetype(len));
            out.push_back(std::move(entry));
            continue;
        }
        struct stat st;
        if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || IsSpecial(st.st_mode)) {
            continue;  // gone meanwhile, or no backup data
        }
        entry.name = QString::fromUtf8(name, qsizetype(len));
        entry.mode = st.st_mode;
        entry.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
        entry.lastWriteNs = MtimeNs(st);
        entry.device = quint64(st.st_dev);
        entry.inode = quint64(st.st_ino);
        if (S_ISREG(st.st_mode) && withBits) {
            entry.attributes = BitsAt(fd_, host_, name, st, &noStore);
        } else {
            entry.attributes = Compose(st, DosRecord{});
        }
        out.push_back(std::move(entry));
        errno = 0;
    }
    const int e = errno;
    ::closedir(d);
    if (e != 0) {
        *err = DriveReady() ? ErrorNumberFromErrno(e) : int(errDiskNotReady);
        return false;
    }
    return true;
}

quint32 Folder::AttributesOf(const Entry& e) const {
    struct stat st;
    if (!e.valid || ::fstatat(fd_, e.host.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    return BitsAt(fd_, host_, e.host.constData(), st, nullptr);
}

int CopyFile(const Folder& from, const QByteArray& fromName, const Folder& to,
             const QByteArray& toName, const CopyOptions& options) {
    auto sourceError = [&](int e) {
        return from.DriveReady() ? NumberFor(e, Join(FolderAccess::Host(from), fromName))
                                 : int(errDiskNotReady);
    };
    auto targetError = [&](int e) {
        return to.DriveReady() ? ErrorNumberFromErrno(e) : int(errDiskNotReady);
    };
    if (FolderAccess::Kind(to) == DRIVE_CDROM) {
        return errPermissionDenied;
    }
    if (options.cancel != nullptr && options.cancel->load()) {
        return kCopyCancelled;
    }
    Fd in(::openat(from.fd(), fromName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        return sourceError(errno);
    }
    struct stat ist;
    if (::fstat(in.get(), &ist) != 0) {
        return sourceError(errno);
    }
    if (!S_ISREG(ist.st_mode)) {
        return errPermissionDenied;  // folders and special files are no files
    }
    quint32 bits = options.bits;
    if (!options.bitsKnown) {
        DosRecord rec;
        ReadRecord(nullptr, in.get(), rec);
        bits = Compose(ist, rec);
    }
    const bool dropReadOnly = (options.dropBits & FILE_ATTRIBUTE_READONLY) != 0;
    bits &= kStoredFileBits & ~options.dropBits;

    QByteArray written = toName;
    int outFd = -1;
    bool temporary = !options.finalName;
    if (options.finalName) {
        outFd = ::openat(to.fd(), toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         (ist.st_mode & 0777) | S_IWUSR);
        if (outFd < 0) {
            if (errno != EEXIST) {
                return targetError(errno);
            }
            temporary = true;  // something stands there after all: replace it whole
        }
    }
    if (temporary) {
        struct stat tst;
        if (::fstatat(to.fd(), toName.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(tst.st_mode) || IsSpecial(tst.st_mode) ||
                (S_ISREG(tst.st_mode) && !(tst.st_mode & S_IWUSR) && !options.replaceReadOnly)) {
                return errPermissionDenied;
            }
        } else if (errno != ENOENT) {
            return targetError(errno);
        }
        for (int attempt = 0; attempt < 16 && outFd < 0; ++attempt) {
            written =
                ".tb-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            outFd = ::openat(to.fd(), written.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             (ist.st_mode & 0777) | S_IWUSR);
            if (outFd < 0 && errno != EEXIST) {
                return targetError(errno);
            }
        }
        if (outFd < 0) {
            return errPathFileAccess;
        }
    }
    Fd out(outFd);
    auto fail = [&](int number) {
        out.Reset();
        ::unlinkat(to.fd(), written.constData(), 0);
        return number;
    };
    int err = 0;
    const KeepGoing keepGoing = [cancel = options.cancel] { return !cancel->load(); };
    if (!CopyData(in.get(), out.get(), ist.st_size, &err,
                  options.cancel != nullptr ? &keepGoing : nullptr)) {
        return fail(err == ECANCELED ? kCopyCancelled : targetError(err));
    }
    if (options.cancel != nullptr && options.cancel->load()) {
        return fail(kCopyCancelled);
    }
    if (const int f = TakeFault("copy")) {
        return fail(ErrorNumberFromErrno(f));
    }
    const struct timespec times[2] = {ist.st_atim, ist.st_mtim};
    if (::futimens(out.get(), times) != 0) {
        return fail(targetError(errno));
    }
    // A copy without a record reads as carrying the archive bit and nothing else: the record
    // is written only when the bits say more.
    if ((bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
        !(bits & FILE_ATTRIBUTE_ARCHIVE)) {
        const QByteArray record = FormatRecord(bits, true, ist.st_size, MtimeNs(ist));
        ::fsetxattr(out.get(), kXattrName, record.constData(), size_t(record.size()), 0);
    }
    const mode_t wanted = (ist.st_mode & 0777) | (dropReadOnly ? S_IWUSR : 0);
    if (wanted != (((ist.st_mode & 0777) | S_IWUSR) & ~CreationMask()) &&
        ::fchmod(out.get(), wanted) != 0) {
        return fail(targetError(errno));
    }
    if (options.durable && ::fsync(out.get()) != 0) {
        return fail(targetError(errno));
    }
    if (::close(out.Release()) != 0) {
        return fail(targetError(errno));
    }
    if (temporary) {
        int renamed = TakeFault("rename");
        if (renamed == 0 &&
            ::renameat(to.fd(), written.constData(), to.fd(), toName.constData()) != 0) {
            renamed = errno;
        }
        if (renamed != 0) {
            ::unlinkat(to.fd(), written.constData(), 0);
            return renamed == EISDIR ? int(errPermissionDenied) : targetError(renamed);
        }
    }
    return 0;
}

int SetBits(const Folder& dir, const QByteArray& name, quint32 attributes) {
    if (FolderAccess::Kind(dir) == DRIVE_CDROM) {
        return errPermissionDenied;
    }
    if (const int err = TakeFault("setattr")) {
        return ErrorNumberFromErrno(err);
    }
    struct stat st;
    if (::fstatat(dir.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return ErrorNumberFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return errPermissionDenied;
    }
    auto store = [&](const QByteArray& v) {
        return SetRecordAt(dir.fd(), FolderAccess::Host(dir), name.constData(), v, 0);
    };
    auto unsupported = [](int e) { return Unsupported(e); };
    if (S_ISDIR(st.st_mode)) {
        const quint32 bits = attributes & kStoredFolderBits;
        const int e = store(FormatRecord(bits, false, 0, 0));
        if (e != 0 && !(unsupported(e) && bits == 0)) {
            return ErrorNumberFromErrno(unsupported(e) ? EACCES : e);
        }
        return 0;
    }
    const quint32 bits = attributes & kStoredFileBits;
    const mode_t mode = st.st_mode & 07777;
    mode_t now = mode;
    int e = store(FormatRecord(bits, true, st.st_size, MtimeNs(st)));
    if (e == EACCES && !(mode & S_IWUSR) &&
        ::fchmodat(dir.fd(), name.constData(), mode | S_IWUSR, 0) == 0) {
        now = mode | S_IWUSR;
        e = store(FormatRecord(bits, true, st.st_size, MtimeNs(st)));
    }
    if (unsupported(e)) {
        e = (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? EACCES : 0;
    }
    if (e != 0) {
        if (now != mode) {
            ::fchmodat(dir.fd(), name.constData(), mode, 0);
        }
        return ErrorNumberFromErrno(e);
    }
    const mode_t wanted =
        (attributes & FILE_ATTRIBUTE_READONLY) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
    if (wanted != now && ::fchmodat(dir.fd(), name.constData(), wanted, 0) != 0) {
        return ErrorNumberFromErrno(errno);
    }
    return 0;
}

int SetBitsFromListing(const Folder& dir, const Entry& e, quint32 attributes) {
    if (!e.IsFile() || !(e.mode & S_IWUSR) || (attributes & FILE_ATTRIBUTE_READONLY) ||
        FolderAccess::Kind(dir) == DRIVE_CDROM) {
        return SetBits(dir, e.host, attributes);  // the mode changes too
    }
    if (const int err = TakeFault("setattr")) {
        return ErrorNumberFromErrno(err);
    }
    const quint32 bits = attributes & kStoredFileBits;
    const int err = SetRecordAt(dir.fd(), FolderAccess::Host(dir), e.host.constData(),
                                FormatRecord(bits, true, e.size, e.lastWriteNs), 0);
    if (Unsupported(err)) {
        return (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? int(errPermissionDenied)
                                                                        : 0;
    }
    return err == 0 ? 0 : ErrorNumberFromErrno(err);
}

int ClearArchiveAndReadOnly(const Folder& dir, const Entry& e) {
    constexpr quint32 kCleared = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    constexpr quint32 kFileBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;
    if (e.IsFile() && (e.mode & S_IWUSR) && FolderAccess::Kind(dir) != DRIVE_CDROM) {
        if (const int err = TakeFault("setattr")) {
            return ErrorNumberFromErrno(err);
        }
        // Most files have no record yet: one write makes it, with nothing to keep.
        const int err = SetRecordAt(dir.fd(), FolderAccess::Host(dir), e.host.constData(),
                                    FormatRecord(0, true, e.size, e.lastWriteNs), XATTR_CREATE);
        if (err == 0 || Unsupported(err)) {
            return 0;
        }
        if (err != EEXIST) {
            return ErrorNumberFromErrno(err);
        }
        const struct stat st = StatOf(e);
        const quint32 bits =
            BitsAt(dir.fd(), FolderAccess::Host(dir), e.host.constData(), st, nullptr);
        return (bits & kCleared) ? SetBitsFromListing(dir, e, bits & kFileBits & ~kCleared) : 0;
    }
    const quint32 bits = dir.AttributesOf(e);
    return (bits & kCleared) ? SetBits(dir, e.host, bits & kFileBits & ~kCleared) : 0;
}

LinkedFile ResolveLink(const Folder& dir, const QByteArray& name) {
    LinkedFile l;
    struct stat st;
    if (::fstatat(dir.fd(), name.constData(), &st, 0) != 0) {
        return l;
    }
    if (S_ISDIR(st.st_mode)) {
        l.kind = LinkTarget::Folder;
        return l;
    }
    if (!S_ISREG(st.st_mode)) {
        return l;
    }
    char* real = ::realpath(Join(FolderAccess::Host(dir), name).constData(), nullptr);
    if (real == nullptr) {
        return l;
    }
    const QByteArray target(real);
    std::free(real);
    if (!DriveMap::ToDrive(QString::fromUtf8(target))) {
        l.kind = LinkTarget::Outside;
        return l;
    }
    l.kind = LinkTarget::File;
    l.size = qint64(st.st_size);
    l.lastWriteNs = MtimeNs(st);
    l.attributes = AttributesFor(target.constData(), st);
    return l;
}

namespace {

int RemoveTreeAt(int dirFd, const char* name) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    }
    const int fd = OpenNoFollow(dirFd, name);
    if (fd < 0) {
        return errno;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    int result = 0;
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        names.emplace_back(n);
    }
    for (const QByteArray& n : names) {
        if (const int e = RemoveTreeAt(::dirfd(d), n.constData())) {
            result = e;
        }
    }
    ::closedir(d);
    if (result == 0 && ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
        result = errno;
    }
    return result;
}

}  // namespace

int RemoveAt(const Folder& dir, const QByteArray& name, bool tree) {
    if (tree) {
        return RemoveTreeAt(dir.fd(), name.constData());
    }
    return ::unlinkat(dir.fd(), name.constData(), 0) == 0 ? 0 : errno;
}

int RenameAt(const Folder& dir, const QByteArray& from, const QByteArray& to) {
    if (FolderAccess::Kind(dir) == DRIVE_CDROM) {
        return errPermissionDenied;
    }
    if (const int err = TakeFault("rename")) {
        return ErrorNumberFromErrno(err);
    }
    const int fd = dir.fd();
    struct stat sa;
    if (::fstatat(fd, from.constData(), &sa, AT_SYMLINK_NOFOLLOW) != 0) {
        return ErrorNumberFromErrno(errno);
    }
    int e =
        ::renameat2(fd, from.constData(), fd, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    struct stat sb;
    if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        // No RENAME_NOREPLACE on this file system: the name is looked at first.
        e = ::fstatat(fd, to.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST : 0;
        if (e == 0 && ::renameat(fd, from.constData(), fd, to.constData()) != 0) {
            e = errno;
        }
    }
    if (e == EEXIST && ::fstatat(fd, to.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
        sb.st_ino == sa.st_ino && sb.st_dev == sa.st_dev) {
        e = ::renameat(fd, from.constData(), fd, to.constData()) == 0 ? 0 : errno;
    }
    if (e == EEXIST || e == ENOTEMPTY) {
        return errFileAlreadyExists;
    }
    return e == 0 ? 0 : ErrorNumberFromErrno(e);
}

int SyncFileSystem(const Folder& dir) {
    int e = TakeFault("syncfs");
    if (e == 0 && ::syncfs(dir.fd()) != 0) {
        e = errno;
    }
    return e == 0 ? 0 : ErrorNumberFromErrno(e);
}

namespace {

bool IsHex(QStringView s) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsStagingName(const QString& name) {
    static const QString prefix = QStringLiteral("~tbcopy-");
    return name.size() == prefix.size() + 16 && name.startsWith(prefix) &&
           IsHex(QStringView(name).mid(prefix.size()));
}

bool IsTemporaryFileName(const QString& name) {
    if (name.size() < 9 || !name.startsWith(QLatin1String(".tb-"))) {
        return false;
    }
    if (!name.endsWith(QLatin1String(".tmp")) && !name.endsWith(QLatin1String(".lnk"))) {
        return false;
    }
    const QStringView hex = QStringView(name).mid(4, name.size() - 8);
    return hex.size() <= 16 && IsHex(hex);
}

unsigned DiskParallelism(const Folder& dir) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Listings and small copies from a warm cache keep the processors as busy as the disk: up
    // to eight threads on a disk that does not spin.
    const unsigned most = std::min(cores, 8u);
    struct stat st;
    if (::fstat(dir.fd(), &st) != 0 || major(st.st_dev) == 0) {
        return most;  // memory and network file systems
    }
    // A virtual disk (virtio, Xen) says it spins whatever holds it: its flag tells nothing.
    char device[64];
    std::snprintf(device, sizeof device, "/sys/dev/block/%u:%u", major(st.st_dev),
                  minor(st.st_dev));
    if (char* real = ::realpath(device, nullptr)) {
        const bool virtualDisk =
            std::strstr(real, "/virtio") != nullptr || std::strstr(real, "/xen") != nullptr;
        std::free(real);
        if (virtualDisk) {
            return most;
        }
    }
    // A spinning disk only seeks more with more threads.
    for (const char* where :
         {"/sys/dev/block/%u:%u/queue/rotational", "/sys/dev/block/%u:%u/../queue/rotational"}) {
        char path[128];
        std::snprintf(path, sizeof path, where, major(st.st_dev), minor(st.st_dev));
        FILE* f = ::fopen(path, "re");
        if (f == nullptr) {
            continue;
        }
        const int c = std::fgetc(f);
        ::fclose(f);
        return c == '1' ? 1u : most;
    }
    return most;
}

}  // namespace platform::tree
