#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FilesInternal.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"
#include "platform/TempFiles.h"

// The copies of files and links: by drive paths, by host paths, and between open folders.
namespace platform {

namespace {

using detail::Compose;
using detail::DosRecord;
using detail::FailHidden;
using detail::Fd;
using detail::FormatRecord;
using detail::HostPath;
using detail::IsSpecial;
using detail::kStoredFileBits;
using detail::kXattrName;
using detail::MtimeNs;
using detail::NumberFor;
using detail::ParentOf;
using detail::PlacedFile;
using detail::ReadRecord;

constexpr size_t kBuf = size_t(256) * 1024;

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

// The bits a copy from a disk that keeps no permission bits can hand on: those its record kept;
// else, where the disk may still have shown real ones, those; else none (-1): a file replaced
// keeps its own and a new one gets the user's default, never bits the disk invented.
int SourceBits(mode_t shown, const std::optional<CopyDisk>& from, const DosRecord& rec) {
    if (!from || (from->keepsModes && from->known)) {
        return int(shown & 0777);
    }
    if (rec.mode >= 0) {
        return rec.mode;
    }
    return from->keepsModes ? int(shown & 0777) : -1;
}

mode_t BitsFor(int bits, const struct stat* replaced) {
    if (bits >= 0) {
        return mode_t(bits);
    }
    if (replaced != nullptr && S_ISREG(replaced->st_mode)) {
        return replaced->st_mode & 0777;
    }
    return 0666 & ~CreationMask();
}

// Small enough that a cancel stops a large file soon, even on a slow stick.
size_t RangeChunk(const KeepGoing* keepGoing) {
    return keepGoing ? size_t(8) << 20 : size_t(1) << 30;
}

bool Stopped(const KeepGoing* keepGoing, int* err) {
    if (keepGoing && !(*keepGoing)()) {
        *err = ECANCELED;
        return true;
    }
    return false;
}

// Copies the whole stream from the descriptors' offsets on. `keepGoing`, when given, is asked
// before each chunk; a false answer stops the copy (ECANCELED).
bool CopyStream(int in, int out, qint64 expected, int* err, const KeepGoing* keepGoing) {
    bool range = true;
    qint64 total = 0;
    std::unique_ptr<char[]> buf;
    const size_t rangeChunk = RangeChunk(keepGoing);
    for (;;) {
        if (Stopped(keepGoing, err)) {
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

// Copies the bytes [from, to) to the same place in `out`. Sets *end where the source ended
// when it is shorter now. False with *err.
bool CopyRange(int in, int out, qint64 from, qint64 to, qint64* end, bool* range,
               std::unique_ptr<char[]>& buf, int* err, const KeepGoing* keepGoing) {
    const size_t rangeChunk = RangeChunk(keepGoing);
    while (from < to) {
        if (Stopped(keepGoing, err)) {
            return false;
        }
        const size_t want = size_t(std::min<qint64>(to - from, qint64(*range ? rangeChunk : kBuf)));
        if (*range) {
            loff_t inAt = from;
            loff_t outAt = from;
            const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (n > 0) {
                from += n;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                errno != EOPNOTSUPP && errno != EBADF && errno != EPERM) {
                *err = errno;
                return false;
            }
            *range = false;  // refused, or 0 where data should be: read it to be sure
            continue;
        }
        if (!buf) {
            buf = std::make_unique<char[]>(kBuf);
        }
        const ssize_t n = ::pread(in, buf.get(), want, from);
        if (n == 0) {
            *end = from;  // the file got shorter meanwhile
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
            const ssize_t w = ::pwrite(out, buf.get() + done, size_t(n - done), from + done);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                *err = errno;
                return false;
            }
            done += w;
        }
        from += n;
    }
    return true;
}

enum class Extents { Copied, Failed, Unknown };

// Copies only the data of a sparse file, extent by extent, and gives the copy the source's
// size, so that its holes (a trailing one included) stay holes where the target keeps them.
// Unknown: the file system cannot tell data from holes; nothing was written.
Extents CopyExtents(int in, int out, const struct stat& ist, int* err, const KeepGoing* keepGoing) {
    const qint64 size = ist.st_size;
    qint64 end = size;
    qint64 at = 0;
    bool range = true;
    std::unique_ptr<char[]> buf;
    while (at < end) {
        if (Stopped(keepGoing, err)) {
            return Extents::Failed;
        }
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            // No data after `at`, but blocks that no data holds: better copied whole.
            if (errno == ENXIO && (at > 0 || ist.st_blocks == 0)) {
                break;
            }
            if (at == 0) {
                return Extents::Unknown;
            }
            *err = errno;
            return Extents::Failed;
        }
        if (data >= end) {
            break;
        }
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole <= data) {
            if (at == 0) {
                return Extents::Unknown;
            }
            *err = hole < 0 ? errno : EIO;
            return Extents::Failed;
        }
        if (!CopyRange(in, out, data, std::min<qint64>(hole, end), &end, &range, buf, err,
                       keepGoing)) {
            return Extents::Failed;
        }
        at = hole;
    }
    if (::ftruncate(out, end) != 0) {
        *err = errno;
        return Extents::Failed;
    }
    return Extents::Copied;
}

// Copies the data of `in` (at its start; `ist` its status) to the empty file `out`. A file
// whose blocks cover its size is copied as a stream; only a sparse one has its holes looked
// for. `keepGoing`, when given, is asked before each chunk; a false answer stops the copy
// (ECANCELED).
bool CopyData(int in, int out, const struct stat& ist, int* err,
              const KeepGoing* keepGoing = nullptr) {
    if (qint64(ist.st_blocks) * 512 < qint64(ist.st_size)) {
        switch (CopyExtents(in, out, ist, err, keepGoing)) {
            case Extents::Copied:
                return true;
            case Extents::Failed:
                return false;
            case Extents::Unknown:
                if (::lseek(in, 0, SEEK_SET) != 0) {
                    *err = errno;
                    return false;
                }
                break;
        }
    }
    return CopyStream(in, out, ist.st_size, err, keepGoing);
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
    const bool standing = ::lstat(to.constData(), &tst) == 0;
    if (standing) {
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
    const mode_t mode = BitsFor(SourceBits(ist.st_mode, detail::KnownCopyDisk(ist.st_dev), rec),
                                standing ? &tst : nullptr);

    // The copy may go into a user's folder (a restore): it has no name there before its own.
    const QByteArray folder = ParentOf(to);
    Fd dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return {ErrorNumberFromErrno(errno, ErrnoSite::Parent), false};
    }
    PlacedFile out(dir.get(), folder);
    if (const int e = out.Open(0600)) {
        return {e == EEXIST ? int(errPathFileAccess) : ErrorNumberFromErrno(e, ErrnoSite::Parent),
                false};
    }
    auto fail = [&](int err) {
        out.Discard();
        return CopyResult{ErrorNumberFromErrno(err), false};
    };

    int err = 0;
    if (!CopyData(in.get(), out.fd(), ist, &err, keepGoing)) {
        return fail(err);
    }
    if (const int f = TakeFault("copy")) {
        return fail(f);
    }
    const struct timespec times[2] = {ist.st_atim, ist.st_mtim};
    struct stat ost;
    if (::futimens(out.fd(), times) != 0 || ::fstat(out.fd(), &ost) != 0) {
        return fail(errno);
    }
    // The bits go on before the mode: a read-only file refuses user attributes. A target
    // that keeps none still gets the file. One that keeps no permission bits has them kept in
    // the record.
    const std::optional<CopyDisk> toDisk = detail::KnownCopyDisk(ost.st_dev);
    const bool keepBits = toDisk && !toDisk->keepsModes;
    const QByteArray record =
        FormatRecord(bits, true, ost.st_size, MtimeNs(ost), keepBits ? int(mode) : -1);
    ::fsetxattr(out.fd(), kXattrName, record.constData(), size_t(record.size()), 0);
    if (::fchmod(out.fd(), mode) != 0 && !keepBits) {
        return fail(errno);
    }
    // Without this a crash could leave an empty copy that carries the source's time, which
    // no later backup would replace. The copies of a whole tree skip it: the folder backup
    // compares sizes and makes a copy cut short again.
    if (durable && ::fsync(out.fd()) != 0) {
        return fail(errno);
    }
    // A cancel during the flush, which cannot be interrupted, gives the copy up right after.
    if (keepGoing && !(*keepGoing)()) {
        return fail(ECANCELED);
    }
    int renamed = TakeFault("rename");
    if (renamed != 0) {
        out.Discard();
    } else {
        bool atRename = false;
        renamed = out.Place(to.mid(to.lastIndexOf('/') + 1), !failIfExists, standing, &atRename);
    }
    if (renamed != 0) {
        if (renamed == EISDIR) {
            return {errPermissionDenied, false};
        }
        return {ErrorNumberFromErrno(renamed), false};
    }
    return {};
}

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

namespace host {

int CopyFile(const QString& hostSource, const QString& hostTarget, bool failIfExists) {
    return CopyHost(hostSource.toUtf8(), hostTarget.toUtf8(), failIfExists).error;
}

}  // namespace host

}  // namespace platform

namespace platform::tree {

namespace {

using detail::Join;
using detail::PlacedFile;
using detail::RefusedNameAt;
using detail::RenameNew;

// The file a link leads to, opened only once it is known to be the regular file its resolution
// found: looked at through a descriptor that opens nothing (no device is ever opened), then
// opened through that very descriptor. -1 with errno (ESTALE: another item stands there now).
int OpenLinkedFile(int dirFd, const QByteArray& name, const CopyOptions& options) {
    Fd path(::openat(dirFd, name.constData(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (path.get() < 0 || ::fstat(path.get(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != options.linkedDevice ||
        quint64(st.st_ino) != options.linkedInode) {
        errno = ESTALE;
        return -1;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", path.get());
    const int fd = ::open(self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    // Without /proc: opened through the link, and checked by the caller.
    return ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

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
    Fd in(options.throughLink
              ? OpenLinkedFile(from.fd(), fromName, options)
              : ::openat(from.fd(), fromName.constData(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ESTALE) {
            return errPathFileAccess;  // the link leads elsewhere now
        }
        return errno == ELOOP ? int(errPermissionDenied) : sourceError(errno);
    }
    struct stat ist;
    if (::fstat(in.get(), &ist) != 0) {
        return sourceError(errno);
    }
    if (!S_ISREG(ist.st_mode)) {
        return errPermissionDenied;  // folders and special files are no files
    }
    if (options.throughLink && (quint64(ist.st_dev) != options.linkedDevice ||
                                quint64(ist.st_ino) != options.linkedInode)) {
        return errPathFileAccess;
    }
    // What the two disks keep: as the caller asked them, else as the drive operation did.
    std::optional<CopyDisk> fromDisk;
    if (options.fromDisk != nullptr) {
        fromDisk = *options.fromDisk;
    } else {
        fromDisk = detail::KnownCopyDisk(ist.st_dev);
    }
    const CopyDisk* toDisk = options.toDisk;
    // Bits a disk invented are never handed on: those the record kept, if any, are read.
    const bool keptBits =
        fromDisk && !(fromDisk->keepsModes && fromDisk->known) && fromDisk->keepsRecords;
    quint32 bits = options.bits;
    DosRecord rec;
    if (!options.bitsKnown || keptBits) {
        ReadRecord(nullptr, in.get(), rec);
    }
    if (!options.bitsKnown) {
        bits = Compose(ist, rec);
    }
    const int sourceBits = SourceBits(ist.st_mode, fromDisk, rec);
    mode_t mode = BitsFor(sourceBits, nullptr);
    const bool dropReadOnly = (options.dropBits & FILE_ATTRIBUTE_READONLY) != 0;
    bits &= kStoredFileBits & ~options.dropBits;

    QByteArray written = toName;
    int outFd = -1;
    bool temporary = !options.finalName;
    if (options.finalName) {
        outFd = ::openat(to.fd(), toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         mode | S_IWUSR);
        if (outFd < 0) {
            const int e = errno;
            if (e == EEXIST && options.noReplace) {
                return errFileAlreadyExists;
            }
            if (e != EEXIST) {
                return RefusedNameAt(to.fd(), e) && to.DriveReady() ? int(errBadFileNameOrNumber)
                                                                    : targetError(e);
            }
            temporary = true;  // something stands there after all: replace it whole
        }
    }
    std::optional<PlacedFile> placed;
    bool standing = false;
    if (temporary) {
        struct stat tst;
        if (::fstatat(to.fd(), toName.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0) {
            if (options.noReplace) {
                return errFileAlreadyExists;
            }
            if (S_ISDIR(tst.st_mode) || IsSpecial(tst.st_mode) ||
                (S_ISREG(tst.st_mode) && !(tst.st_mode & S_IWUSR) && !options.replaceReadOnly)) {
                return errPermissionDenied;
            }
            standing = true;
            mode = BitsFor(sourceBits, &tst);
        } else if (errno != ENOENT) {
            return targetError(errno);
        }
        if (options.unnamed) {
            placed.emplace(to.fd(), FolderAccess::Host(to));
            if (const int e = placed->Open(mode | S_IWUSR)) {
                return targetError(e);
            }
            outFd = placed->fd();
        }
        for (int attempt = 0; attempt < 16 && outFd < 0; ++attempt) {
            written =
                ".tb-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            outFd = ::openat(to.fd(), written.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             mode | S_IWUSR);
            if (outFd < 0 && errno != EEXIST) {
                return targetError(errno);
            }
        }
        if (outFd < 0) {
            return errPathFileAccess;
        }
    }
    // The placed file keeps its own descriptor.
    Fd out(placed ? -1 : outFd);
    auto fail = [&](int number) {
        if (placed) {
            placed->Discard();
        } else {
            out.Reset();
            ::unlinkat(to.fd(), written.constData(), 0);
        }
        return number;
    };
    int err = 0;
    const KeepGoing keepGoing = [cancel = options.cancel] { return !cancel->load(); };
    if (!CopyData(in.get(), outFd, ist, &err, options.cancel != nullptr ? &keepGoing : nullptr)) {
        return fail(err == ECANCELED ? kCopyCancelled : targetError(err));
    }
    if (options.cancel != nullptr && options.cancel->load()) {
        return fail(kCopyCancelled);
    }
    if (const int f = TakeFault("copy")) {
        return fail(ErrorNumberFromErrno(f));
    }
    const struct timespec times[2] = {ist.st_atim, ist.st_mtim};
    if (::futimens(outFd, times) != 0) {
        return fail(targetError(errno));
    }
    const mode_t wanted = mode | (dropReadOnly ? S_IWUSR : 0);
    // A copy without a record reads as carrying the archive bit and nothing else: the record
    // is written only when the bits say more, or when it keeps the permission bits for a disk
    // that holds none.
    const bool keepBits = toDisk != nullptr && !toDisk->keepsModes && toDisk->keepsRecords;
    if (keepBits || (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
        !(bits & FILE_ATTRIBUTE_ARCHIVE)) {
        // Stamped with what the copy holds: a coarse disk cuts its time down.
        struct stat ost = ist;
        if ((toDisk == nullptr || toDisk->stepNs != 1) && ::fstat(outFd, &ost) != 0) {
            return fail(targetError(errno));
        }
        const QByteArray record =
            FormatRecord(bits, true, ost.st_size, MtimeNs(ost), keepBits ? int(wanted) : -1);
        ::fsetxattr(outFd, kXattrName, record.constData(), size_t(record.size()), 0);
    }
    if (wanted != ((mode | S_IWUSR) & ~CreationMask()) && ::fchmod(outFd, wanted) != 0 &&
        !(toDisk != nullptr && !toDisk->keepsModes)) {
        return fail(targetError(errno));
    }
    if (options.durable && ::fsync(outFd) != 0) {
        return fail(targetError(errno));
    }
    if (!placed && ::close(out.Release()) != 0) {
        return fail(targetError(errno));
    }
    if (placed) {
        int placedErr = TakeFault("rename");
        bool atRename = false;
        if (placedErr != 0) {
            placed->Discard();
        } else {
            placedErr = placed->Place(toName, !options.noReplace, standing, &atRename);
        }
        if (placedErr != 0) {
            if (placedErr == EEXIST && options.noReplace) {
                return errFileAlreadyExists;
            }
            // A refusal of the rename is the final name's; the temporary name's own fail as
            // any other write.
            const bool refused =
                atRename && (RefusedNameAt(to.fd(), placedErr) || placedErr == EACCES);
            if (refused && to.DriveReady()) {
                return errBadFileNameOrNumber;
            }
            return placedErr == EISDIR ? int(errPermissionDenied) : targetError(placedErr);
        }
    } else if (temporary) {
        int renamed = TakeFault("rename");
        bool refused = false;
        if (renamed == 0) {
            renamed = options.noReplace ? RenameNew(to.fd(), written, toName)
                      : ::renameat(to.fd(), written.constData(), to.fd(), toName.constData()) != 0
                          ? errno
                          : 0;
            // The temporary name was taken: a refusal now is the name's.
            refused = RefusedNameAt(to.fd(), renamed) || renamed == EACCES;
        }
        if (renamed != 0) {
            ::unlinkat(to.fd(), written.constData(), 0);
            if (renamed == EEXIST && options.noReplace) {
                return errFileAlreadyExists;
            }
            if (refused && to.DriveReady()) {
                return errBadFileNameOrNumber;
            }
            return renamed == EISDIR ? int(errPermissionDenied) : targetError(renamed);
        }
    }
    return 0;
}

int CopyLinkAt(const Folder& from, const QByteArray& name, const Folder& to,
               const QByteArray& toName, bool noReplace) {
    auto targetError = [&](int e) {
        return to.DriveReady() ? ErrorNumberFromErrno(e) : int(errDiskNotReady);
    };
    if (FolderAccess::Kind(to) == DRIVE_CDROM) {
        return errPermissionDenied;
    }
    const std::optional<QByteArray> text = ReadLinkAt(from, name);
    if (!text) {
        const int e = errno;
        if (!from.DriveReady()) {
            return errDiskNotReady;
        }
        return e == EINVAL ? int(errPermissionDenied) : ErrorNumberFromErrno(e);
    }
    struct stat st;
    if (::fstatat(to.fd(), toName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (noReplace) {
            return errFileAlreadyExists;
        }
        if (S_ISDIR(st.st_mode)) {
            return errPermissionDenied;
        }
    }
    int e = TakeFault("copy");
    bool atRename = false;
    if (e == 0) {
        e = detail::PlaceLink(to.fd(), FolderAccess::Host(to), *text, toName, !noReplace,
                              &atRename);
    }
    if (e != 0) {
        if (e == EEXIST && noReplace) {
            return errFileAlreadyExists;
        }
        if (!atRename && HoldsNoLinks(e) && to.DriveReady()) {
            return kNoLinksThere;
        }
        // A refusal of the rename is the final name's; the temporary name's own fail as any
        // other write.
        const bool refused = atRename && (RefusedNameAt(to.fd(), e) || e == EACCES);
        if (refused && to.DriveReady()) {
            return errBadFileNameOrNumber;
        }
        return e == EISDIR ? int(errPermissionDenied) : targetError(e);
    }
    return 0;
}

}  // namespace platform::tree
