#include "core/Globals.h"

#include "platform/Profile.h"

namespace tb {

QString VersionText;
QString VersionDigits;
QString OwnExeName;
QString ProgramDir;
QString ConfigFile;
QString WindowsFolder;
QString ProgramFilesFolder;
QString MyPicturesFolder;
QString PersonalFolder;
QString DesktopFolder;

qint32 FileOpFlags = 0;
bool InTray = false;
bool SavedTimerEnabled = false;
bool ConfigWritesRefused = false;

qint16 ScheduleAction = 0;
qint16 ScheduleKind = 0;
qint16 ScheduleWeekday = 0;
qint16 ScheduleMonthDay = 0;
QTime ScheduleTimeOfDay;
QDateTime ScheduleOnceDate;
QString ScheduleActionText;
QString ScheduleKindText;

void ResetGlobals() {
    VersionText.clear();
    VersionDigits.clear();
    OwnExeName.clear();
    ProgramDir.clear();
    ConfigFile.clear();
    WindowsFolder.clear();
    ProgramFilesFolder.clear();
    MyPicturesFolder.clear();
    PersonalFolder.clear();
    DesktopFolder.clear();
    FileOpFlags = 0;
    InTray = false;
    SavedTimerEnabled = false;
    ScheduleAction = 0;
    ScheduleKind = 0;
    ScheduleWeekday = 0;
    ScheduleMonthDay = 0;
    ScheduleTimeOfDay = QTime();
    ScheduleOnceDate = QDateTime();
    ScheduleActionText.clear();
    ScheduleKindText.clear();
    ConfigWritesRefused = false;
    platform::RefuseProfileWrites({});
}

}  // namespace tb
