#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/EntryPath.h"

class MainWindowLink;

// Taking dropped files and folders into the backup list under the current backup folder.
namespace tb {

// A whole drop: `files` are the dropped items as drive paths in the order of the drop (an empty
// text for an item that has none, which is refused silently); nothing when the dragged data
// held no file list. Refuses the whole drop when the list is full or the current backup folder
// may not take entries; ends the drop when the list fills up on the way.
void DropOperation(MainWindowLink& f, const std::optional<QStringList>& files);

// Takes one dropped path in: the drop's own checks, then the steps every intake shares
// (AcceptEntry), and the new row painted from its record. A refused path changes nothing.
void GetDropFiles(MainWindowLink& f, const QString& strFileDropped);

// The mirror folder of a source under a backup folder; empty when the source has none.
EntryPath GetFinalBackupDir(const EntryPath& strSourcePath, const EntryPath& strBackupDir);

}  // namespace tb
