#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The removal of the program's own scratch (the staging folder of a first copy given up) on a
// thread of its own, so that the operation that gave it up lets go at once.
namespace platform {

// Queues the removal of the folder tree at a drive path: never through a link, never into
// another mount (one met inside stays with all it holds), never to the trash. False, with
// nothing queued, when the drive is not ready or the path is no folder.
bool RemoveInBackground(const QString& drivePath);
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
