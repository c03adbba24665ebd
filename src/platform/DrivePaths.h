#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Inside the platform layer: drive paths resolved to host paths without the readiness check,
// so that calls which only read can check readiness when something fails instead of on every
// call (the per-file path of a walk).
namespace platform::detail {

struct DriveState;

struct HostPath {
    QByteArray host;  // encoded host path
    DriveState* drive = nullptr;
    int kind = 0;
    bool root = false;  // the drive root itself
    // The path lies in another letter's root: it is not there. `hiddenLeaf` when it is that
    // root itself, so that only the last level is missing.
    bool hidden = false;
    bool hiddenLeaf = false;
};

// Throws RuntimeError 52 for a name Windows cannot hold (wildcards in the last level pass
// when allowed), 76 for an unmapped drive or a text that is no drive path.
HostPath Resolve(const QString& drivePath, bool allowWildcards = false);

// Throws RuntimeError 71 unless the drive's folder is there and is the mount it recorded.
void RequireReady(const HostPath& path);
bool CheckReady(const HostPath& path);
// After a successful lstat of an item of the drive: answers at once when the item lies on the
// file system the drive was last found ready on, else checks readiness (throws 71).
void ConfirmReadable(const HostPath& path, dev_t itemDevice);

// The number of the drive operation that runs (DriveOperation), 0 when none does.
quint64 DriveOperationNumber();

// Listings leave out the names in a folder that are other letters' roots. HoldsOtherRoot
// answers whether the folder `folder` (the host path of a resolved folder) holds any, so
// that IsOtherRoot need be asked only then.
bool HoldsOtherRoot(const HostPath& folder);
bool IsOtherRoot(const HostPath& folder, const char* name);

// True when the host name (bytes of one level) could be held by a Windows path and is valid
// UTF-8.
bool IsWindowsHostName(const char* name, size_t length);

}  // namespace platform::detail
