#include "entries/Delete.h"

#include <optional>

#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/EntrySteps.h"
#include "entries/MirrorLayout.h"
#include "entries/Staging.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Attempt;
using entries::EntryFields;
using entries::GiveUp;
using entries::Quiet;
using entries::Say;
using entries::StepPolicy;
using platform::DrivePath;
using platform::vbCritical;

namespace {

constexpr int kResource = platform::errResourceNotFound;
constexpr int kRowControl = platform::errControlArrayElement;

constexpr StepPolicy kDeleteSteps{{kRowControl}, 1, true};
constexpr StepPolicy kCheckandDeleteSteps{{kResource}, 1, true};
constexpr StepPolicy kButtonSteps{{kResource}, 1, true};
constexpr StepPolicy kDeleteAllSteps{{kResource, kRowControl}, 2, true};
// Removing entries passes file and device errors over without a word; anything else ends the
// removal with the list view rebuilt.
constexpr StepPolicy kRemoveSteps{
    {platform::errBadFileNameOrNumber, platform::errFileNotFound, platform::errDeviceUnavailable,
     platform::errPermissionDenied, platform::errDiskNotReady, platform::errPathNotFound, kResource,
     platform::errCannotDeleteFile},
    8,
    false};

// Mirror folders that the deletion left empty, from the mirror folder upward; never the backup
// folder, the Desktop or anything outside the backup folder, and never a folder that still
// holds anything.
void RemoveEmptiedFolders(const EntryPath& mirror, const EntryPath& backupDir) {
    const DrivePath* from = mirror.Folder();
    const DrivePath* dir = backupDir.Folder();
    if (from == nullptr || dir == nullptr) {
        return;
    }
    const std::optional<DrivePath> desktop = DrivePath::ParseFolder(DesktopFolder);
    for (DrivePath folder = *from; folder.IsStrictlyBelow(*dir); folder = folder.Parent()) {
        if ((desktop && folder == *desktop) || !DeleteBackupDir(folder.Text())) {
            return;
        }
    }
}

// A delete for good goes item by item: stopped part-way (Cancel, a failure) it would leave a
// copy with holes at the place the record names.
bool DeletesItemByItem(const DrivePath& copy) {
    return (FileOpFlags & platform::FOF_ALLOWUNDO) == 0 ||
           !DriveRuleFor(DriveUse::DeleteCopy, copy.Kind()).recycleBin;
}

// What a delete that failed left under the staging name goes back to the copy path, so that the
// record still names it; the next backup makes it whole. False when something was left (the
// record stays, and when it cannot go back the user learns which copy is not in its place);
// true when nothing was.
bool PutBack(const QString& staging, const QString& copy) {
    try {
        if (GetPathType(staging) == PathMissing) {
            return true;
        }
        platform::RenameItem(staging, copy);
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Say({MsgCopyNotPutBack, entries::kCrLf, copy}, vbCritical); });
    }
    return false;
}

void Pointer(MainWindowLink& f, int pointer) {
    f.SetPointer(pointer);
}

void PlayDeleteSound(MainWindowLink& f) {
    if (f.Settings().playSound) {
        platform::PlayWaveResource(QStringLiteral("DELETE"));
    }
}

void ScrollTo(MainWindowLink& f, bool bottom) {
    f.ScrollList(bottom);
}

// The list view rebuilt after a removal that went wrong.
void RepairListView(MainWindowLink& f) {
    Quiet([&] { Pointer(f, platform::vbHourglass); });
    Quiet([&] { f.RefreshAllList(); });
    Quiet([&] { f.RefreshControls(); });
    Quiet([&] {
        for (int i = 0; i < f.lstHiddenList.count(); ++i) {
            f.SetBackup(i);
        }
    });
    Quiet([&] {
        if (f.lstHiddenList.count() == 0) {
            f.SetIndex(-1);
        } else {
            f.SetIndex(0);
            f.FocusSources();
        }
    });
    Quiet([&] { Pointer(f, platform::vbDefault); });
}

}  // namespace

