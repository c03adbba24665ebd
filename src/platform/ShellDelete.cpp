#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Drives.h"
#include "platform/Mounts.h"
#include "platform/RuntimeError.h"
#include "platform/ShellInternal.h"

// The shell's delete: to the trash, or for good, never across a mount.
namespace platform::shell {

namespace {

// Reads a folder's names (without "." and "..") through a descriptor that refuses links.
bool ReadFolder(int fd, std::vector<DirEntry>& out) {
    DIR* d = fdopendir(fd);
    if (!d) {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    errno = 0;
    while (dirent* ent = readdir(d)) {
        const char* n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        out.push_back({QByteArray(n), ent->d_type});
    }
    const int e = errno;
    closedir(d);
    errno = e;
    return e == 0;
}

unsigned char TypeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return DT_DIR;
    }
    if (S_ISREG(mode)) {
        return DT_REG;
    }
    if (S_ISLNK(mode)) {
        return DT_LNK;
    }
    return DT_UNKNOWN;
}

// What the mount table shows at the item `name` of a host folder and below it. The table names
// every mount point at once, bind mounts of one file system among them, without a walk of the
// tree. For one found, `rest` is its path after the item's ("" for the item itself).
enum class MountSeen { None, Found, Unknown };
MountSeen MountWithin(const QByteArray& folder, const QByteArray& name, QByteArray* rest) {
    char* real = realpath(folder.constData(), nullptr);
    if (!real) {
        return MountSeen::Unknown;
    }
    const QByteArray item = JoinHost(QByteArray(real), name);
    std::free(real);
    const auto points = MountPointsWithin(item);
    if (!points) {
        return MountSeen::Unknown;
    }
    if (points->empty()) {
        return MountSeen::None;
    }
    *rest = points->front().mid(item.size());
    return MountSeen::Found;
}

}  // namespace

void Operation::Delete() {
    if (from_.contains(QLatin1Char('*')) || from_.contains(QLatin1Char('?'))) {
        Fail(from_, ReasonText(errBadFileName), errBadFileName);
        return;
    }
    const int kind = DriveMap::GetDriveType(from_);
    if (kind == DRIVE_CDROM) {
        Fail(from_, kCdromWrite, errPermissionDenied);
        return;
    }
    const QString hostQ = DriveMap::ToHost(from_);
    if (from_.size() <= 3) {
        Fail(from_, kWholeDrive, errPermissionDenied);
        return;
    }
    const QByteArray host = Enc(hostQ);
    struct stat st;
    if (lstat(host.constData(), &st) != 0) {
        if (onlyIfEmpty_ && (errno == ENOENT || errno == ENOTDIR)) {
            NotEmpty();
        } else {
            FailErrno(from_, errno);
        }
        return;
    }
    if (!Step(from_)) {
        return;
    }
    const bool toTrash = (flags_ & FOF_ALLOWUNDO) != 0 && kind == DRIVE_FIXED && !onlyIfEmpty_;
    trashing_ = toTrash;
    const qsizetype cut = host.lastIndexOf('/');
    const QByteArray parent = cut <= 0 ? QByteArray("/") : host.left(cut);
    const QByteArray name = host.mid(cut + 1);
    const int parentFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        FailErrno(from_, errno, ErrnoSite::Parent);
        return;
    }
    const std::optional<MountOf> start = MountAt(parentFd, "");
    if (start) {
        start_ = *start;
    }
    if (!start) {
        FailErrno(from_, errno, ErrnoSite::Parent);
    } else if (onlyIfEmpty_) {
        RemoveEmptyFolder(parentFd, name);
    } else if (S_ISLNK(st.st_mode) || StaysOnItsFileSystem(parentFd, parent, name, st)) {
        if (!toTrash) {
            RemoveItem(parentFd, name, TypeOfMode(st.st_mode), from_);
        } else if (!MoveToTrash(hostQ)) {
            FailErrno(from_, errno);
        }
    }
    close(parentFd);
}

// The delete stays on the file system it starts on, whole or not at all: a tree that holds
// a mount point is refused before anything changes (moved to the trash, the mounted files
// would go with its next emptying; deleted for good, the folder would be left half gone).
bool Operation::StaysOnItsFileSystem(int parentFd, const QByteArray& parent, const QByteArray& name,
                                     const struct stat& st) {
    QByteArray rest;
    switch (MountWithin(parent, name, &rest)) {
        case MountSeen::None:
            return true;
        case MountSeen::Found:
            return FailMount(from_ + Dec(rest).replace(QLatin1Char('/'), QLatin1Char('\\')));
        case MountSeen::Unknown:
            break;
    }
    if (!S_ISDIR(st.st_mode)) {
        const std::optional<MountOf> m = MountAt(parentFd, name.constData());
        return !m ? FailErrno(from_, errno) : m->SameAs(start_) || FailMount(from_);
    }
    return TreeStaysOnItsMount(parentFd, name, from_);
}

