#include "backupdirs/BackupDirRemoval.h"

#include <QComboBox>
#include <QWidget>
#include <optional>

#include "backupdirs/BackupDirList.h"
#include "backupdirs/KeyinPath.h"
#include "core/DriveTable.h"
#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/Checks.h"
#include "entries/Delete.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/EntrySteps.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::EntryFields;
using entries::kCrLf;
using entries::Quiet;
using entries::Say;
using platform::DrivePath;
using platform::vbCritical;
using platform::vbExclamation;
using platform::vbOK;
using platform::vbOKCancel;
using platform::vbQuestion;

namespace {

constexpr entries::StepPolicy kSpecialSteps{{}, 0, true};

void Pointer(MainWindowLink& f, int pointer) {
    f.SetPointer(pointer);
}

bool Asked(std::initializer_list<entries::PromptPart> parts, int icon) {
    return Say(parts, vbOKCancel | icon) == vbOK;
}

// The end of a click that stops on a file error: the button gets the focus back.
void EndOnError(MainWindowLink& f, QWidget* button) {
    Quiet([&] { Pointer(f, platform::vbDefault); });
    Quiet([&] {
        if (button && button->isVisible()) {
            button->setFocus(Qt::OtherFocusReason);
        }
    });
}

// The list item of the folder: the one with its exact text, else one equal without regard to
// case; -1 when the list no longer holds it.
int ItemOf(QComboBox* combo, const QString& folder) {
    const int exact = combo->findText(folder, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return exact >= 0 ? exact : FindFolderItem(combo, folder);
}

// Drops every entry of the folder from the backup list, and rebuilds the rows.
void DropEntriesOf(MainWindowLink& f, const EntryPath& folder) {
    BackupList& list = f.lstHiddenList;
    for (int i = 0; i < list.count();) {
        if (SameBackupDir(list.at(i).dir, folder)) {
            list.removeAt(i);
        } else {
            ++i;
        }
    }
    f.RefreshAllList();
    f.RefreshControls();
    for (int i = 0; i < list.count(); ++i) {
        f.SetBackup(i);
    }
}

// The folder and its entries leave the lists; [BackupDir] is written at once.
void RemoveFromLists(MainWindowLink& f, const QString& folder) {
    QComboBox* combo = f.BackupDirList();
    DropEntriesOf(f, folder);
    const int item = ItemOf(combo, folder);
    if (item >= 0) {
        combo->removeItem(item);
    }
    f.SetIndex(0);
    WriteBackupDirSection(f);
    if (combo->count() == 0) {
        Quiet([&] { combo->setToolTip(LoadResString(MsgBackupDirList)); });
    } else {
        combo->setCurrentIndex(0);
    }
    Pointer(f, platform::vbDefault);
}

// Deletes a whole backup folder, through the shell like every copy: only a folder below a
// drive root that no link leads to, and never the Windows folder or a special folder.
void DeleteWholeFolder(const DrivePath& folder) {
    if (folder.IsRoot() || WindowsDir(folder.Text()) || SpecialFolder(folder.Text()) ||
        !platform::NoLinkBelow(folder.Root().Text(), folder.Text())) {
        return;
    }
    ShellFileOperation(platform::FO_DELETE, folder.Text(), QString());
}

// The Windows folder and the special folders keep everything but the program's own copies.
// True when the question was asked (the click ends there, answered or not).
bool NarrowedForSystemFolder(MainWindowLink& f, const DrivePath& folder, QWidget* button) {
    MessageId first;
    if (WindowsDir(folder.Text())) {
        first = MsgSystemFolderStays;
    } else if (SpecialFolder(folder.Text())) {
        first = MsgImportantFolderStays;
    } else {
        return false;
    }
    if (Asked({first, MsgAndRemoveRecords}, vbExclamation)) {
        DeleteInsideSpecialFolder(f, folder.Text(), button);
    }
    Pointer(f, platform::vbDefault);
    return true;
}

// The delete-folder mode; `folder` is the list's text, `path` its accepted form.
void DeleteFolderMode(MainWindowLink& f, const QString& folder, QWidget* button) {
    const std::optional<DrivePath> path = AcceptedFolderForm(folder);
    const QString probed = path ? path->Text() : folder;
    const DriveRule& rule = DriveRuleOf(DriveUse::RemoveBackupDir, folder);
    if (rule.then != DriveThen::Probe) {
        Pointer(f, platform::vbDefault);
        Say({rule.refusal.text}, rule.refusal.icon);
        return;
    }
    if (!ProbeReady(probed)) {
        if (rule.unreachableForgets) {
            // Unreachable: the lists forget it, nothing is deleted.
            RemoveFromLists(f, folder);
        } else {
            EndOnError(f, button);
        }
        return;
    }
    if (rule.refusesRoot && IsRootFor(DriveUse::RemoveBackupDir, folder)) {
        // A whole diskette is never deleted: it only leaves the list.
        if (Asked(
                {MsgRemoveBackupDirHead, folder, MsgFromListTail, kCrLf, MsgDeleteDisketteYourself},
                vbQuestion)) {
            RemoveFromLists(f, folder);
        } else {
            Pointer(f, platform::vbDefault);
        }
        return;
    }
    if (!path || GetPathType(path->Text()) != PathFolder) {
        RemoveFromLists(f, folder);
        return;
    }
    if (!Asked({rule.deleteHead, folder, rule.deleteTail}, vbQuestion)) {
        Pointer(f, platform::vbDefault);
        return;
    }
    if (NarrowedForSystemFolder(f, *path, button)) {
        return;
    }
    DeleteWholeFolder(*path);
    RemoveFromLists(f, folder);
}

}  // namespace

bool SameBackupDir(const EntryPath& entryDir, const EntryPath& folder) {
    return entryDir.SameSpelling(folder) || entryDir.SameAs(folder);
}

bool SpecialFolder(const QString& strFolder) {
    try {
        const std::optional<DrivePath> folder = AcceptedFolderForm(strFolder);
        if (!folder) {
            return true;
        }
        for (const QString* special : {&DesktopFolder, &PersonalFolder, &ProgramFilesFolder,
                                       &MyPicturesFolder, &WindowsFolder, &ProgramDir}) {
            const std::optional<DrivePath> s = DrivePath::ParseFolder(*special);
            if (s && s->IsAtOrBelow(*folder)) {
                return true;
            }
        }
        return false;
    } catch (const platform::RuntimeError&) {
        return true;
    }
}

void DeleteInsideSpecialFolder(MainWindowLink& f, const QString& strBackupDir, QWidget* button) {
    // A file error offers Retry of the failing step; anything else ends the method.
    auto step = [](auto&& run) { return entries::Attempt(kSpecialSteps, run); };
    const EntryPath backupDir = strBackupDir;
    try {
        for (int i = 0; i < step([&] { return f.lstHiddenList.count(); }); ++i) {
            const EntryFields e = step([&] { return entries::ReadEntry(f, i); });
            if (!SameBackupDir(e.dir, backupDir) || !entries::RowShows(f, i, e.name) ||
                step([&] { return GetPathType(e.finalDir.Text()); }) != PathFolder) {
                continue;
            }
            // The entry's own copy, with the mirror folders that it leaves empty; never a
            // mirror folder whole, which may hold the user's own files.
            step([&] { Delete(f, i, e.name, e.source, e.dir, e.finalDir, e.path); });
        }
        QComboBox* combo = f.BackupDirList();
        step([&] { DropEntriesOf(f, backupDir); });
        step([&] { f.SetIndex(0); });
        step([&] {
            const int item = ItemOf(combo, strBackupDir);
            if (item >= 0) {
                combo->removeItem(item);
                combo->setCurrentIndex(qMin(item, combo->count() - 1));
            }
        });
        // [BackupDir] keeps the folder until the next save.
    } catch (const entries::GiveUp&) {
        EndOnError(f, button);
    } catch (const platform::RuntimeError&) {
        EndOnError(f, button);
    }
}

void cmdDeleteBackupdir_Click(MainWindowLink& f, bool deleteFolder, QWidget* button) {
    QComboBox* combo = f.BackupDirList();
    if (combo->currentText().isEmpty() || combo->currentIndex() < 0) {
        return;
    }
    // Taken once: whatever changes the selection meanwhile, this folder is the one removed.
    const QString folder = combo->currentText();
    try {
        Pointer(f, platform::vbHourglass);
        if (!deleteFolder) {
            if (Asked({MsgRemoveBackupDirHead, folder, MsgFromListWithRecordsTail}, vbQuestion)) {
                RemoveFromLists(f, folder);
            } else {
                Pointer(f, platform::vbDefault);
            }
            return;
        }
        DeleteFolderMode(f, folder, button);
    } catch (const platform::RuntimeError&) {
        EndOnError(f, button);
    }
}

}  // namespace tb
