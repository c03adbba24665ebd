#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "platform/Files.h"

// The folder-tree walker: counts, tidies after a whole copy, synchronises a folder with its
// mirror file by file, and copies a folder's copy back under the source's drive.
namespace tb {

enum WalkMode : qint16 {
    WalkCount = 0,
    WalkAfterCopy = 1,
    WalkSync = 2,
    WalkRestore = 3,
};

struct FolderJob {
    qint16 Mode = WalkCount;
    QString SourcePath;
    QString CurrentDir;
    QString BackupDir;
    qint32 FileCount = 0;
    qint32 FolderCount = 0;
    double TotalBytes = 0;
    // Files that should have been copied but were not (copy or folder creation failed, a
    // name a drive path cannot hold, a link to nothing); the first of them and its error.
    qint32 FailedCount = 0;
    QString FirstFailedPath;
    int FirstFailedError = 0;
    // The walk was stopped: a drive was not ready and the user answered Cancel (the user has
    // been told).
    bool Aborted = false;
};

// Tests: called on the walking thread before each folder is treated.
void SetWalkFolderHook(std::function<void(const QString& folder)> hook);

// Walks the tree below job.CurrentDir, treating every file by job.Mode. Lets run-time errors
// pass to the caller.
void WalkFolderTree(FolderJob& job);
// Treats the files directly inside job.CurrentDir.
void ProcessFolderFiles(FolderJob& job);
// Looks the target up; comparison = CompareLastWrite(source, target) when it exists. Answers
// whether the target was found.
bool CompareWithTarget(const QString& target, const platform::FindData& source, qint32& comparison);
// 1 source newer, 0 equal, -1 source older.
qint32 CompareLastWrite(const platform::FindData& source, const platform::FindData& target);

}  // namespace tb
