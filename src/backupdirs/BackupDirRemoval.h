#pragma once

#include <QString>

#include "core/EntryPath.h"

class MainWindowLink;
class QWidget;

// Removing the selected backup folder from the list with every entry that uses it, and, in the
// delete-folder mode, deleting it from the disk. The Windows folder and the user's special
// folders are never deleted: only the program's own copies inside them go.
namespace tb {

// The delete button, in the delete-folder mode or the list-only mode. The folder is the one
// selected when the button is pressed. `button` gets the focus back after a file error.
void cmdDeleteBackupdir_Click(MainWindowLink& f, bool deleteFolder, QWidget* button);

// True when the folder is, or holds, the Desktop, Personal, My Pictures, Program Files or
// Windows folder, or the program folder; also for a text that is no drive path.
bool SpecialFolder(const QString& strFolder);

// For a Windows or special folder: deletes each of its entries' own copies (with the mirror
// folders that this leaves empty, below the backup folder), drops the entries and takes the
// folder out of the list; [BackupDir] waits for the next save.
void DeleteInsideSpecialFolder(MainWindowLink& f, const QString& strBackupDir,
                               QWidget* button = nullptr);

// True when the entry's backup folder is the folder: equal texts without regard to case, or
// the same drive path.
bool SameBackupDir(const EntryPath& entryDir, const EntryPath& folder);

}  // namespace tb
