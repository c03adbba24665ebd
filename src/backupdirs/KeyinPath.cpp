/*
 * Handles typing a backup folder in the key-in pane, which takes the settings pane's place while
 * it is open. Apply trims the typed text and checks it with ValidKeyinPath, refusing it if the
 * list already holds it. It then hands the text to CreateBackupDir, which applies the drive rules,
 * refuses the Windows folder and the recycle folder, builds the missing levels with MakeBackupDir
 * and lists the folder. ValidKeyinPath rebuilds the path level by level and shows a message for
 * each refusal. AcceptedFolderForm makes the same kind of check without any message, for callers
 * that only test a text.
 */
#include "backupdirs/KeyinPath.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "backupdirs/BackupDirList.h"
#include "backupdirs/FileManager.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryMessages.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::kCrLf;
using entries::Say;
using platform::DrivePath;
using platform::vbCritical;
using platform::vbExclamation;
using platform::vbOK;
using platform::vbOKCancel;
using platform::vbQuestion;

namespace {

// The characters a folder name may not hold, in the order the message lists them.
const QString kInvalidChars = QStringLiteral("/:*?\"<>|");

void Pointer(MainWindowLink& f, int pointer) {
    f.SetPointer(pointer);
}

// "." and ".." would name the folder itself or its parent, and dots alone are no name.
bool OnlyDots(const QString& level) {
    // Example: "..." gives true and ".a" gives false. An empty level gives false, so callers
    // handle empty levels on their own.
    for (QChar c : level) {
        if (c != u'.') {
            return false;
        }
    }
    return !level.isEmpty();
}

// Positions of the backslashes from the second character on.
std::vector<qsizetype> Backslashes(const QString& p) {
    std::vector<qsizetype> at;
    // Starting at 1 skips the drive letter. For "D:\a\b" the result is {2, 4}.
    for (qsizetype i = 1; i < p.size(); ++i) {
        if (p[i] == u'\\') {
            at.push_back(i);
        }
    }
    return at;
}

// The level after backslash k, up to the next one or the end.
QString LevelAfter(const QString& p, const std::vector<qsizetype>& at, size_t k) {
    // With "D:\a\b" and {2, 4}, k = 0 gives "a" and k = 1 gives "b". A trailing backslash makes
    // the last level empty.
    const qsizetype begin = at[k] + 1;
    const qsizetype end = k + 1 < at.size() ? at[k + 1] : p.size();
    return p.mid(begin, end - begin);
}

void ShowWhenTicked(MainWindowLink& f, const QString& folder) {
    if (f.Settings().showNewBackupDir) {
        ShowInFileManager(folder);
    }
}

// A folder that could not be made: the box, then the path box for a correction.
void CannotCreate(const KeyinPane& k) {
    Say({MsgCannotMakeBackupDir, kCrLf, MsgRenameOrChooseAnother}, vbCritical);
    TextBoxFocus(k);
}

}  // namespace

void cmdKeyinBackupDir_Click(const KeyinPane& k) {
    k.fraBackupDir->show();
    k.fraSettings->hide();
    k.txtBackupDirPath->clear();
    k.txtBackupDirPath->setFocus(Qt::OtherFocusReason);
}

void txtBackupDirPath_Enter(const KeyinPane& k) {
    // The same move as a Tab from the box: on to Apply, whose Enter then applies.
    k.apply->setFocus(Qt::TabFocusReason);
}

void TextBoxFocus(const KeyinPane& k) {
    QLineEdit* box = k.txtBackupDirPath;
    if (box->isVisible()) {
        // At most the first 255 characters are selected. The cast is safe because the value never
        // exceeds 255.
        box->setSelection(0, static_cast<int>(qMin<qsizetype>(255, box->text().size())));
        box->setFocus(Qt::OtherFocusReason);
    }
}

void cmdKeyinPath_Click(MainWindowLink& f, const KeyinPane& k, int Index) {
    switch (Index) {
        case 0:
            try {
                Pointer(f, platform::vbHourglass);
                QString p = k.txtBackupDirPath->text();
                // The size test keeps the backslash of a bare root: "D:\" stays as it is, while
                // "D:\a\" becomes "D:\a".
                if (p.size() > 3 && p.endsWith(u'\\')) {
                    p.chop(1);
                }
                p = TrimBlanks(p);
                const QString q = ValidKeyinPath(p);
                // ValidKeyinPath answers "" after showing its own message. The shortest form it
                // accepts is a root such as "D:\", 3 characters long.
                if (q.size() < 3) {
                    TextBoxFocus(k);
                    Pointer(f, platform::vbDefault);
                    return;
                }
                // The box now shows the normalised form, so any correction the user makes starts
                // from it.
                k.txtBackupDirPath->setText(q);
                // When the folder is listed, BackupDirExists has already selected it, and only the
                // message remains to show.
                if (BackupDirExists(f, q)) {
                    TextBoxFocus(k);
                    Pointer(f, platform::vbDefault);
                    Say({MsgBackupDirExists}, vbExclamation);
                    return;
                }
                CreateBackupDir(f, k, q);
                Pointer(f, platform::vbDefault);
            } catch (const platform::RuntimeError&) {
                Pointer(f, platform::vbDefault);
            }
            return;
        case 1:
            k.txtBackupDirPath->clear();
            TextBoxFocus(k);
            return;
        case 2:
            k.fraBackupDir->hide();
            k.fraSettings->show();
            return;
        default:
            return;
    }
}

