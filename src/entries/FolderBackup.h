#pragma once

#include <QString>
#include <vector>

#include "core/EntryPath.h"
#include "entries/InTheFolder.h"
#include "entries/Staging.h"
#include "platform/DrivePath.h"

// The file-system half of backing up a folder entry on a fixed disk: the first copy whole
// through the shell, every later one file by file with the walker.
namespace tb {

// What became of a folder backup, and so what the entry's record becomes.
enum class FolderBackupOutcome {
    // Nothing was copied, or the first copy failed or was cancelled: fields 1-4 "*?", without
    // the schedule mark.
    Failed,
    // Done, but no copy is there afterwards on a drive that is ready: fields 1-4 "*?", the
    // mark kept.
    DoneCopyMissing,
    // Done and the copy exists: fields 1-4 "*" copy path "?" the date, the mark kept.
    DoneCopyExists,
    // A first copy with items that failed: what was copied is the copy, recorded without a
    // date (fields 1-4 "*" copy path "?"), the mark as it was, so that it is told as needing a
    // backup and every operation on the entry reaches it.
    CopyIncomplete,
    // A run-time error, files that could not be brought up to date, a walk the user stopped,
    // or a copy's drive found not ready and not given back (Cancel in the file-error box): the
    // record stays as it was (copy path, date and mark).
    ErrorLeaveRecord,
};

// Backs up the folder strSourcePath into its copy strFinalBackupPath in the mirror folder
// strFinalBackupDir under strBackupDir. Nothing is written unless the mirror folder and the copy
// path are the ones the source and the backup folder give (MirrorPathsAgree); the writes then go
// to the paths computed from those two, as the walker's do. A first copy is made whole under a
// temporary name in the mirror folder and renamed into place when complete, so that a failed or
// cancelled one removes only what it made itself; items it cannot read or write are counted
// and left out, while a full disk, a drive gone, a failed flush and Cancel keep nothing. Never
// raises. `walked`, when given, receives the walker's job (counts and failures).
FolderBackupOutcome BackupFolderFiles(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                                      const EntryPath& strFinalBackupDir,
                                      const EntryPath& strFinalBackupPath,
                                      FolderJob* walked = nullptr);

}  // namespace tb
