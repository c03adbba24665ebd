#include "platform/RuntimeError.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

RuntimeError::RuntimeError(int number)
    : std::runtime_error("run-time error " + std::to_string(number)), number_(number) {}

int ErrorNumberFromErrno(int err, ErrnoSite site) {
    switch (err) {
        case ENOENT:
            // mkdir only says ENOENT when a folder above is missing.
            return site == ErrnoSite::Leaf ? errFileNotFound : errPathNotFound;
        case ENOTDIR:
            return errPathNotFound;
        case EEXIST:
            return site == ErrnoSite::MakeDir ? errPathFileAccess : errFileAlreadyExists;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return errPermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return errDiskFull;
        case EIO:
            return errDeviceIO;
        case ENOMEDIUM:
        case ENOTCONN:  // a network or FUSE mount whose server went away
            return errDiskNotReady;
        default:
            return errPathFileAccess;
    }
}

void ThrowErrno(int err, ErrnoSite site) {
    throw RuntimeError(ErrorNumberFromErrno(err, site));
}

namespace {

struct Fault {
    std::string call;
    int err = 0;
    int count = 0;
    int skip = 0;
};

std::mutex faultMutex;
std::vector<Fault> faults;
// Lets TakeFault answer without the lock on the normal path, where nothing is injected.
std::atomic<bool> anyFault{false};

}  // namespace

void InjectFault(const char* call, int err, int count, int skip) {
    if (count <= 0) {
        return;
    }
    std::lock_guard lock(faultMutex);
    faults.push_back(Fault{call, err, count, skip < 0 ? 0 : skip});
    anyFault.store(true, std::memory_order_release);
}

void ClearFaults() {
    std::lock_guard lock(faultMutex);
    faults.clear();
    anyFault.store(false, std::memory_order_release);
}

int TakeFault(const char* call) {
    if (!anyFault.load(std::memory_order_acquire)) {
        return 0;
    }
    std::lock_guard lock(faultMutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->call != call) {
            continue;
        }
        // Injections for one call are served in the order they were made.
        if (it->skip > 0) {
            --it->skip;
            return 0;
        }
        const int err = it->err;
        if (--it->count == 0) {
            faults.erase(it);
            anyFault.store(!faults.empty(), std::memory_order_release);
        }
        return err;
    }
    return 0;
}

}  // namespace platform
