#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class MainWindowLink;

// Taking dropped files and folders into the backup list under the current backup folder.
namespace tb {

// A whole drop: `files` are the dropped items as drive paths in the order of the drop (an empty
// text for an item that has none, which is refused silently); nothing when the dragged data
// held no file list. Refuses the whole drop when the list is full or the current backup folder
// may not take entries; ends the drop when the list fills up on the way.
void DropOperation(MainWindowLink& f, const std::optional<QStringList>& files);

// Takes one dropped path in: every check, the record appended with its row, a name no other
// entry has, its [BackupFile] key written at once and, when the settings ask for it, its first
// backup. A refused path changes nothing.
void GetDropFiles(MainWindowLink& f, const QString& strFileDropped);

// The mirror folder of a source under a backup folder; "" when the source has none.
QString GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir);

// An entry name the settings file can keep as a key: blanks at both ends trimmed, "=" and a
// leading "[" or ";" turned into "_"; "_" for a name that is empty after trimming.
QString StorableEntryName(const QString& name);

// Another entry whose copy would be, hold or lie inside the copy of `path` under the backup
// folder `dir` although it is a different source (another drive, or another backup folder):
// backing up one would overwrite the other's copy. Answers that entry's source.
std::optional<QString> CoincidingCopy(MainWindowLink& f, const QString& path, const QString& dir);

// True when an entry other than `self` has the name, in its record or in its row's name box.
bool EntryNameTaken(MainWindowLink& f, const QString& name, int self);

}  // namespace tb
