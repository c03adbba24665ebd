#pragma once

#include <QString>

#include "core/EntryPath.h"

class MainWindowLink;

// Making and renewing the one copy of an entry: a file copied into its mirror folder when it
// needs it, a folder synchronised with its copy, and the entry's record rewritten.
//
// A backup that fails or is cancelled never costs the last good copy: files are replaced
// through a temporary name, only what this attempt made is removed, and the record keeps its
// copy path and date (the schedule mark is dropped, so that the entry leaves the scheduled
// selection until it is marked again). Nothing is written unless the record's mirror folder is
// the one its source and backup folder give.
namespace tb {

// Backs up entry intIndex from the six fields of its record (strFinalBackupPath is not used:
// the copy path is worked out anew). Called for a source on a fixed disk or a CD-ROM whose
// mirror folder exists. Does not redraw the row.
void Backup(MainWindowLink& f, int intIndex, const QString& strFileName,
            const EntryPath& strSourcePath, const EntryPath& strBackupDir,
            const EntryPath& strFinalBackupDir, const EntryPath& strFinalBackupPath,
            const QString& strBackupdate);

// The folder half of Backup for a folder on a fixed disk: the first copy whole, later ones
// file by file; the record rewritten by the outcome (an error, or a file that could not be
// brought up to date, leaves it as it was).
void BackupFolder(MainWindowLink& f, int intIndex, const QString& strFileName,
                  const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                  const EntryPath& strFinalBackupDir, const EntryPath& strFinalBackupPath,
                  const QString& strBackupdate);

// Backup behind the silent guards of the mass backups: the row shows this entry, the backup
// folder and the source's drive are accepted, the source exists and its mirror folder can be
// made. Shows no message of its own but the file-error box and the checks' own.
void CheckandBackup(MainWindowLink& f, int intIndex, const QString& strFileName,
                    const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                    const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath,
                    const QString& strBackupdate);

// Backs up every entry without asking, each row brought into view and redrawn in turn; the
// BACKUP sound when sounds are on; the last entry selected.
void BackupAll(MainWindowLink& f);

// The Backup button of row Index.
void cmdBackup_Click(MainWindowLink& f, int Index);

}  // namespace tb
