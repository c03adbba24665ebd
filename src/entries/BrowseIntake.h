#pragma once

#include <QString>

class MainWindowLink;

// The browse dialog, in its two modes, and taking a browsed file or folder into the backup list
// under the current backup folder.
namespace tb {

// The dialog's flags: exactly BIF_VALIDATE is the backup-folder mode (folders only); any other
// value, in practice BIF_BROWSEINCLUDEFILES, the source mode (files and folders).
constexpr int BIF_VALIDATE = 0x20;
constexpr int BIF_BROWSEINCLUDEFILES = 0x4000;

// Shows the browse dialog over the whole tree (f.BrowseRoot 0: from the desktop down) and
// answers the drive path picked, or "" when the user cancelled, the pick has no path, or a rule
// of the mode refused it with its own message. f.BrowsedDisplayName is "" from the start and
// the dialog's name of the pick once a path is answered.
QString BrowseForPath(MainWindowLink& f, int flags, const QString& title);

// The toolbar's first button: one file or folder picked in the dialog becomes a new entry, with
// the checks and the naming of the drop intake, its [BackupFile] key written at once and, when
// the settings ask for it, its first backup; it is then selected and its row focused.
void BrowseIntake(MainWindowLink& f);

}  // namespace tb
