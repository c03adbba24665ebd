#pragma once

#include <QString>

class MainWindowLink;
class QComboBox;
namespace tb {
class ConfigSave;
}

// The list of backup folders: the sorted combo cboBackupDirList of the main window and its
// section [BackupDir] ("Dir" + index = folder, in combo order).
namespace tb {

// The sorted combo: `text` goes to its place in ascending order without regard to case, after
// the items equal to it. The selection stays on the item it was on (none stays none) and no
// event is raised. Answers the new item's index.
int AddSortedItem(QComboBox* combo, const QString& text);
// The first item equal to `text` after conversion to upper case; -1 when none is.
int FindFolderItem(const QComboBox* combo, const QString& text);

// Load phase: every value of [BackupDir], whatever its key, into the combo; nothing selected,
// nothing written.
void LoadBackupDirSection(MainWindowLink& f);
// [BackupDir] rewritten whole from the combo (items of more than 2 characters, keyed by index),
// at once or as part of a larger save.
void WriteBackupDirSection(MainWindowLink& f);
void WriteBackupDirSection(MainWindowLink& f, ConfigSave& save);

// The folder as the list spells it when the list holds it in another case (a drive path of
// the same folder), else the folder as given.
QString ListedSpelling(MainWindowLink& f, const QString& folder);
// Selects the folder, first adding it and rewriting [BackupDir] when it is not listed; a text
// of fewer than 3 characters that is not listed changes nothing.
void AddBackupDirToList(MainWindowLink& f, const QString& strBackupDir);
// True when the path is an existing folder that the list holds; it is then selected (and
// shown in the file manager when chkTargetDir is ticked).
bool BackupDirExists(MainWindowLink& f, const QString& strKeyinPath);
// Selects an entry's backup folder: the first listed item equal to it, or none. When none is
// and `addWhenMissing`, an existing folder is added (without writing [BackupDir]) and selected.
void SelectEntryBackupDir(MainWindowLink& f, const QString& strBackupDir, bool addWhenMissing);

// Events.
void cboBackupDirList_Click(MainWindowLink& f);
void cmdBackupDir_Click(MainWindowLink& f);

}  // namespace tb
