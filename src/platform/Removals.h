#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// The removal of the program's own scratch (the staging folder of a first copy given up) on a
// thread of its own, so that the operation that gave it up lets go at once.
namespace platform {

// Which folder of the program's own stands at a path, taken once it was made, so that a later
// removal takes that folder and no other. Where the file system keeps its inode numbers, a
// folder found there later is that one only with the same inode (and the same device while the
// file system is mounted from the same one: a stick plugged in again may come back under
// another). FAT, exFAT and file systems in user space number their items anew at each mount or
// look-up: there the folder's exact name, random and recorded before the folder existed, is
// what tells it.
struct OwnFolder {
    quint64 device = 0;
    quint64 inode = 0;
    bool inodeKept = false;
};

// The folder at a drive path, not through a link; nothing when there is none or the drive is
// not ready.
std::optional<OwnFolder> OwnFolderAt(const QString& drivePath);

// Queues the removal of the folder tree at a drive path: never through a link, never into
// another mount (one met inside stays with all it holds), never to the trash. False, with
// nothing queued, when the drive is not ready or the path is no folder. With `own`, only the
// folder it tells goes: another one at that path is left as it is, and the answer is false.
bool RemoveInBackground(const QString& drivePath, const OwnFolder* own = nullptr);
// True while the folder at the drive path is queued or being removed.
bool BeingRemovedInBackground(const QString& drivePath);
// Waits up to `ms` until nothing is queued or being removed; true when so.
bool WaitForBackgroundRemovals(int ms);
// Stops the removals at their next item and ends their thread; what is left stays where it is.
// The program's end calls it. A later RemoveInBackground starts again.
void StopBackgroundRemovals();

// Tests: called on the removal's thread before each item, with its host name.
void SetBackgroundRemovalHook(std::function<void(const QByteArray& name)> hook);

}  // namespace platform