// Opens the folder `name` without following a link, refuses it (the shell's box) when it
// lies on another mount than the delete's start, and reads its entries. True with *fd, a
// descriptor of the folder for its children that the caller closes.
bool Operation::OpenOnStartMount(int parentFd, const QByteArray& name, const QString& drivePath,
                                 int* fd, std::vector<DirEntry>& entries) {
    const int dirFd =
        openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        return FailErrno(drivePath, errno);
    }
    const std::optional<MountOf> m = MountAt(dirFd, "");
    if (!m || !m->SameAs(start_)) {
        const int e = errno;
        close(dirFd);
        return m ? FailMount(drivePath) : FailErrno(drivePath, e);
    }
    // A descriptor of our own for the children; ReadFolder closes the one it gets.
    const int childFd = dup(dirFd);
    if (childFd < 0) {
        const int e = errno;
        close(dirFd);
        return FailErrno(drivePath, e);
    }
    if (!ReadFolder(dirFd, entries)) {
        const int e = errno;
        close(childFd);
        return FailErrno(drivePath, e);
    }
    *fd = childFd;
    return true;
}

// Without the mount table: every folder of the tree is looked at.
bool Operation::TreeStaysOnItsMount(int parentFd, const QByteArray& name,
                                    const QString& drivePath) {
    int childFd = -1;
    std::vector<DirEntry> entries;
    if (!OpenOnStartMount(parentFd, name, drivePath, &childFd, entries)) {
        return false;
    }
    bool stays = true;
    for (const DirEntry& e : entries) {
        if (e.type == DT_DIR || e.type == DT_UNKNOWN) {
            struct stat cst;
            if (e.type == DT_UNKNOWN &&
                (fstatat(childFd, e.name.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0 ||
                 !S_ISDIR(cst.st_mode))) {
                continue;
            }
            stays = TreeStaysOnItsMount(childFd, e.name, JoinDrive(drivePath, Dec(e.name)));
            if (!stays) {
                break;
            }
        }
    }
    close(childFd);
    return stays;
}

// The quiet answer of a folder that was to be removed only while empty.
void Operation::NotEmpty() {
    std::lock_guard lock(failMutex_);
    code_ = ERROR_DIR_NOT_EMPTY;
}

bool Operation::FailMount(const QString& mountPoint) {
    return Fail(from_, kMountPoint.arg(mountPoint), errPathFileAccess);
}

// One removal of a folder that must be empty: one that holds anything, or is gone, stays
// out of the error box; one that cannot go for another reason (a mount point among them)
// is a failure like any delete's.
void Operation::RemoveEmptyFolder(int parentFd, const QByteArray& name) {
    const int injected = TakeFault("rmdir");
    if (!injected && unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0) {
        return;
    }
    const int e = injected ? injected : errno;
    if (e == ENOTEMPTY || e == EEXIST || e == ENOENT || e == ENOTDIR) {
        NotEmpty();
        return;
    }
    const std::optional<MountOf> m = MountAt(parentFd, name.constData());
    if (e != EBUSY || !m || m->SameAs(start_)) {
        FailErrno(from_, e);
        return;
    }
    // A mount point refuses its removal before its content is looked at.
    const int fd =
        openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<DirEntry> entries;
    if (fd >= 0 && ReadFolder(fd, entries) && entries.empty()) {
        FailMount(from_);
    } else {
        NotEmpty();
    }
}

// Removes one item under an open folder; folders are opened without following links, so
// a link is removed itself and its target is never touched.
bool Operation::RemoveItem(int parentFd, const QByteArray& name, unsigned char type,
                           const QString& drivePath) {
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? true : FailErrno(drivePath, errno);
        }
        type = TypeOfMode(st.st_mode);
    }
    if (type != DT_DIR) {
        const int injected = TakeFault("unlink");
        if (injected || unlinkat(parentFd, name.constData(), 0) != 0) {
            return FailErrno(drivePath, injected ? injected : errno);
        }
        return true;
    }
    // A mount that came after the check at the start is left alone with all it holds.
    int childFd = -1;
    std::vector<DirEntry> entries;
    if (!OpenOnStartMount(parentFd, name, drivePath, &childFd, entries)) {
        return false;
    }
    for (const DirEntry& e : entries) {
        const QString childDrive = JoinDrive(drivePath, Dec(e.name));
        if (!Step(childDrive) || !RemoveItem(childFd, e.name, e.type, childDrive)) {
            close(childFd);
            return false;
        }
    }
    close(childFd);
    const int injected = TakeFault("rmdir");
    if (injected || unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0) {
        return FailErrno(drivePath, injected ? injected : errno);
    }
    return true;
}

}  // namespace platform::shell

namespace platform {

using shell::Enc;
using shell::MountSeen;
using shell::MountWithin;
using shell::TrimDrivePath;

bool HoldsMountPoint(const QString& drivePath) {
    try {
        const QByteArray host = Enc(QDir::cleanPath(DriveMap::ToHost(TrimDrivePath(drivePath))));
        const qsizetype cut = host.lastIndexOf('/');
        QByteArray rest;
        return MountWithin(cut <= 0 ? QByteArray("/") : host.left(cut), host.mid(cut + 1), &rest) ==
               MountSeen::Found;
    } catch (const RuntimeError&) {
        return false;
    }
}

}  // namespace platform