bool DeleteBackupDir(const QString& strFinalBackupDir) {
    // Only a folder below a drive root is ever removed.
    const std::optional<DrivePath> folder = DrivePath::ParseFolder(strFinalBackupDir);
    if (!folder || folder->IsRoot()) {
        return false;
    }
    try {
        if (GetPathType(folder->Text()) != PathFolder) {
            return false;
        }
    } catch (const platform::RuntimeError&) {
        return false;
    }
    // Removes only an empty folder, and only while it is empty: whatever lies in it, also what
    // a listing would not show, keeps it.
    return ShellDeleteEmptyFolder(folder->Text());
}

void Delete(MainWindowLink& f, int intIndex, const QString& strFileName,
            const EntryPath& strSourcePath, const EntryPath& strBackupDir,
            const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath) {
    // A record that does not own its copy deletes nothing, nor does a delete go through a link
    // planted on the way to the copy.
    const EntryPath guarded =
        GuardedCopyPath(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath);
    if (guarded.IsEmpty() || !BackupDirDriveAccepted(strBackupDir) ||
        !CopyPathFreeOfLinks(strSourcePath, strBackupDir, false)) {
        return;
    }
    const DrivePath& copyPath = *guarded.Item();
    const QString& copy = copyPath.Text();
    const DrivePath& source = *strSourcePath.Item();
    auto step = [&](auto&& run) { return Attempt(kDeleteSteps, run); };
    try {
        // A folder deleted item by item leaves its place first, in one rename, so that the
        // copy path names the whole copy or nothing. One that holds a mount point keeps its
        // name: the shell refuses it whole, and says so of the copy itself.
        // Its staging name is journaled, so that what a kill leaves of it goes at the next
        // start.
        QString target = copy;
        std::optional<DrivePath> staged;
        if (DeletesItemByItem(copyPath) && step([&] { return GetPathType(copy); }) == PathFolder &&
            !platform::HoldsMountPoint(copy)) {
            step([&] {
                staged = MoveToStaging(copyPath);
                target = staged->Text();
            });
        }
        const auto settle = [&] {
            if (staged) {
                SettleStaging(*staged);
            }
        };
        if (!ShellFileOperation(platform::FO_DELETE, target, QString()) &&
            (target == copy || !PutBack(target, copy))) {
            settle();
            return;
        }
        settle();
        // The next backup copies the file again, and the row shows it as changed.
        if (DriveRuleFor(DriveUse::EntryBackup, source.Kind()).archiveBit &&
            step([&] { return GetPathType(source.Text()); }) == PathFile) {
            SetArchiveAttr(source.Text());
        }
        const EntryPath mirror = MirrorFolderOf(strSourcePath, strBackupDir);
        RemoveStagingIn(mirror);
        step([&] { RemoveEmptiedFolders(mirror, strBackupDir); });
        // Only a drive that is ready can tell that the copy is gone; one that is not is asked
        // for, and given up it leaves the record as it was.
        if (step([&] { return GetPathTypeWhereReady(copy); }) != PathMissing) {
            return;
        }
        step([&] {
            entries::ClearCopyFromRecord(f, intIndex, strFileName, strSourcePath, strBackupDir,
                                         mirror);
        });
    } catch (const GiveUp&) {
    } catch (const platform::RuntimeError&) {
    }
}

void CheckandDelete(MainWindowLink& f, int intIndex, const QString& strFileNameL,
                    const EntryPath& strSourcePathL, const EntryPath& strBackupDirL,
                    const EntryPath& strFinalBackupDirL, const EntryPath& strBackupPathL) {
    auto step = [&](auto&& run) { return Attempt(kCheckandDeleteSteps, run); };
    try {
        step([&] {
            Delete(f, intIndex, strFileNameL, strSourcePathL, strBackupDirL, strFinalBackupDirL,
                   strBackupPathL);
        });
        step([&] { f.SetBackup(intIndex); });
        step([&] { f.MoveScrollBar(intIndex); });
    } catch (const GiveUp&) {
    } catch (const platform::RuntimeError&) {
    }
}

