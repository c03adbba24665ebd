#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The registry keys the program uses, on their Linux homes: the Run value as an XDG autostart
// entry, the shell folders from the XDG user folders, ProgramFilesDir as /opt.
namespace platform {

using HKEY = quintptr;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;

constexpr quint32 REG_SZ = 1;

// Known keys (compared without regard to case):
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Run                       value "Tobrevin"
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders    "DeskTop" ...
//   HKLM\Software\Microsoft\Windows\CurrentVersion                           "ProgramFilesDir"
long RegOpenKeyA(HKEY root, const QString& subKey, HKEY* result);
long RegCreateKeyA(HKEY root, const QString& subKey, HKEY* result);
// Without a buffer (data == nullptr) answers the length in bytes, the terminating NUL
// included; with one, fills it (ANSI text with its NUL) up to *length bytes: `data` becomes a
// buffer of *length bytes, the text, then NULs, and *length the text's bytes plus 1. A buffer
// that is too short answers ERROR_MORE_DATA with *length set to the length needed.
// The Run value reads as the drive path of the autostart entry's program (".exe" added); an
// entry whose program is no drive path reads as its raw Exec text, one without Exec as missing.
long RegQueryValueExA(HKEY key, const QString& valueName, quint32* type, QByteArray* data,
                      quint32* length);
long RegSetValueExA(HKEY key, const QString& valueName, quint32 type, const QByteArray& data);
long RegDeleteValueA(HKEY key, const QString& valueName);
long RegCloseKey(HKEY key);

// GetWindowsDirectoryA: the drive path of /usr. Answers its length, 0 on failure; when `size`
// cannot hold it and its NUL, the size needed (buffer untouched).
quint32 GetWindowsDirectoryA(QString* buffer, quint32 size);

// The autostart entry's file ($XDG_CONFIG_HOME/autostart/Tobrevin.desktop).
QString AutostartFilePath();

}  // namespace platform
