#pragma once

#include <stdexcept>

namespace platform {

// The classic run-time error numbers of file and device operations.
enum ErrorNumber : int {
    errBadFileNameOrNumber = 52,
    errFileNotFound = 53,
    errBadFileMode = 54,
    errFileAlreadyOpen = 55,
    errDeviceIO = 57,
    errFileAlreadyExists = 58,
    errDiskFull = 61,
    errInputPastEnd = 62,
    errBadFileName = 64,
    errDeviceUnavailable = 68,
    errPermissionDenied = 70,
    errDiskNotReady = 71,
    errPathFileAccess = 75,
    errPathNotFound = 76,
    errResourceNotFound = 326,
    errControlArrayElement = 340,
    errInvalidPropertyValue = 380,
    errCannotDeleteFile = 1026,  // the shell could not delete a file
};

// The one exception that file and device calls raise.
class RuntimeError : public std::runtime_error {
  public:
    explicit RuntimeError(int number);
    int number() const noexcept { return number_; }

  private:
    int number_;
};

// Where an errno came from; ENOENT means something different on the leaf and on a parent.
enum class ErrnoSite { Leaf, Parent, MakeDir };

// The one errno table.
int ErrorNumberFromErrno(int err, ErrnoSite site = ErrnoSite::Leaf);
[[noreturn]] void ThrowErrno(int err, ErrnoSite site = ErrnoSite::Leaf);

// Fault injection for tests: the next `count` calls of `call` fail with `err` after `skip`
// calls have gone through. Calls: "copy", "write" (settings file, half-way through the data),
// "ini-read", "ini-create", "ini-sync", "ini-rename" (settings file: reading it, making the
// temporary file, flushing it, renaming it into place), "rename", "mkdir", "rmdir", "unlink",
// "setattr", "trash", "list", "opendir" (a folder of a tree opened below its parent), "fstatat"
// (an item a tree listing names, looked at).
void InjectFault(const char* call, int err, int count = 1, int skip = 0);
void ClearFaults();
// Answers the injected errno for this call, or 0; consumes one injection.
int TakeFault(const char* call);

}  // namespace platform