void DeleteAll(MainWindowLink& f) {
    const platform::DriveOperation drives;
    const int n = f.lstHiddenList.count();
    if (n == 0) {
        return;
    }
    bool gaveUp = false;
    auto step = [&](auto&& run) { return Attempt(kDeleteAllSteps, run, &gaveUp); };
    const int answer = step(
        [&] { return Say({MsgDeleteAllCopies}, platform::vbQuestion | platform::vbOKCancel); });
    if (gaveUp || answer != platform::vbOK) {
        return;
    }
    step([&] { ScrollTo(f, true); });
    step([&] { Pointer(f, platform::vbHourglass); });
    for (int i = n - 1; i >= 0; --i) {
        step([&] {
            const EntryFields e = entries::ReadEntry(f, i);
            CheckandDelete(f, i, e.name, e.source, e.dir, e.finalDir, e.path);
        });
    }
    step([&] { f.RefreshAllList(); });
    step([&] { f.RefreshControls(); });
    step([&] { f.SetIndex(0); });
    step([&] { PlayDeleteSound(f); });
    step([&] { ScrollTo(f, false); });
    Quiet([&] { Pointer(f, platform::vbDefault); });
}

void cmdDelete_Click(MainWindowLink& f, int Index) {
    const platform::DriveOperation drives;
    auto step = [&](auto&& run) { return Attempt(kButtonSteps, run); };
    try {
        if (!entries::SelectForRowButton(f, Index, step)) {
            return;
        }
        const EntryFields e = entries::ReadEntry(f, Index);
        // A copy on a drive that is not ready is asked for, not told missing.
        if (step([&] { return GetPathTypeWhereReady(e.path.Text()); }) == PathMissing) {
            step([&] { f.SetBackup(Index); });
            step([&] { Say({MsgCopyToDeleteMissing}, vbCritical); });
            return;
        }
        // Not offered for a copy that the record does not own, or that lies behind a link.
        const EntryPath copy = GuardedCopyPath(e.source, e.dir, e.finalDir, e.path);
        if (copy.IsEmpty() || !CopyPathFreeOfLinks(e.source, e.dir, false)) {
            step([&] { Say({MsgRecordMismatch}, vbCritical); });
            return;
        }
        const int answer = step([&] {
            return Say({MsgDeleteCopyHead, e.name, MsgDeleteCopyTail},
                       platform::vbQuestion | platform::vbOKCancel);
        });
        if (answer != platform::vbOK) {
            return;
        }
        const bool accepted = ApplyDriveRule(DriveUse::DeleteCopy, *copy.Item(), [&] {
            step([&] { platform::ProbeListing(copy.Text()); });
            return true;
        });
        if (!accepted) {
            return;
        }
        step([&] { Pointer(f, platform::vbHourglass); });
        step([&] { Delete(f, Index, e.name, e.source, e.dir, e.finalDir, e.path); });
        step([&] { f.SetBackup(Index); });
        step([&] { f.SetIndex(Index); });
        Quiet([&] { Pointer(f, platform::vbDefault); });
    } catch (const GiveUp&) {
        Quiet([&] { Pointer(f, platform::vbDefault); });
        if (Index > 0) {
            f.FocusRow(Index, MainWindowLink::RowControl::Delete);
        }
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Pointer(f, platform::vbDefault); });
    }
}

