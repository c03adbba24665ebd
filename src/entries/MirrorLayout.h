#pragma once

#include "core/EntryPath.h"

// Where, under its backup folder, the copy of a source lies: the backup folder, a backslash,
// and the source's path without its drive ("C:\Data\Docs" under "D:\Backup" is
// "D:\Backup\Data\Docs"). The paths stored in a record are never trusted for writes: backup,
// restore and delete recompute them here first, from the paths the entry parsed once.
namespace tb {

// The mirror folder of a source: the mirror of its parent folder; the backup folder itself (as
// spelled) when the parent is the drive root. Empty when the source is no drive path below a
// drive root.
EntryPath MirrorFolderOf(const EntryPath& strSourcePath, const EntryPath& strBackupDir);

// The copy path of a source: its mirror folder, a backslash unless it already ends in one,
// and the source's name. Empty when the source is no drive path below a drive root.
EntryPath MirrorCopyPathOf(const EntryPath& strSourcePath, const EntryPath& strBackupDir);

// True when `path` lies strictly below `folder` ("D:\Backup2\x" is not below "D:\Backup"),
// compared without regard to case. Neither may hold "." or ".." levels, empty levels or
// wildcards.
bool LiesStrictlyBelow(const EntryPath& path, const EntryPath& folder);

// True when two entries are the same: the same source under the same backup folder, as drive
// paths (texts that are no drive paths spelled the same without regard to case).
bool SameEntry(const EntryPath& sourceA, const EntryPath& dirA, const EntryPath& sourceB,
               const EntryPath& dirB);

// True when the copies of two entries coincide or one holds the other.
bool CopiesOverlap(const EntryPath& copyA, const EntryPath& copyB);

// True when the stored mirror folder and copy path are the ones the source and the backup
// folder give (spelled the same without regard to case) and the copy lies strictly below the
// backup folder. Pass an empty strFinalBackupPath to check the mirror folder alone.
bool MirrorPathsAgree(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                      const EntryPath& strFinalBackupDir, const EntryPath& strFinalBackupPath);

// The copy that a restore may read back over the source and a delete may remove: the copy path
// as the source and the backup folder give it, when the stored mirror folder and copy path
// agree with it (MirrorPathsAgree) and it is neither the source nor a folder that holds the
// source. Empty when the record does not name its own copy: nothing may then be touched.
EntryPath TrustedCopyPath(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                          const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath);

}  // namespace tb
