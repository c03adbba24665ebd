#pragma once

#include <QString>
#include <optional>

#include "platform/DrivePath.h"

class MainWindowLink;
class QLineEdit;
class QWidget;

// Typing a backup folder: the key-in pane over the settings pane, the rules of a typed path,
// the drive rules of a new backup folder and its creation level by level.
namespace tb {

// The controls of the key-in pane, and the settings pane whose place it takes.
struct KeyinPane {
    QWidget* fraBackupDir = nullptr;
    QWidget* fraSettings = nullptr;
    QLineEdit* txtBackupDirPath = nullptr;
    QWidget* apply = nullptr;  // cmdKeyinPath(0)
};

// The pane's buttons: opening it, Apply (0), Cancel (1) and Close (2), and Enter in the box.
void cmdKeyinBackupDir_Click(const KeyinPane& k);
void cmdKeyinPath_Click(MainWindowLink& f, const KeyinPane& k, int Index);
void txtBackupDirPath_Enter(const KeyinPane& k);
// The path box gets the focus with its text selected, when it is shown.
void TextBoxFocus(const KeyinPane& k);

// The typed path `p` in its accepted form (letter, ":", "\", levels stripped of blanks; a
// removable drive's bare root), or "" after the refusal's message.
QString ValidKeyinPath(const QString& p);
// True when the drive ("D:") is one of the machine's drives.
bool DriverExists(const QString& DriveName);
// True when the text may not be a folder name (its message shown).
bool InvalidDirChar(const QString& strFileName);

// Without a message: the folder when its text has the accepted typed form as it stands (a
// trailing backslash aside), normalised; nothing for any other text.
std::optional<platform::DrivePath> AcceptedFolderForm(const QString& text);

// Applies the drive rules to an accepted path, creates the folder and lists it.
void CreateBackupDir(MainWindowLink& f, const KeyinPane& k, const QString& strKeyinPath);
// Creates every missing level of `path`; true when the folder exists at the end.
bool MakeBackupDir(const QString& path);
// True for the Windows folder and every folder below it, the Desktop folder itself excepted.
bool WindowsDir(const QString& strFolder);

}  // namespace tb
