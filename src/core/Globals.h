#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Module-level values of the whole program. Main fills the start-up ones once; the others
// start as false or 0 and belong to the windows named beside them.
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
// The schedule timer's enabled state while a dialog is open.
extern bool SavedTimerEnabled;

// The schedule as read and repaired at start ([Schedule]); the schedule dialog writes the file
// and leaves these alone, so a new schedule takes effect at the next start.
extern qint16 ScheduleAction;       // a ScheduleActionCode
extern qint16 ScheduleKind;         // a ScheduleKindCode
extern qint16 ScheduleWeekday;      // 1 = Sunday to 7 = Saturday
extern qint16 ScheduleMonthDay;     // 1 to 31; beyond a month's length, its last day
extern QTime ScheduleTimeOfDay;     // never midnight once repaired
extern QDateTime ScheduleOnceDate;  // the once-only moment
extern QString ScheduleActionText;  // Action as read, "0" when it was no number
extern QString ScheduleKindText;    // ScheduleOption as read, "0" when it was no number
// True once the start said that nothing of this run will be saved (the settings file could not
// be read or written, and the user went on).
extern bool ConfigWritesRefused;

// Puts every value above back to its state before Main (empty, 0, false).
void ResetGlobals();

}  // namespace tb
