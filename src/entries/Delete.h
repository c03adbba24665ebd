#pragma once

#include <QString>

#include "core/EntryPath.h"

class MainWindowLink;

// Deleting copies and removing entries. A copy is deleted through the shell (to the recycle bin
// or for good, as the settings pane chose), the mirror folders it leaves empty are removed from
// the mirror folder upward, and the entry's record forgets the copy. Only a copy that lies where
// the record's source and backup folder say is ever deleted; removing an entry whose record
// names another place removes the entry and touches no file.
namespace tb {

// Deletes the copy of entry intIndex (the first five fields of its record) without asking and
// marks a fixed-disk source file as changed. When the shell cannot delete the copy nothing has
// changed; once the copy is gone the record no longer names it (its mark kept). Does not redraw
// the row.
void Delete(MainWindowLink& f, int intIndex, const QString& strFileName,
            const EntryPath& strSourcePath, const EntryPath& strBackupDir,
            const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath);

// Removes the folder when it is empty at that moment; true only when it was removed. Never
// raises.
bool DeleteBackupDir(const QString& strFinalBackupDir);

// Delete all, one entry: Delete, then the row redrawn and brought into view.
void CheckandDelete(MainWindowLink& f, int intIndex, const QString& strFileNameL,
                    const EntryPath& strSourcePathL, const EntryPath& strBackupDirL,
                    const EntryPath& strFinalBackupDirL, const EntryPath& strBackupPathL);

// Deletes every copy after one question; every entry stays. The DELETE sound when sounds are
// on; the first entry selected.
void DeleteAll(MainWindowLink& f);

// The Delete button of row Index: asks, checks the copy's drive, deletes.
void cmdDelete_Click(MainWindowLink& f, int Index);

// Removes the selected entry with its copy, after a question.
void cmdRemoveOne_Click(MainWindowLink& f);
// Removes every entry with its copy, after a question; the DELETE sound when sounds are on.
void cmdRemoveAll_Click(MainWindowLink& f);

}  // namespace tb