void cmdRemoveOne_Click(MainWindowLink& f) {
    auto step = [&](auto&& run) { return Attempt(kRemoveSteps, run); };
    try {
        const int idx = f.lstHiddenList.currentRow();
        if (f.lstHiddenList.count() == 0) {
            step([&] {
                if (f.SourceCount() > 0) {
                    f.ClearSources();
                }
            });
            step([&] { f.EmptyProperties(); });
            return;
        }
        EntryFields e;
        if (f.lstHiddenList.contains(idx)) {
            e = entries::ReadEntry(f, idx);
        }
        if (e.name.isEmpty() || e.source.IsEmpty()) {
            return;  // nothing selected
        }
        const int answer = step([&] {
            return Say({MsgRemoveEntryHead, e.name, MsgRemoveEntryTail},
                       platform::vbQuestion | platform::vbOKCancel);
        });
        if (answer != platform::vbOK) {
            return;
        }
        // Still the entry that was asked about.
        if (!entries::RowShows(f, idx, e.name) || !SameSpelling(e.source.Text(), f.SourceAt(idx))) {
            return;
        }
        step([&] { Pointer(f, platform::vbHourglass); });
        if (step([&] { return GetPathType(e.path.Text()); }) != PathMissing) {
            step([&] { Delete(f, idx, e.name, e.source, e.dir, e.finalDir, e.path); });
        }
        // What a killed first copy left goes with the entry.
        RemoveStagingIn(MirrorFolderOf(e.source, e.dir));
        step([&] { f.lstHiddenList.removeAt(idx); });
        step([&] { f.RefreshAllList(); });
        step([&] { f.RefreshControls(); });
        const int count = f.lstHiddenList.count();
        for (int i = 0; i < count; ++i) {
            step([&] { f.SetBackup(i); });
        }
        const int selected = idx < count - 1 ? idx : count - 1;
        step([&] { f.lstHiddenList.setCurrentRow(selected); });
        // Its Click shows the entry and fills the properties pane.
        step([&] { f.SelectSource(selected); });
        step([&] {
            if (selected >= 0) {
                f.FocusRow(selected, MainWindowLink::RowControl::Backup);
            }
        });
        step([&] { Pointer(f, platform::vbDefault); });
    } catch (const GiveUp&) {
        RepairListView(f);
    } catch (const platform::RuntimeError&) {
        RepairListView(f);
    }
}

void cmdRemoveAll_Click(MainWindowLink& f) {
    auto step = [&](auto&& run) { return Attempt(kRemoveSteps, run); };
    try {
        const int count = f.lstHiddenList.count();
        if (count == 0) {
            return;
        }
        const int answer = step([&] {
            return Say({MsgRemoveAllEntries}, platform::vbQuestion | platform::vbOKCancel);
        });
        if (answer != platform::vbOK) {
            return;
        }
        step([&] { ScrollTo(f, true); });
        step([&] { Pointer(f, platform::vbHourglass); });
        for (int i = count - 1; i >= 0; --i) {
            // The entry now last: entries may have gone while a delete let events in.
            const int n = f.lstHiddenList.count() - 1;
            if (n < 0) {
                break;
            }
            const EntryFields e = entries::ReadEntry(f, n);
            if (step([&] { return GetPathType(e.path.Text()); }) != PathMissing) {
                step([&] { Delete(f, n, e.name, e.source, e.dir, e.finalDir, e.path); });
            }
            RemoveStagingIn(MirrorFolderOf(e.source, e.dir));
            step([&] { f.MoveScrollBar(i); });
            step([&] { f.lstHiddenList.removeAt(n); });
        }
        step([&] { f.RefreshAllList(); });
        step([&] { f.RefreshControls(); });
        for (int i = 0; i < f.lstHiddenList.count(); ++i) {
            step([&] { f.SetBackup(i); });
        }
        step([&] { PlayDeleteSound(f); });
        step([&] { Pointer(f, platform::vbDefault); });
    } catch (const GiveUp&) {
        RepairListView(f);
    } catch (const platform::RuntimeError&) {
        RepairListView(f);
    }
}

}  // namespace tb