QString ValidKeyinPath(const QString& p) {
    auto refuse = [](MessageId id = MsgEnterValidPath, int style = vbCritical) {
        Say({id}, style);
        return QString();
    };
    try {
        // The letter itself is not tested here; DriverExists compares the first two characters
        // against the machine's drive roots.
        if (p.mid(1, 1) != u":" || p.mid(2, 1) != u"\\" || !DriverExists(p.left(2))) {
            return refuse();
        }
        // InvalidDirChar shows its own message, so this returns "" directly rather than through
        // refuse, which would show a second box.
        if (p.size() > 3 && InvalidDirChar(p.mid(3))) {
            return {};
        }
        const std::vector<qsizetype> at = Backslashes(p);
        // Neighbouring backslashes, as in "D:\a\\b", would make an empty level in the middle of
        // the path.
        for (size_t k = 0; k + 1 < at.size(); ++k) {
            if (at[k + 1] == at[k] + 1) {
                return refuse();
            }
        }
        // The result starts from the root "D:\". Each trimmed level is appended, with a backslash
        // after every level but the last.
        QString result = p.left(3);
        for (size_t k = 0; k < at.size(); ++k) {
            const QString level = TrimBlanks(LevelAfter(p, at, k));
            const bool last = k + 1 == at.size();
            if (!level.isEmpty()) {
                if (OnlyDots(level)) {
                    return refuse();
                }
                result += last ? level : level + u'\\';
                continue;
            }
            // An empty level is allowed only for the bare root "D:\", where the only backslash is
            // at 2 and nothing follows it. "D:\a\" is refused here.
            if (!last || p.size() != 3) {
                return refuse();
            }
            // A bare root: the drive-kind table says whose may hold backup folders.
            const DriveRule& rule = DriveRuleOf(DriveUse::TypedRoot, p.left(3));
            if (rule.then != DriveThen::Accept) {
                return refuse(rule.refusal.text, rule.refusal.icon);
            }
        }
        // Whatever passed is a plain drive path; anything else is refused all the same.
        if (!DrivePath::ParseFolder(result)) {
            return refuse();
        }
        return result;
    } catch (const platform::RuntimeError&) {
        Say({MsgEnterValidPath}, vbCritical);
        return {};
    }
}

