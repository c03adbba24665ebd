#include "platform/CopyDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Drives.h"
#include "platform/FilesInternal.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

using detail::Fd;
using detail::MtimeNs;

// The answers of the running drive operation, by device.
struct Known {
    quint64 operation = 0;
    dev_t device = 0;
    CopyDisk disk;
};
std::mutex knownMutex;
std::vector<Known>& KnownDisks() {
    static std::vector<Known> known;
    return known;
}

// The coarsest step a disk is taken to keep: FAT's two seconds.
constexpr qint64 kSteps[] = {1,       10,       100,       1000,       10000,     100000,
                             1000000, 10000000, 100000000, 1000000000, 2000000000};

// The step of a disk that was given the time `set` and holds `back`: the finest one that
// `back` lies on and that holds the time to less than one step (cut down, or rounded).
qint64 StepOf(qint64 set, qint64 back) {
    for (const qint64 step : kSteps) {
        const qint64 off = back - set;
        if (back % step == 0 && off < step && off > -step) {
            return step;
        }
    }
    // A disk that does not take the time given at all: the archive bit alone tells a change.
    return kSteps[std::size(kSteps) - 1];
}

CopyDisk Ask(int fd, const struct stat& st) {
    CopyDisk d;
    bool timeKnown = false;
    bool modeKnown = false;
    // An odd second (FAT keeps even ones) and nanoseconds that no coarser clock keeps.
    const struct timespec probe = {st.st_mtim.tv_sec | 1, 123456789};
    // The access time is given as it is: a FUSE disk may drop a change that leaves it out.
    const struct timespec set[2] = {st.st_atim, probe};
    if (::futimens(fd, set) == 0) {
        struct stat back;
        if (::fstat(fd, &back) == 0) {
            d.stepNs = StepOf(qint64(probe.tv_sec) * 1000000000 + probe.tv_nsec, MtimeNs(back));
            timeKnown = true;
        }
        const struct timespec was[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, was);
    }
    const mode_t mode = st.st_mode & 07777;
    const mode_t test = (mode ^ S_IXGRP) | S_IRWXU;
    if (::fchmod(fd, test) == 0) {
        struct stat back;
        if (::fstat(fd, &back) == 0) {
            d.keepsModes = (back.st_mode & 07777) == test;
            modeKnown = true;
        }
        ::fchmod(fd, mode);
    } else if (errno == EPERM && (st.st_uid == ::geteuid() || ::geteuid() == 0)) {
        modeKnown = true;  // the owner is refused: the disk holds no such modes (FAT)
        d.keepsModes = false;
    }
    char none = 0;
    if (::fgetxattr(fd, detail::kXattrName, &none, 0) < 0 && detail::Unsupported(errno)) {
        d.keepsRecords = false;
    }
    d.known = timeKnown && modeKnown;
    return d;
}

CopyDisk ProbeFd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return {};
    }
    if (const std::optional<CopyDisk> known = detail::KnownCopyDisk(st.st_dev)) {
        return *known;
    }
    const CopyDisk d = Ask(fd, st);
    if (const quint64 operation = detail::DriveOperationNumber(); operation != 0) {
        std::lock_guard lock(knownMutex);
        std::vector<Known>& known = KnownDisks();
        std::erase_if(known, [operation](const Known& k) { return k.operation != operation; });
        known.push_back({operation, st.st_dev, d});
    }
    return d;
}

}  // namespace

namespace detail {

std::optional<CopyDisk> KnownCopyDisk(dev_t device) {
    const quint64 operation = DriveOperationNumber();
    if (operation == 0) {
        return std::nullopt;
    }
    std::lock_guard lock(knownMutex);
    for (const Known& k : KnownDisks()) {
        if (k.operation == operation && k.device == device) {
            return k.disk;
        }
    }
    return std::nullopt;
}

}  // namespace detail

CopyDisk ProbeCopyDisk(const QString& ownFolder) {
    int err = 0;
    const tree::FolderPtr f = tree::Folder::Open(ownFolder, &err, ownFolder);
    return f ? tree::ProbeCopyDisk(*f) : CopyDisk{};
}

namespace tree {

CopyDisk ProbeCopyDisk(const Folder& own) {
    if (FolderAccess::Kind(own) == DRIVE_CDROM) {
        return {};  // never written
    }
    return ProbeFd(own.fd());
}

}  // namespace tree

}  // namespace platform
