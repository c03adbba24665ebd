#pragma once

#include <QString>
#include <QtGlobal>

// Module-level values of the whole program. Main fills the start-up ones once; the others
// start as false or 0 and belong to the windows named beside them. The schedule's values live
// with the schedule (schedule/ScheduleState.h).
namespace tb {

// Start-up values (Main). Folder texts are empty when their lookup failed.
extern QString VersionText;         // "1.0.4"
extern QString VersionDigits;       // "104"
extern QString OwnExeName;          // "tb104.exe"
extern QString ProgramDir;          // always ends in a backslash
extern QString ConfigFile;          // ProgramDir + "TbConfig.ini"
extern QString WindowsFolder;       // GetWindowsDir
extern QString ProgramFilesFolder;  // GetProgramFilesDir
extern QString MyPicturesFolder;    // GetShellFolder("My Pictures")
extern QString PersonalFolder;      // GetShellFolder("Personal")
extern QString DesktopFolder;       // GetShellFolder("DeskTop")

// The fFlags of every shell copy and delete: 80 (recycle bin) or 16 (permanent).
extern qint32 FileOpFlags;
// True while the main window is hidden behind the tray icon.
extern bool InTray;
// True once the start said that nothing of this run will be saved (the settings file could not
// be read or written, and the user went on).
extern bool ConfigWritesRefused;

// Puts every value above back to its state before Main (empty, 0, false).
void ResetGlobals();

}  // namespace tb