bool DriverExists(const QString& DriveName) {
    try {
        if (DriveName.size() != 2) {
            return false;
        }
        // The whole list of roots, however many drives there are.
        for (const QString& root : platform::DriveMap::LogicalDrives()) {
            // "D:" gets a backslash added so that it compares with a root text such as "D:\".
            if (platform::SameDrivePath(root, DriveName + u'\\')) {
                return true;
            }
        }
        return false;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

bool InvalidDirChar(const QString& s) {
    try {
        if (s.isEmpty()) {
            Say({MsgEmptyName}, vbCritical);
            return true;
        }
        for (QChar c : s) {
            if (kInvalidChars.contains(c)) {
                // The message lists the forbidden characters with one space between each pair.
                QString shown;
                for (QChar bad : kInvalidChars) {
                    shown += shown.isEmpty() ? QString(bad) : QStringLiteral(" ") + bad;
                }
                Say({MsgNameCharsNotAllowed, kCrLf, shown}, vbCritical);
                return true;
            }
        }
        return false;
    } catch (const platform::RuntimeError&) {
        Quiet([] { Say({MsgRenamePlease}, vbExclamation); });
        return true;
    }
}

std::optional<DrivePath> AcceptedFolderForm(const QString& text) {
    QString p = text;
    if (p.size() > 3 && p.endsWith(u'\\')) {
        p.chop(1);
    }
    std::optional<DrivePath> path = DrivePath::ParseFolder(p);
    // Parsing must give back exactly the same text; a text whose parsed form differs is refused.
    if (!path || path->Text() != p) {
        return std::nullopt;
    }
    const QString rest = path->Rest();
    for (QChar c : rest) {
        if (kInvalidChars.contains(c)) {
            return std::nullopt;
        }
    }
    for (const QString& level : rest.split(u'\\', Qt::SkipEmptyParts)) {
        // A level padded with blanks, or made only of dots, is refused rather than silently
        // trimmed.
        if (TrimBlanks(level) != level || OnlyDots(level)) {
            return std::nullopt;
        }
    }
    return path;
}

void CreateBackupDir(MainWindowLink& f, const KeyinPane& k, const QString& strKeyinPath) {
    // A listed folder that has gone is made again as the list names it.
    QString p = ListedSpelling(f, strKeyinPath);
    try {
        const DriveRule& rule = DriveRuleOf(DriveUse::TypedBackupDir, p);
        bool cancelled = false;
        // ApplyDriveRule may ask the user a question. `cancelled` tells a Cancel apart from a
        // refusal, so that only a refusal moves the focus back to the box.
        if (!ApplyDriveRule(DriveUse::TypedBackupDir, p, nullptr, &cancelled)) {
            if (!cancelled) {
                TextBoxFocus(k);  // a Cancel leaves the focus where it is
            }
            return;
        }
        if (IsRootFor(DriveUse::TypedBackupDir, p)) {
            AddBackupDirToList(f, p);  // a root the rule takes: nothing to make or to show
            return;
        }
        // The trailing backslash is removed only after the root test, so the steps below see
        // "D:\a" and never "D:\a\".
        if (p.endsWith(u'\\')) {
            p.chop(1);
        }
        if (rule.systemFolders) {
            if (WindowsDir(p)) {
                Say({MsgNoBackupDirInSystemFolder}, vbCritical);
                TextBoxFocus(k);
                return;
            }
            // This is a fixed comparison, made only when the drive rule asks for system-folder
            // checks.
            if (platform::SameDrivePath(p, u"C:\\Recycled")) {
                Say({MsgRecycleBin}, vbCritical);
                TextBoxFocus(k);
                return;
            }
        }
        if (GetPathType(p) != PathFolder) {
            MakeBackupDir(p);
            if (rule.settleAfterMake) {
                Delay(0.2);
            }
        }
        // The second test catches a make that failed without raising an error.
        if (GetPathType(p) != PathFolder) {
            CannotCreate(k);
            return;
        }
        AddBackupDirToList(f, p);
        ShowWhenTicked(f, p);
    } catch (const platform::RuntimeError& e) {
        // Retry calls the method again with the typed text, so each retry starts over from the
        // listed spelling.
        if (ShowFileError(e.number()) == platform::vbRetry) {
            CreateBackupDir(f, k, strKeyinPath);
            return;
        }
        TextBoxFocus(k);
    }
}

bool MakeBackupDir(const QString& path) {
    try {
        if (GetPathType(path) == PathFolder) {
            return true;
        }
        const std::vector<qsizetype> at = Backslashes(path);
        // A text without a backslash has no root to build from.
        if (at.empty()) {
            return false;
        }
        // Building starts from the root, including its backslash. For "D:\a\b" the steps are:
        // built = "D:\", then the candidate "D:\a" and built = "D:\a\", then the candidate
        // "D:\a\b".
        QString built = path.left(at.front() + 1);
        for (size_t k = 0; k < at.size(); ++k) {
            const QString candidate = built + TrimBlanks(LevelAfter(path, at, k));
            if (GetPathType(candidate) != PathFolder) {
                platform::MakeDirectory(candidate);
                // After each level is made there is a short pause before its child is attempted.
                Delay(0.2);
            }
            built = k + 1 < at.size() ? candidate + u'\\' : candidate;
        }
        return GetPathType(built) == PathFolder;
    } catch (const platform::RuntimeError& e) {
        // What making an existing folder raises.
        return e.number() == platform::errPathFileAccess;
    }
}

bool WindowsDir(const QString& strFolder) {
    try {
        // Blanks are trimmed first, so " C:\Windows " is judged the same as "C:\Windows".
        const std::optional<DrivePath> folder = DrivePath::ParseFolder(TrimBlanks(strFolder));
        const std::optional<DrivePath> windows = DrivePath::ParseFolder(WindowsFolder);
        // A text that does not parse counts as not the Windows folder, so this answers false.
        if (!folder || !windows) {
            return false;
        }
        // The Desktop may be a backup folder even where it lies inside the Windows folder.
        const std::optional<DrivePath> desktop = DrivePath::ParseFolder(DesktopFolder);
        if (desktop && *folder == *desktop) {
            return false;
        }
        return folder->IsAtOrBelow(*windows);
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

}  // namespace tb
