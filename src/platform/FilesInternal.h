#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/CopyDisk.h"
#include "platform/DrivePaths.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"

// Inside the file services: what the listings (FolderListing.cpp), the copies (FileCopy.cpp)
// and the rest (Files.cpp) share, each defined once: the attribute record, a descriptor that
// closes itself, the host-path helpers and the way into an open folder.
namespace platform::detail {

// The attribute store: the hex text of the bits, a NUL, then (files only) the size and the
// last-write time in nanoseconds at the moment the bits were written, and, on a disk that keeps
// no permission bits, the file's own in octal after ":p" (readers that do not know it stop
// before it):
//   "0x20\0tb1:1234:1700000000123456789"   "0x20\0tb1:1234:1700000000123456700:p755"
inline constexpr char kXattrName[] = "user.DOSATTRIB";
inline constexpr quint32 kStoredFileBits =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
inline constexpr quint32 kStoredFolderBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;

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
    int mode = -1;  // the permission bits kept for a disk that holds none; -1: none kept
};

inline qint64 MtimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

inline bool IsSpecial(mode_t mode) {
    return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode);
}

// A file system that keeps no user attributes.
inline bool Unsupported(int e) {
    return e == ENOTSUP || e == EOPNOTSUPP;
}

inline QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? folder + name : folder + '/' + name;
}

inline int OpenNoFollow(int dirFd, const char* name) {
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// ---- the attribute record (Files.cpp) ----

// `mode`: the permission bits to keep (stamped records only), -1 for none.
QByteArray FormatRecord(quint32 bits, bool stamped, qint64 size, qint64 mtimeNs, int mode = -1);

enum class Store { Record, None, Unsupported };
// By the descriptor when one is given, else by the path (never through a link).
Store ReadRecord(const char* path, int fd, DosRecord& out);

// The attribute bits of an item from its stat and its record.
quint32 Compose(const struct stat& st, const DosRecord& rec);

// One getxattr at most; none for links, which cannot carry user attributes. A store found
// unsupported sets *storeUnsupported, and no record is read again while it is set.
quint32 AttributesFor(const char* path, const struct stat& st, bool* storeUnsupported = nullptr);

// The same relative to an open folder (its descriptor and its host path).
// `keptMode`, when given, takes the permission bits the record keeps (-1: none).
quint32 BitsAt(int dirFd, const QByteArray& folder, const char* name, const struct stat& st,
               bool* noStore, int* keptMode = nullptr);

// The permission bits a record keeps, once the given attributes are written: read-only takes
// the write bits away, as on a disk that keeps them.
int KeptModeFor(int kept, quint32 attributes);

// ---- what a copy's file system keeps (CopyDisk.cpp) ----

// The answer a probe of the running drive operation gave for the file system with this
// device, if one was asked there.
std::optional<CopyDisk> KnownCopyDisk(dev_t device);

// ---- host paths and errors (Files.cpp) ----

QByteArray ParentOf(const QByteArray& host);

// The run-time error number of a failed call on a host path: ENOENT names the leaf when the
// folder above it is there, else a folder on the way.
int NumberFor(int err, const QByteArray& host);

// A path that lies in another letter's root: not there.
[[noreturn]] void FailHidden(const HostPath& hp);

// Renames without replacing, also where the file system has no RENAME_NOREPLACE. Answers 0
// or an errno.
int RenameNoReplace(const char* from, const char* to, bool isFolder);

// ---- names (FolderListing.cpp) ----

// Whether an errno of a make or rename under an open folder says the file system refuses the
// name.
bool RefusedNameAt(int dirFd, int e);

}  // namespace platform::detail

namespace platform::tree {

// The inside of an open folder, for the file services.
struct FolderAccess {
    static FolderPtr Make(int fd, QString path, QByteArray host, void* drive, int kind) {
        return FolderPtr(new Folder(fd, std::move(path), std::move(host), drive, kind));
    }
    static detail::HostPath HostOf(const Folder& f) {
        detail::HostPath hp;
        hp.host = f.host_;
        hp.drive = static_cast<detail::DriveState*>(f.drive_);
        hp.kind = f.kind_;
        return hp;
    }
    static const QByteArray& Host(const Folder& f) { return f.host_; }
    static int Kind(const Folder& f) { return f.kind_; }
};

}  // namespace platform::tree
