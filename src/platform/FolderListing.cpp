/*
 * Lists and opens folders for the file services. FindHandle::First resolves a drive path and
 * either lists its parent folder against a wildcard last level (ListFolder) or answers the single
 * item; the whole result is built up front, sorted, and handed out by Next. Folder keeps an open
 * descriptor and reaches every level below a root with O_NOFOLLOW, so walks never pass through a
 * link. List and TakeListed read the listing on a duplicate descriptor, so the folder stays usable
 * afterwards. Where a call fails, a drive-readiness check decides between errDiskNotReady and the
 * error number mapped from errno, and a nonzero TakeFault answer stands in for that errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Drives.h"
#include "platform/FileSystemKinds.h"
#include "platform/Files.h"
#include "platform/FilesInternal.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"

// Folders opened and listed: the listings of drive paths, the folders of a drive opened level by
// level, and what the walks over whole trees ask of a folder.
namespace platform {

namespace {

using detail::AttributesFor;
using detail::Compose;
using detail::DosRecord;
using detail::Fd;
using detail::HostPath;
using detail::IsSpecial;
using detail::MtimeNs;
using detail::ParentOf;
using detail::ReadRecord;

// Only regular files carry a size; folders and links report 0. The time is the stat's last
// modification in nanoseconds.
FindData MakeFindData(const QString& name, const struct stat& st, quint32 attributes) {
    FindData d;
    d.name = name;
    d.attributes = attributes;
    d.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    d.lastWriteNs = MtimeNs(st);
    return d;
}

// Holds the upper-case key beside the entry, so each name is upper-cased once rather than at every
// comparison of the sort.
struct Listed {
    QString key;  // the name in upper case, for the order
    FindData data;
};

// Appends to `items` and never clears them. A folder that cannot be opened or examined leaves
// nothing added and raises no error. ConfirmReadable may throw RuntimeError, which First catches.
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
    // Both patterns take every name without calling MatchesWildcards. This matters for "*.*":
    // MatchesWildcards("*.*", "README") is false because no '.' is found, yet such a listing must
    // still show README.
    const bool all = upper == u"*" || upper == u"*.*";
    // Keeps the root from gaining a doubled slash: "/" + "x" rather than "//x".
    const QByteArray base = dir.host == "/" ? dir.host : dir.host + '/';
    bool noStore = false;

    // The header promises "." and ".." only below a drive root. "." takes its record through the
    // open descriptor; ".." is read by its path.
    if (!dir.root) {
        DosRecord rec;
        // The result is ignored. A folder without a record keeps the default DosRecord, so Compose
        // works from the stat alone.
        ReadRecord(nullptr, fd.get(), rec);
        if (all || MatchesWildcards(upper, u".")) {
            items.push_back(MakeFindData(QStringLiteral("."), self, Compose(self, rec)));
        }
        struct stat up;
        // If ".." cannot be examined it is simply left out, rather than failing the listing.
        if ((all || MatchesWildcards(upper, u"..")) &&
            ::fstatat(fd.get(), "..", &up, AT_SYMLINK_NOFOLLOW) == 0) {
            const QByteArray upPath = base + "..";
            items.push_back(MakeFindData(QStringLiteral(".."), up,
                                         AttributesFor(upPath.constData(), up, &noStore)));
        }
    }
    // The dot entries already in `items` stay in front and are never sorted with the rest.
    const size_t fixed = items.size();

    // On success the DIR owns the descriptor, so Release stops Fd from closing it a second time.
    // On failure Fd still owns it and closes it on return.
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
        // The file system's own dot entries are dropped here; the ones built above take their
        // place.
        if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
            continue;
        }
        // These names are screened before any stat, so unrepresentable names and other letters'
        // roots cost no system call.
        if (!detail::IsWindowsHostName(name, len) || (screen && detail::IsOtherRoot(dir, name))) {
            continue;
        }
        QString qname = QString::fromUtf8(name, qsizetype(len));
        QString key = qname.toUpper();
        // The pattern and the key are both upper case, so matching ignores case.
        if (!all && !MatchesWildcards(upper, key)) {
            continue;
        }
        struct stat st;
        // Items that vanished since readdir, or that are neither file, folder nor link, are left
        // out.
        if (::fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || IsSpecial(st.st_mode)) {
            continue;
        }
        // Reuses one buffer: cut back to the folder prefix, then append this name, instead of
        // building a new path for each entry.
        path.truncate(base.size());
        path.append(name, qsizetype(len));
        // `noStore` is shared by every entry. Once one getxattr finds the store unsupported, the
        // remaining entries skip the read.
        const quint32 attributes = AttributesFor(path.constData(), st, &noStore);
        found.push_back(Listed{std::move(key), MakeFindData(qname, st, attributes)});
    }
    ::closedir(d);
    // The case-insensitive key orders the names; names equal but for case fall back to the raw
    // UTF-16 comparison so the order is fixed. Example: "b" and "B" both key "B", and "B" (0x42)
    // comes before "b" (0x62).
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.data.name < b.data.name;
    });
    items.reserve(fixed + found.size());
    for (Listed& l : found) {
        items.push_back(std::move(l.data));
    }
}

}  // namespace

// ---- listings ---------------------------------------------------------------------------

struct FindHandle::State {
    // Filled in full by First; `next` is the index Next hands out.
    std::vector<FindData> items;
    size_t next = 0;
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;

// Each call replaces the state, so a previous listing is dropped even when this one answers false.
// The first item is delivered through Next.
bool FindHandle::First(const QString& pattern, FindData& out) {
    state_ = std::make_unique<State>();
    if (pattern.isEmpty() || pattern.endsWith(u'\\') || pattern.endsWith(u'/')) {
        return false;
    }
    // An injected listing fault reads as no match.
    if (TakeFault("list") != 0) {
        return false;
    }
    const QString n = DriveMap::Normalize(pattern);
    // A normalized drive root such as "C:\" is three characters, so roots and shorter texts answer
    // nothing.
    if (n.size() <= 3) {
        return false;  // no drive path, or a drive root
    }
    // Only the last level is examined for wildcards; the folder part is resolved as a literal
    // path.
    const qsizetype cut = n.lastIndexOf(u'\\');
    const QString last = n.mid(cut + 1);
    try {
        if (last.contains(u'*') || last.contains(u'?')) {
            const HostPath dir = detail::Resolve(n.left(cut));
            // A path lying in another letter's root is treated as not there.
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
            // lstat never follows a link; a special file answers nothing, as in listings.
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

// Also false before First or after Close. Each item is moved out, so it is handed over only once.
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

// Any failure to resolve becomes error 52. RequireReady runs before the fault hook and the hidden
// check, so a drive that is not ready reports 71 even for a hidden path.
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
    // A wildcard names no real item, so the folder above it is examined instead.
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

// Wildcards of the last level: * any run of characters, ? one character. Both texts are
// upper case already.
bool MatchesWildcards(QStringView pattern, QStringView name) {
    // Greedy match with one backtrack point: starP keeps the latest '*', and starS the name
    // position where it began. On a mismatch the star takes one more character. Example: "A*C"
    // against "ABC" gives A=A, then '*' (starP=1, starS=1), 'C'≠'B' so s=2, C=C; the end is
    // reached with p=3, so the answer is true.
    qsizetype p = 0;
    qsizetype s = 0;
    qsizetype starP = -1;
    qsizetype starS = 0;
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
    // Trailing stars match the empty rest, so "AB*" matches "AB".
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace platform

namespace platform::detail {

namespace {

// What a file system answers for a name it will not hold (FAT file systems refuse ':' or '?'
// with EINVAL, or in user space with EPERM; a strict encoding refuses bytes that are no UTF-8).
bool RefusedName(int e) {
    return e == EINVAL || e == EILSEQ || e == ENAMETOOLONG || e == EPERM;
}

}  // namespace

// The same for a make or rename under an open folder; exFAT in user space says ENOENT, where
// the folder is still there.
bool RefusedNameAt(int dirFd, int e) {
    // ENOENT counts as a refused name only while the folder is still linked (st_nlink > 0). Once
    // the folder itself has been removed, ENOENT keeps its usual meaning.
    if (e == ENOENT) {
        struct stat st;
        return ::fstat(dirFd, &st) == 0 && st.st_nlink > 0;
    }
    return RefusedName(e);
}

}  // namespace platform::detail

// ---- folders opened level by level (FolderTree.h) ------------------------------------------

namespace platform::tree {

namespace {

using detail::BitsAt;
using detail::Join;
using detail::OpenNoFollow;
using detail::RefusedNameAt;

// A level that cannot be opened as a folder: a link or a file stands there.
int OpenErrorNumber(int e) {
    // O_NOFOLLOW yields ELOOP for a link and ENOTDIR for a file; both become errPathFileAccess.
    if (e == ELOOP || e == ENOTDIR) {
        return errPathFileAccess;
    }
    return ErrorNumberFromErrno(e, ErrnoSite::Parent);
}

// The listing of an open folder from its start, on a descriptor of its own so that the folder
// stays open. Null, with errno, when it cannot be read.
DIR* ListingOf(int dirFd) {
    // The duplicate shares its file offset with fd_, so an earlier listing may have left it at the
    // end; rewinddir starts again from the top. closedir closes only the duplicate.
    const int own = ::dup(dirFd);
    if (own < 0) {
        return nullptr;
    }
    DIR* d = ::fdopendir(own);
    if (d == nullptr) {
        // Keeps fdopendir's errno from being overwritten by close, since callers read it.
        const int e = errno;
        ::close(own);
        errno = e;
        return nullptr;
    }
    ::rewinddir(d);
    return d;
}

// An empty text is not hex; both letter cases count as hex.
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

bool Entry::IsFolder() const {
    return S_ISDIR(mode);
}
bool Entry::IsFile() const {
    return S_ISREG(mode);
}
// These test the lstat mode, so a link is neither a folder nor a file.
bool Entry::IsLink() const {
    return S_ISLNK(mode);
}

// Takes ownership of `fd`; the destructor closes it.
Folder::Folder(int fd, QString path, QByteArray host, void* drive, int kind)
    : fd_(fd), path_(std::move(path)), host_(std::move(host)), drive_(drive), kind_(kind) {}

Folder::~Folder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// A root path such as "C:\" already ends in a backslash.
QString Folder::PathOf(const QString& name) const {
    return path_.endsWith(u'\\') ? path_ + name : path_ + u'\\' + name;
}

// Tells a drive that went away apart from an ordinary failure on it.
bool Folder::DriveReady() const {
    return detail::CheckReady(FolderAccess::HostOf(*this));
}

// Opens from the drive root, or from the trusted folder when the path lies within it, following
// links only there; each later level refuses links. Example: with trusted "C:\Data", "C:\Data\a\b"
// opens "C:\Data" as any path would, then "a" and "b" with O_NOFOLLOW.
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
        // The boundary check stops "C:\Database" from counting as inside "C:\Data". A trusted path
        // of three characters or fewer (a root) adds nothing.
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
        // Readiness is checked again, so a drive that vanished throws not-ready (caught below)
        // instead of reporting a path error.
        if (fd.get() < 0) {
            detail::RequireReady(hp);
            *err = OpenErrorNumber(errno);
            return nullptr;
        }
        // The host levels below the root: strip the root and its slash, or just the leading '/'
        // when the root is "/". For a root path this is empty.
        const QByteArray rest =
            hp.root ? QByteArray() : hp.host.mid(root.host == "/" ? 1 : root.host.size() + 1);
        // Doubled or trailing slashes give empty levels, which are skipped.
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
            // The new descriptor moves into `fd`, and the parent closes when `next` leaves scope,
            // so at most two are open at once.
            swap(fd, next);
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) {
            *err = ErrorNumberFromErrno(errno);
            return nullptr;
        }
        detail::ConfirmReadable(hp, st.st_dev);
        // The stored path loses a trailing backslash unless it is a root like "C:\".
        return FolderAccess::Make(fd.Release(),
                                  n.size() > 3 && n.endsWith(u'\\') ? n.chopped(1) : n, hp.host,
                                  hp.drive, hp.kind);
    } catch (const RuntimeError& e) {
        *err = e.number();
        return nullptr;
    }
}

// `host` is the child's on-disk name and `name` its drive-path name. A drive that is no longer
// ready reports errDiskNotReady instead of the mapped error.
FolderPtr Folder::OpenSub(const QByteArray& host, const QString& name, int* err) const {
    *err = 0;
    const int injected = TakeFault("opendir");
    const int fd = injected != 0 ? -1 : OpenNoFollow(fd_, host.constData());
    if (fd < 0) {
        const int e = injected != 0 ? injected : errno;
        *err = DriveReady() ? OpenErrorNumber(e) : int(errDiskNotReady);
        return nullptr;
    }
    return FolderAccess::Make(fd, PathOf(name), Join(host_, host), drive_, kind_);
}

// An existing folder is accepted and opened, with *madeOut left false. If a file stands there,
// OpenSub fails with errPathFileAccess through ENOTDIR. Owner rwx is always added to the given
// mode, so 0555 becomes 0755 before the umask.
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
    // Errors are ranked: not ready first, then a refused name (52), then the mapped errno.
    if (made != 0 && made != EEXIST) {
        *err = !DriveReady()              ? int(errDiskNotReady)
               : RefusedNameAt(fd_, made) ? int(errBadFileNameOrNumber)
                                          : ErrorNumberFromErrno(made, ErrnoSite::MakeDir);
        return nullptr;
    }
    if (made == 0 && madeOut != nullptr) {
        *madeOut = true;
    }
    return OpenSub(host, name, err);
}

// Unlike ListFolder, names Windows cannot hold are kept, marked valid=false. Only regular files
// read their record, and only when `withBits` is set; others are composed from the stat with an
// empty record.
bool Folder::List(std::vector<Entry>& out, bool withBits, int* err,
                  std::vector<Unreadable>* unreadable) const {
    *err = 0;
    out.clear();
    if (unreadable != nullptr) {
        unreadable->clear();
    }
    if (const int f = TakeFault("list")) {
        *err = ErrorNumberFromErrno(f);
        return false;
    }
    DIR* d = ListingOf(fd_);
    if (d == nullptr) {
        *err = ErrorNumberFromErrno(errno);
        return false;
    }
    const HostPath self = FolderAccess::HostOf(*this);
    const bool screen = detail::HoldsOtherRoot(self);
    bool noStore = false;
    // readdir answers null both at the end and on an error, so errno is cleared before each call.
    // Any step that may touch errno clears it again before continuing.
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
        struct stat st;
        const int injected = TakeFault("fstatat");
        if (injected != 0 || ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int why = injected != 0 ? injected : errno;
            // Gone meanwhile is no fault; anything else is an item the caller misses.
            if (why != ENOENT && unreadable != nullptr) {
                const int number = ErrorNumberFromErrno(why);
                unreadable->push_back(Unreadable{QString::fromUtf8(name, qsizetype(len)),
                                                 QByteArray(name, qsizetype(len)),
                                                 detail::IsWindowsHostName(name, len), number});
            }
            errno = 0;
            continue;
        }
        if (IsSpecial(st.st_mode)) {
            errno = 0;
            continue;  // no backup data
        }
        Entry entry;
        entry.host = QByteArray(name, qsizetype(len));
        entry.valid = detail::IsWindowsHostName(name, len);
        entry.name = QString::fromUtf8(name, qsizetype(len));
        entry.mode = st.st_mode;
        entry.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
        entry.lastWriteNs = MtimeNs(st);
        entry.device = quint64(st.st_dev);
        entry.inode = quint64(st.st_ino);
        if (S_ISREG(st.st_mode) && withBits) {
            entry.attributes = BitsAt(fd_, host_, name, st, &noStore, &entry.keptMode);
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
    // Items that could not be looked at because the drive went are no items of their own.
    if (unreadable != nullptr && !unreadable->empty() && !DriveReady()) {
        unreadable->clear();
        *err = errDiskNotReady;
        return false;
    }
    return true;
}

// A fresh lstat; 0 when the entry has gone. No noStore flag is kept across these single reads.
quint32 Folder::AttributesOf(const Entry& e) const {
    struct stat st;
    if (::fstatat(fd_, e.host.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    return BitsAt(fd_, host_, e.host.constData(), st, nullptr);
}

// The prefix plus exactly 16 hex digits, 24 characters in all.
bool IsStagingName(const QString& name) {
    static const QString prefix = QStringLiteral("~tbcopy-");
    return name.size() == prefix.size() + 16 && name.startsWith(prefix) &&
           IsHex(QStringView(name).mid(prefix.size()));
}

// ".tb-", 1 to 16 hex digits, then ".tmp" or ".lnk"; 9 is the shortest such name. Example:
// ".tb-1f.tmp" has size 10, so the middle is mid(4, 2) = "1f".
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

// True only when FileSystemKindOf succeeds with keepsNames set and the folder's flags lack the
// case-fold bit. An ioctl that fails counts as not folding.
bool KeepsNames(const Folder& dir) {
    FileSystemKind kind;
    if (!FileSystemKindOf(dir.fd(), &kind) || !kind.keepsNames) {
        return false;
    }
    // Some of them fold case in folders marked so.
    const unsigned long getFlags = _IOR('f', 1, long);  // FS_IOC_GETFLAGS
    constexpr int kCaseFold = 0x40000000;               // FS_CASEFOLD_FL
    int flags = 0;
    return ::ioctl(dir.fd(), getFlags, &flags) != 0 || (flags & kCaseFold) == 0;
}

// Leaves in `names` only those absent from the folder, sorted and compared byte for byte. On a
// listing error it answers false with `names` unchanged.
bool TakeListed(const Folder& dir, std::vector<QByteArray>& names) {
    if (names.empty()) {
        return true;
    }
    DIR* d = ListingOf(dir.fd());
    if (d == nullptr) {
        return false;
    }
    std::sort(names.begin(), names.end());
    std::vector<bool> found(names.size(), false);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        // fromRawData copies nothing; the view is used only before the next readdir.
        const QByteArray name =
            QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)));
        const auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at != names.end() && *at == name) {
            found[size_t(at - names.begin())] = true;
        }
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        return false;
    }
    std::vector<QByteArray> missing;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!found[i]) {
            missing.push_back(std::move(names[i]));
        }
    }
    names.swap(missing);
    return true;
}

// Cores, at least 1 even when hardware_concurrency answers 0, capped at 8; a rotating disk gets 1.
unsigned DiskParallelism(const Folder& dir) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Listings and small copies from a warm cache keep the processors as busy as the disk: up
    // to eight threads on a disk that does not spin.
    const unsigned most = std::min(cores, 8u);
    struct stat st;
    // Device major 0 means no block device stands behind the file system.
    if (::fstat(dir.fd(), &st) != 0 || major(st.st_dev) == 0) {
        return most;  // memory and network file systems
    }
    // A virtual disk (virtio, Xen) says it spins whatever holds it: its flag tells nothing.
    char device[64];
    // The sysfs entry is a link whose real path shows the bus the disk sits on.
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
