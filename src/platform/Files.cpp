/*
 * Maps a program's file attributes onto a POSIX host. Read-only is the owner's write bit, a
 * folder's read-only bit is kept only in a record, and the other bits live in an
 * extended-attribute record. A file's record also stamps its size and modification time, so a
 * change made after the bits were written shows as archive. Path calls resolve to a HostPath,
 * check that the drive is ready and is no CD-ROM, and throw RuntimeError with the program's error
 * numbers. The tree namespace does the same against an open Folder's descriptor and returns error
 * numbers. Calls that change something first ask TakeFault under the call's name, and a nonzero
 * answer fails the call as that errno.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Drives.h"
#include "platform/FileSystemKinds.h"
#include "platform/FilesInternal.h"
#include "platform/FolderTree.h"
#include "platform/Mounts.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

using detail::AttributesFor;
using detail::DosRecord;
using detail::FailHidden;
using detail::FormatRecord;
using detail::HostPath;
using detail::IsSpecial;
using detail::Join;
using detail::kStoredFileBits;
using detail::kStoredFolderBits;
using detail::kXattrName;
using detail::MtimeNs;
using detail::NumberFor;
using detail::ParentOf;
using detail::RenameNoReplace;
using detail::Unsupported;

// Marks the stamp part of a record, which follows the hex bits after a NUL. FormatRecord(0x2,
// true, 10, 5, 0644) gives "0x2", NUL, "tb1:10:5:p644".
constexpr char kStampTag[] = "tb1:";

// Nanoseconds since the epoch: tv_sec 2 with tv_nsec 5 gives 2000000005.
qint64 Ns(const struct statx_timestamp& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads decimal digits and moves p past them. On "42:" it stops at ':' with out 42. With no digit
// it answers false, leaves p where it was and sets out to 0.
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

// The inverse of FormatRecord. The hex bits make the record present. The stamp counts only when
// size, ':' and mtime all parse, and the mode only when ":p" is followed by octal digits worth at
// most 0777. Anything malformed degrades to fewer fields, never to an error.
DosRecord ParseRecord(const char* buf, size_t len) {
    DosRecord r;
    const char* p = buf;
    const char* end = buf + len;
    // Needs at least "0x" and one more byte, else the result reads as no record at all.
    if (len < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) {
        return r;  // a record of a form we do not know counts as none
    }
    p += 2;
    quint32 bits = 0;
    bool any = false;
    while (p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        // OR-ing with 0x20 lowercases a letter, so 'F' and 'f' both give 15. For example, "1f"
        // builds 0x1f.
        bits = (bits << 4) | quint32(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        any = true;
    }
    if (!any) {
        return r;
    }
    r.present = true;
    // Only the bits a folder may store survive, whatever else was written.
    r.bits = bits & kStoredFolderBits;
    // Without the NUL the record stays unstamped, and Compose then always reports archive for a
    // file.
    if (p < end && *p == '\0') {
        ++p;
        const size_t tag = sizeof kStampTag - 1;
        // Strictly greater, so at least one byte must follow the tag.
        if (size_t(end - p) > tag && std::memcmp(p, kStampTag, tag) == 0) {
            p += tag;
            qint64 size = 0;
            qint64 mtime = 0;
            // The ++p that skips ':' runs only after the check for ':', so the order of these
            // tests matters.
            if (ParseNumber(p, end, size) && p < end && *p == ':' && ParseNumber(++p, end, mtime)) {
                r.stamped = true;
                r.size = size;
                r.mtimeNs = mtime;
                // Needs at least one byte after ":p".
                if (end - p > 2 && p[0] == ':' && p[1] == 'p') {
                    p += 2;
                    int mode = 0;
                    bool any = false;
                    // The loop stops once the value passes 0777. "7777" reads 511, then 4095 on
                    // the fourth digit, and is then rejected, so r.mode keeps its default.
                    while (p < end && *p >= '0' && *p <= '7' && mode <= 0777) {
                        mode = mode * 8 + (*p++ - '0');
                        any = true;
                    }
                    if (any && mode <= 0777) {
                        r.mode = mode;
                    }
                }
            }
        }
    }
    return r;
}

// ENOENT names the leaf when the folder above it is there, else a folder on the way.
ErrnoSite SiteOfMissing(const QByteArray& host) {
    // ParentOf turns "/x" into "/", so an item at the root always has a parent to check.
    struct stat st;
    return ::stat(ParentOf(host).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? ErrnoSite::Leaf
                                                                               : ErrnoSite::Parent;
}

// A call that failed on a drive: a drive that is not ready says so first.
[[noreturn]] void Fail(const HostPath& hp, int err) {
    // A drive that is not ready throws from here, ahead of the errno's own error.
    detail::RequireReady(hp);
    throw RuntimeError(NumberFor(err, hp.host));
}
// Drive checks of a call that changes something: ready, and no CD-ROM.
HostPath ForWrite(const QString& path) {
    HostPath hp = detail::Resolve(path);
    detail::RequireReady(hp);
    // The CD-ROM check comes after readiness, so a CD drive that is not ready reports that instead
    // of permission denied.
    if (hp.kind == DRIVE_CDROM) {
        throw RuntimeError(errPermissionDenied);
    }
    return hp;
}

// lstat of a resolved item for a call that only reads; throws as the call would.
struct stat LookUp(const HostPath& hp) {
    // Readiness is checked first, so a drive that is not ready wins over the not-found that
    // FailHidden throws.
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

// The record read and written relative to a folder's descriptor where the kernel can (Linux
// 6.13 on), which spares a look-up of the whole path per file; elsewhere by the full path.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;
// The argument block the two calls take: the value's address as 64 bits, its length and the set
// flags. Its own size is passed as the last argument of each call.
struct XattrArgs {
    alignas(8) quint64 value;
    quint32 size;
    quint32 flags;
};
bool XattrAtWorks(int dirFd) {
    // Asked once; a kernel without the calls, or a sandbox that refuses them, answers so.
    static const bool works = [dirFd] {
        // The probe reads the folder's own record into a 256-byte buffer. Any failure other than
        // ENOSYS, EPERM or EINVAL, such as the folder having no record, still shows that the call
        // exists.
        char buf[256];
        XattrArgs a{quint64(reinterpret_cast<quintptr>(buf)), sizeof buf, 0};
        const long r = ::syscall(kGetXattrAt, dirFd, ".", 0, kXattrName, &a, sizeof a);
        return r >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL);
    }();
    // The answer from the first descriptor asked holds for every later one.
    return works;
}
#else
// Other architectures always use the full-path calls.
bool XattrAtWorks(int) {
    return false;
}
#endif

// The record's length, or -1 with errno.
ssize_t GetRecordAt(int dirFd, const QByteArray& folder, const char* name, char* buf, size_t size) {
#if defined(__x86_64__) || defined(__aarch64__)
    // AT_SYMLINK_NOFOLLOW reads a link's own record, as lgetxattr does on the fallback route.
    if (XattrAtWorks(dirFd)) {
        XattrArgs a{quint64(reinterpret_cast<quintptr>(buf)), quint32(size), 0};
        return ssize_t(
            ::syscall(kGetXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, kXattrName, &a, sizeof a));
    }
#endif
    // The fallback joins the folder's host path and the name into the full path.
    return ::lgetxattr(Join(folder, name).constData(), kXattrName, buf, size);
}

// 0 or an errno.
int SetRecordAt(int dirFd, const QByteArray& folder, const char* name, const QByteArray& value,
                int flags) {
#if defined(__x86_64__) || defined(__aarch64__)
    // Flags such as XATTR_CREATE pass through unchanged, so both routes keep the same create-only
    // rule.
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

}  // namespace

// ---- the attribute record -----------------------------------------------------------------

namespace detail {

// The bits are written in lowercase hex. The stamp is written only when asked for, and the mode is
// masked to 0777 and written in octal only when it is not negative. An unstamped record for bits
// 0x2 is just "0x2".
QByteArray FormatRecord(quint32 bits, bool stamped, qint64 size, qint64 mtimeNs, int mode) {
    QByteArray v = "0x" + QByteArray::number(bits, 16);
    if (stamped) {
        v += '\0';
        v += kStampTag + QByteArray::number(size) + ':' + QByteArray::number(mtimeNs);
        if (mode >= 0) {
            v += ":p" + QByteArray::number(mode & 0777, 8);
        }
    }
    return v;
}

// Uses fd when it is not negative, else the path without following a link. Up to 256 bytes are
// read. Unsupported means the file system keeps no such attributes. Any other failure, a missing
// record among them, answers None and leaves out untouched.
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

// Links report only the reparse-point bit. Folders report the directory bit plus their stored
// bits. Files take read-only from the mode, hidden and system from the record, and archive from
// the stamp. With a record stamped at size 10 and a file now 12 bytes long, archive is set.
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
    const bool archive = !rec.present || (rec.bits & FILE_ATTRIBUTE_ARCHIVE) != 0 || !rec.stamped ||
                         rec.size != st.st_size || rec.mtimeNs != MtimeNs(st);
    return archive ? a | FILE_ATTRIBUTE_ARCHIVE : a;
}

// storeUnsupported is sticky across calls: once one read shows that the file system has no
// attribute store, later calls skip the read.
quint32 AttributesFor(const char* path, const struct stat& st, bool* storeUnsupported) {
    DosRecord rec;
    if (!S_ISLNK(st.st_mode) && !(storeUnsupported && *storeUnsupported)) {
        if (ReadRecord(path, -1, rec) == Store::Unsupported && storeUnsupported) {
            *storeUnsupported = true;
        }
    }
    return Compose(st, rec);
}

// The attribute bits of an item from its stat and its record (none read for links, or where
// the file system keeps none).
quint32 BitsAt(int dirFd, const QByteArray& folder, const char* name, const struct stat& st,
               bool* noStore, int* keptMode) {
    DosRecord rec;
    // noStore works like storeUnsupported in AttributesFor: once set, the remaining items of a
    // listing are not read.
    if (!S_ISLNK(st.st_mode) && !(noStore != nullptr && *noStore)) {
        char buf[256];
        const ssize_t n = GetRecordAt(dirFd, folder, name, buf, sizeof buf);
        if (n >= 0) {
            rec = ParseRecord(buf, size_t(n));
        } else if (Unsupported(errno) && noStore != nullptr) {
            *noStore = true;
        }
    }
    // Receives the record's kept permission bits, or DosRecord's default when no record was read.
    if (keptMode != nullptr) {
        *keptMode = rec.mode;
    }
    return Compose(st, rec);
}

// A negative kept mode passes through, so no ":p" is written. Otherwise the kept bits follow
// read-only: kept 0644 with read-only gives 0444, and kept 0444 without it gives 0644.
int KeptModeFor(int kept, quint32 attributes) {
    if (kept < 0) {
        return kept;
    }
    // The read-only attribute is the owner's write bit, on such a disk too.
    return (attributes & FILE_ATTRIBUTE_READONLY) ? kept & ~0222 : kept | S_IWUSR;
}

// ---- host paths ---------------------------------------------------------------------------

QByteArray ParentOf(const QByteArray& host) {
    // "/a/b" gives "/a". Both "/a" (slash at 0) and "a" (no slash, -1) give "/".
    const qsizetype slash = host.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : host.left(slash);
}

int NumberFor(int err, const QByteArray& host) {
    // Only ENOENT needs the leaf-or-parent test. Every other errno is taken as about the leaf.
    return ErrorNumberFromErrno(err, err == ENOENT ? SiteOfMissing(host) : ErrnoSite::Leaf);
}

[[noreturn]] void FailHidden(const HostPath& hp) {
    // A hidden item itself is a file not found. A hidden folder on the way is a path not found.
    throw RuntimeError(hp.hiddenLeaf ? errFileNotFound : errPathNotFound);
}

// Renames without replacing, also where the file system has no RENAME_NOREPLACE. Answers 0
// or an errno.
int RenameNoReplace(const char* from, const char* to, bool isFolder) {
    // The flag refuses an existing target in the same step as the move.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int e = errno;
    // Only these three errnos mean that the flag is not supported. EEXIST and every other failure
    // go back to the caller.
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
        return e;
    }
    if (!isFolder) {
        // link refuses an existing name, so for files the no-replace check and the move happen in
        // one step. The old name is removed afterwards.
        if (::link(from, to) == 0) {
            ::unlink(from);
            return 0;
        }
        // File systems that cannot link fall through to the lstat check below.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return errno;
        }
    }
    // Folders, and files where linking failed, are looked up first and then moved with a plain
    // rename.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        return EEXIST;
    }
    return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace detail

// ---- attributes, times, sizes -------------------------------------------------------------

quint32 GetAttributes(const QString& path) {
    const HostPath hp = detail::Resolve(path);
    // LookUp throws for hidden, missing and special items, so only files, folders and links reach
    // AttributesFor.
    const struct stat st = LookUp(hp);
    return AttributesFor(hp.host.constData(), st);
}

// Writes the attribute record first and sets the mode last. While the owner may not write, a
// failed store is retried with the owner's write bit lifted, and that lift is undone if the store
// still fails.
void SetAttributes(const QString& path, quint32 attributes) {
    const HostPath hp = ForWrite(path);
    if (hp.hidden) {
        FailHidden(hp);
    }
    // The fault check runs after the drive and hidden checks, before the item is touched.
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
        // A file system without a store still accepts a folder with no bits. Any stored bit then
        // fails as access denied.
        if (e != 0 && !(unsupported(e) && bits == 0)) {
            ThrowErrno(unsupported(e) ? EACCES : e);
        }
        return;
    }

    const quint32 bits = attributes & kStoredFileBits;
    const mode_t mode = st.st_mode & 07777;
    mode_t now = mode;
    // The permission bits a record keeps for a disk that holds none stay in it.
    DosRecord old;
    // The return value is not looked at. With no record, old keeps its defaults.
    detail::ReadRecord(p, -1, old);
    // The stamp is taken from the stat before any chmod, and chmod moves only ctime, so size and
    // mtime still match afterwards.
    const QByteArray record = FormatRecord(bits, true, st.st_size, MtimeNs(st),
                                           detail::KeptModeFor(old.mode, attributes));
    int e = store(record);
    // Only EACCES on a file the owner may not write gets the retry.
    if (e == EACCES && !(mode & S_IWUSR) && ::chmod(p, mode | S_IWUSR) == 0) {
        // User attributes need write permission: lift read-only for the moment.
        now = mode | S_IWUSR;
        e = store(record);
    }
    if (unsupported(e)) {
        // Without a store archive always reads as set; hidden and system cannot be kept.
        e = (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? EACCES : 0;
    }
    if (e != 0) {
        // Restores the mode from before the lift, so a failed call leaves the permissions as they
        // were.
        if (now != mode) {
            ::chmod(p, mode);
        }
        ThrowErrno(e);
    }
    // Read-only clears all three write bits, while clearing it adds only the owner's: 0644 with
    // read-only gives 0444, and 0444 without it gives 0644.
    const mode_t wanted =
        (attributes & FILE_ATTRIBUTE_READONLY) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
    // Skipped when the mode already matches, for instance after the lift when the file is not to
    // stay read-only.
    if (wanted != now && ::chmod(p, wanted) != 0) {
        ThrowErrno(errno);
    }
}

// Never throws. Hidden, missing or special items, and any RuntimeError from resolving or
// confirming the drive, answer false.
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
        // File systems that report no birth time give the status-change time as the creation time.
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
    // Folders and links report size 0.
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

// Walks up through the parents until statvfs succeeds, so a path not made yet gets the space of
// its nearest existing folder: /d/new/x tries /d/new and then /d. Answers -1 for a drive that is
// not ready, for other errors, or when "/" fails too.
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
                // Blocks free to unprivileged users times the fragment size.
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

namespace {

// Drive checks of a make or removal of one folder level: never the drive root.
HostPath ForFolderLevel(const QString& path) {
    HostPath hp = ForWrite(path);
    // The root is checked before hidden, so a root that is somehow hidden still reports an access
    // error.
    if (hp.root) {
        throw RuntimeError(errPathFileAccess);
    }
    if (hp.hidden) {
        throw RuntimeError(errPathNotFound);
    }
    return hp;
}

}  // namespace

void MakeDirectory(const QString& path) {
    const HostPath hp = ForFolderLevel(path);
    if (const int err = TakeFault("mkdir")) {
        ThrowErrno(err, ErrnoSite::MakeDir);
    }
    // 0777 is trimmed by the process umask, as with any mkdir.
    if (::mkdir(hp.host.constData(), 0777) != 0) {
        ThrowErrno(errno, ErrnoSite::MakeDir);
    }
}

void RemoveDirectory(const QString& path) {
    const HostPath hp = ForFolderLevel(path);
    // As for making one: a missing folder is a path not found, a full one an access error.
    if (const int err = TakeFault("rmdir")) {
        ThrowErrno(err, ErrnoSite::MakeDir);
    }
    if (::rmdir(hp.host.constData()) != 0) {
        ThrowErrno(errno, ErrnoSite::MakeDir);
    }
}

// Removes files and links themselves. Folders and special items report file not found.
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
    // The fault check runs after the item's type is known, so a folder still reports file not
    // found.
    if (const int err = TakeFault("unlink")) {
        ThrowErrno(err);
    }
    if (::unlink(hp.host.constData()) != 0) {
        ThrowErrno(errno);
    }
}

void RenameItem(const QString& from, const QString& to) {
    const HostPath a = ForWrite(from);
    // Both ends get the drive checks, so a target on a drive that is not ready or a CD-ROM fails
    // before anything moves.
    const HostPath b = ForWrite(to);
    if (a.hidden) {
        FailHidden(a);
    }
    if (b.hidden) {
        // A hidden target name counts as already taken, and a hidden folder on its way as a
        // missing path.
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
        // The same inode on the same device means both names lead to one item, so the rename is
        // allowed to proceed.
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

// Takes a host path directly, with no drive checks. A missing or special item answers 0.
quint32 AttributesOf(const QString& hostPath) {
    const QByteArray p = hostPath.toUtf8();
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || IsSpecial(st.st_mode)) {
        return 0;
    }
    return AttributesFor(p.constData(), st);
}

}  // namespace host

}  // namespace platform

// ---- items of open folders (FolderTree.h) ---------------------------------------------------

namespace platform::tree {

namespace {

using detail::BitsAt;
using detail::OpenNoFollow;

// What a listing knew of a file, as a stat.
struct stat StatOf(const Entry& e) {
    // Fills only mode, size and mtime, which is all Compose and the record stamp read.
    struct stat st {};
    st.st_mode = e.mode;
    st.st_size = off_t(e.size);
    // The split of the nanosecond time: 1500000000 gives 1 s and 500000000 ns.
    st.st_mtim.tv_sec = time_t(e.lastWriteNs / 1000000000);
    st.st_mtim.tv_nsec = long(e.lastWriteNs % 1000000000);
    return st;
}

// A tree removed never crosses into another mount: one met inside stays with all it holds.
int RemoveTreeAt(int dirFd, const char* name, const MountOf& start) {
    // A name already gone counts as removed.
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        // fstatat did not follow links, so a link is removed itself and never its target.
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    }
    const int fd = OpenNoFollow(dirFd, name);
    if (fd < 0) {
        return errno;
    }
    // A folder on another mount answers EXDEV and is left with all it holds. If the mount cannot
    // be told, that errno is returned.
    const std::optional<MountOf> mount = MountAt(fd, "");
    if (!mount || !mount->SameAs(start)) {
        const int e = mount ? EXDEV : errno;
        ::close(fd);
        return e;
    }
    // On success the directory stream owns fd, and closedir below closes it.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    int result = 0;
    // Names are gathered before anything is removed, so unlinking does not disturb the reading of
    // the folder.
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        names.emplace_back(n);
    }
    for (const QByteArray& n : names) {
        // Removal goes on past a failure. The last error is kept and the folder itself then stays.
        if (const int e = RemoveTreeAt(::dirfd(d), n.constData(), start)) {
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

// Does what SetAttributes does, relative to the folder's descriptor, and returns the program's
// error numbers instead of throwing.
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
    int kept = -1;
    // Called only for the kept mode; the bits it returns are not used.
    BitsAt(dir.fd(), FolderAccess::Host(dir), name.constData(), st, nullptr, &kept);
    const QByteArray record =
        FormatRecord(bits, true, st.st_size, MtimeNs(st), detail::KeptModeFor(kept, attributes));
    int e = store(record);
    if (e == EACCES && !(mode & S_IWUSR) &&
        ::fchmodat(dir.fd(), name.constData(), mode | S_IWUSR, 0) == 0) {
        now = mode | S_IWUSR;
        e = store(record);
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

// A shortcut for a writable file that stays writable: only the record changes, stamped with the
// size and time from the listing, with no stat and no chmod. Every other case goes through
// SetBits.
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
                                FormatRecord(bits, true, e.size, e.lastWriteNs,
                                             detail::KeptModeFor(e.keptMode, attributes)),
                                0);
    if (Unsupported(err)) {
        // A file system without a store keeps no hidden or system bit, so asking for either is
        // refused. Other bits succeed as a no-op.
        return (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? int(errPermissionDenied)
                                                                        : 0;
    }
    return err == 0 ? 0 : ErrorNumberFromErrno(err);
}

// Answers disk not ready over the errno when the drive is no longer ready.
int SetModeAt(const Folder& dir, const QByteArray& name, mode_t mode) {
    if (FolderAccess::Kind(dir) == DRIVE_CDROM) {
        return errPermissionDenied;
    }
    int err = TakeFault("setattr");
    if (err == 0 && ::fchmodat(dir.fd(), name.constData(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
    }
    if (err == 0) {
        return 0;
    }
    return dir.DriveReady() ? ErrorNumberFromErrno(err) : int(errDiskNotReady);
}

// Clears archive and read-only while keeping hidden, system and any kept mode. For a writable file
// the first try writes a fresh unstamped-bits record with XATTR_CREATE, which makes both bits read
// clear. EEXIST means a record is there, and it is then read and rewritten.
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
        Entry read = e;
        const quint32 bits = BitsAt(dir.fd(), FolderAccess::Host(dir), e.host.constData(), st,
                                    nullptr, &read.keptMode);
        // For example, read bits HIDDEN|ARCHIVE become SetBitsFromListing(HIDDEN). When neither
        // bit is set, nothing is written.
        return (bits & kCleared) ? SetBitsFromListing(dir, read, bits & kFileBits & ~kCleared) : 0;
    }
    // Folders, read-only files and CD-ROM items take the full path. SetBits refuses a CD-ROM.
    const quint32 bits = dir.AttributesOf(e);
    return (bits & kCleared) ? SetBits(dir, e.host, bits & kFileBits & ~kCleared) : 0;
}

namespace {

// The kernel's own file systems: what they show as files is no data of the user's.
bool IsKernelFileSystem(const char* path) {
    FileSystemKind kind;
    return !FileSystemKindOf(path, &kind) || kind.kernel;  // what cannot be told is not read
}

// Compares whole path components: "/a/b" holds "/a/b/c" but not "/a/bc". An empty folder holds
// nothing, and "/" holds everything.
bool IsAtOrBelow(const QByteArray& path, const QByteArray& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    if (folder == "/") {
        return true;
    }
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

// fstatat without AT_SYMLINK_NOFOLLOW follows the link, so a broken link returns the default
// LinkedFile. A target on a kernel file system, or outside every mapped drive, is Outside.
// Otherwise it is Inside when it is at or below `inside`, and the size, time, identity and
// attributes come from the target.
LinkedFile ResolveLink(const Folder& dir, const QByteArray& name, const QByteArray& inside) {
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
        l.kind = LinkTarget::Special;
        return l;
    }
    char* real = ::realpath(Join(FolderAccess::Host(dir), name).constData(), nullptr);
    if (real == nullptr) {
        return l;
    }
    const QByteArray target(real);
    std::free(real);
    if (IsKernelFileSystem(target.constData()) || !DriveMap::ToDrive(QString::fromUtf8(target))) {
        l.kind = LinkTarget::Outside;
        return l;
    }
    l.kind = IsAtOrBelow(target, inside) ? LinkTarget::Inside : LinkTarget::File;
    l.size = qint64(st.st_size);
    l.lastWriteNs = MtimeNs(st);
    l.mode = st.st_mode;
    l.device = quint64(st.st_dev);
    l.inode = quint64(st.st_ino);
    // The attributes are read from the resolved target, so its record and mode are the ones
    // reported.
    l.attributes = AttributesFor(target.constData(), st);
    return l;
}

QByteArray RealPathOf(const Folder& dir) {
    // An empty result means the path could not be resolved.
    char* real = ::realpath(FolderAccess::Host(dir).constData(), nullptr);
    if (real == nullptr) {
        return {};
    }
    QByteArray out(real);
    std::free(real);
    return out;
}

bool HoldsNoLinks(int err) {
    return err == ENOSYS || err == EPERM || err == EOPNOTSUPP;
}

// readlinkat truncates without saying so, so a result that fills the buffer is read again with
// twice the room: 256, then 512, and so on.
std::optional<QByteArray> ReadLinkAt(const Folder& dir, const QByteArray& name) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dir.fd(), name.constData(), buf.data(), buf.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (size_t(n) < buf.size()) {
            return QByteArray(buf.data(), qsizetype(n));
        }
        buf.resize(buf.size() * 2);
    }
}

int RemoveAt(const Folder& dir, const QByteArray& name, bool tree) {
    if (tree) {
        // The folder's own mount is the limit the tree may not leave. If it cannot be told,
        // MountAt's errno is returned.
        const std::optional<MountOf> start = MountAt(dir.fd(), "");
        return start ? RemoveTreeAt(dir.fd(), name.constData(), *start) : errno;
    }
    // Flag 0 removes only non-folders.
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
    // The source is stat'ed first so that its inode can be compared when the target name proves
    // taken.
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
    // A change of case alone on a file system that ignores case: the same inode and device are
    // moved over themselves.
    if (e == EEXIST && ::fstatat(fd, to.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
        sb.st_ino == sa.st_ino && sb.st_dev == sa.st_dev) {
        e = ::renameat(fd, from.constData(), fd, to.constData()) == 0 ? 0 : errno;
    }
    // Both a taken name and a full folder in the way read as already exists.
    if (e == EEXIST || e == ENOTEMPTY) {
        return errFileAlreadyExists;
    }
    return e == 0 ? 0 : ErrorNumberFromErrno(e);
}

int SyncFileSystem(const Folder& dir) {
    int e = TakeFault("syncfs");
    // syncfs flushes the whole file system holding the folder, not just the folder.
    if (e == 0 && ::syncfs(dir.fd()) != 0) {
        e = errno;
    }
    return e == 0 ? 0 : ErrorNumberFromErrno(e);
}

}  // namespace platform::tree
