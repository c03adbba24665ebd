#pragma once

#include <QString>

// Look-ups of the system folders that start-up keeps in its globals. Each answers the drive
// path the platform gives (as a rule without a trailing backslash), or "" when it fails.
namespace tb {

QString GetWindowsDir();
// ProgramFilesDir under the machine's Software\Microsoft\Windows\CurrentVersion.
QString GetProgramFilesDir();
// One value ("My Pictures", "Personal", "DeskTop") of the user's Shell Folders key.
QString GetShellFolder(const QString& valueName);

}  // namespace tb
