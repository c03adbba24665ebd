#pragma once

#include <QString>

// Where, under its backup folder, the copy of a source lies: the backup folder, a backslash,
// and the source's path without its drive ("C:\Data\Docs" under "D:\Backup" is
// "D:\Backup\Data\Docs"). The paths stored in a record are never trusted for writes: backup,
// restore and delete recompute them here first.
namespace tb {

// The mirror folder of a source: the mirror of its parent folder; the backup folder itself
// when the parent is the drive root. "" when the source is no drive path below a drive root.
QString MirrorFolderOf(const QString& strSourcePath, const QString& strBackupDir);

// The copy path of a source: its mirror folder, a backslash unless it already ends in one,
// and the source's name. "" when the source is no drive path below a drive root.
QString MirrorCopyPathOf(const QString& strSourcePath, const QString& strBackupDir);

// True when `path` lies strictly below `folder` ("D:\Backup2\x" is not below "D:\Backup"),
// compared without regard to case. Neither may hold "." or ".." levels, empty levels or
// wildcards.
bool LiesStrictlyBelow(const QString& path, const QString& folder);

// True when two entries are the same: the same source under the same backup folder, as drive
// paths (texts that are no drive paths by their upper-case texts).
bool SameEntry(const QString& sourceA, const QString& dirA, const QString& sourceB,
               const QString& dirB);

// True when the copies of two entries coincide or one holds the other.
bool CopiesOverlap(const QString& copyA, const QString& copyB);

// True when the stored mirror folder and copy path are the ones the source and the backup
// folder give (without regard to case) and the copy lies strictly below the backup folder.
// Pass an empty strFinalBackupPath to check the mirror folder alone.
bool MirrorPathsAgree(const QString& strSourcePath, const QString& strBackupDir,
                      const QString& strFinalBackupDir, const QString& strFinalBackupPath);

// The copy that a restore may read back over the source and a delete may remove: the copy path
// as the source and the backup folder give it, when the stored mirror folder and copy path
// agree with it (MirrorPathsAgree) and it is neither the source nor a folder that holds the
// source. "" when the record does not name its own copy: nothing may then be touched.
QString TrustedCopyPath(const QString& strSourcePath, const QString& strBackupDir,
                        const QString& strFinalBackupDir, const QString& strBackupPath);

}  // namespace tb
