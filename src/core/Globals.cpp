/*
 * Defines the program-wide values that Globals.h declares and puts them back to their state before
 * Main, for a fresh start of the program's state.
 */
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

// 0 is neither the recycle value 80 nor the permanent value 16 until Main assigns one.
qint32 FileOpFlags = 0;
bool InTray = false;
bool ConfigWritesRefused = false;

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
    ConfigWritesRefused = false;
    // Goes beyond this module's values: the platform profile layer's write refusal is reset as
    // well.
    platform::RefuseProfileWrites({});
}

}  // namespace tb
