#include "entries/Restore.h"

#include "core/FileOperation.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/EntrySteps.h"
#include "entries/InTheFolder.h"
#include "entries/MirrorLayout.h"
#include "platform/CopyDisk.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Attempt;
using entries::EntryFields;
using entries::GiveUp;
using entries::kCrLf;
using entries::Quiet;
using entries::Say;
using entries::StepPolicy;
using platform::vbCritical;
using platform::vbExclamation;

namespace {

// Missing resources and row controls skip the failing step; other errors go to the file-error
// box.
constexpr StepPolicy kRestoreSteps{
    {platform::errResourceNotFound, platform::errControlArrayElement}, 2, true};

const QString kBlank = QStringLiteral(" ");

// The folder a restore writes the source into: its parent folder. A source that is no plain
// drive path (a damaged record) is told by the text rule, as before; nothing is written for it,
// since its copy is not trusted.
QString RestoreTargetFolderOf(const EntryPath& source) {
    if (const platform::DrivePath* s = source.Item()) {
        return s->Parent().Text();
    }
    return ParentDirPath(source.Text());
}

// The folder copy walked back below the source's drive.
void RestoreFolder(const EntryPath& copy, const EntryFields& e) {
    FolderJob job;
    job.Mode = WalkRestore;
    job.SourcePath = e.source.Text();
    job.CurrentDir = copy.Text();
    job.BackupDir = e.dir.Text();
    WalkFolderTree(job);
    // Files that could not be restored are told once, at the end (a walk stopped on a drive
    // that was not ready has said so already).
    if (job.FailedCount > 0 && !job.Aborted) {
        ShowFilesFailed(job.FirstFailedError, job.FailedCount, job.FirstFailedPath);
    }
}

// The disk of a file's copy is asked, on the copy's own folder, what it keeps before the copy
// is read back: bits that it invented are never handed out (the drive operation keeps the
// answer for the copy).
void AskCopyDisk(const EntryPath& copy) {
    if (const platform::DrivePath* c = copy.Item()) {
        platform::ProbeCopyDisk(c->Parent().Text());
    }
}

// A restore reads the copy and writes the source: no link may stand on either way.
bool RestorePathsFreeOfLinks(const EntryFields& e) {
    return CopyPathFreeOfLinks(e.source, e.dir, true) && SourcePathFreeOfLinks(e.source);
}

// Sets the pointer back to the default however the operation ends.
struct DefaultPointerAtEnd {
    MainWindowLink& f;
    ~DefaultPointerAtEnd() {
        Quiet([&] { f.SetPointer(platform::vbDefault); });
    }
};

// Restore all, one entry: restored, or passed over; its row redrawn either way.
void RestoreOfAll(MainWindowLink& f, int i) {
    if (!f.lstHiddenList.contains(i)) {
        return;  // gone while an earlier restore let events in
    }
    const EntryFields e = entries::ReadEntry(f, i);
    // An error given up marks the entry: it is passed over at the next test of the mark.
    bool skip = false;
    auto step = [&](auto&& run) { return Attempt(kRestoreSteps, run, &skip); };

    [&] {
        // A copy on a drive that is not ready is asked for, not told missing.
        const PathType copyKind = step([&] { return GetPathTypeWhereReady(e.path.Text()); });
        if (copyKind == PathMissing) {
            if (!skip) {
                step([&] { Say({e.name, kBlank, MsgCopyMissing}, vbExclamation); });
            }
            return;
        }
        if (!entries::RowShows(f, i, e.name) || e.path.SameSpelling(e.source)) {
            return;
        }
        const EntryPath copy = GuardedCopyPath(e.source, e.dir, e.finalDir, e.path);
        if (copy.IsEmpty()) {
            return;
        }
        if (!step([&] { return CheckSourceDeviceR(e.source); }) || skip) {
            return;
        }
        const QString parent = RestoreTargetFolderOf(e.source);
        const PathType before = step([&] { return GetPathType(e.source.Text()); });
        if (parent.size() > 3) {
            if (step([&] { return GetPathType(parent); }) == PathFolder) {
                if (!step([&] { return CheckBackupDevieceR(e.path); })) {
                    return;
                }
            } else {
                step([&] {
                    Say({e.name, kBlank, MsgRestorePathMissing, kCrLf, MsgOriginalPathIs,
                         e.source.Text()},
                        vbCritical);
                });
                return;
            }
        }
        // The checks the row makes by its drives and links, silently: a source in a drive root
        // passes the drive test of the copy above.
        if (skip || !BackupDirDriveAccepted(e.dir) || !RestorePathsFreeOfLinks(e)) {
            return;
        }
        step([&] { f.MoveScrollBar(i); });
        if (copyKind == PathFolder) {
            step([&] { RestoreFolder(copy, e); });
        } else {
            AskCopyDisk(copy);
            const bool copied =
                step([&] { return ShellFileOperation(platform::FO_COPY, copy.Text(), parent); });
            // A file that was not there before keeps the bits it took from the copy.
            if (copied && before == PathFile) {
                ClearArchiveAttr(e.source.Text());
                ClearReadOnlyAttr(e.source.Text());
            }
        }
    }();
    step([&] { f.SetBackup(i); });
}

}  // namespace

void cmdRestore_Click(MainWindowLink& f, int Index) {
    const platform::DriveOperation drives;
    const DefaultPointerAtEnd pointer{f};
    auto step = [&](auto&& run) { return Attempt(kRestoreSteps, run); };
    try {
        if (!entries::SelectForRowButton(f, Index, step)) {
            return;
        }
        const EntryFields e = entries::ReadEntry(f, Index);

        if (e.source.SameSpelling(e.path)) {
            step([&] { Say({MsgNoRestoreOntoItself}, vbCritical); });
            return;
        }
        const QString parent = RestoreTargetFolderOf(e.source);
        if (parent.size() > 3 && step([&] { return GetPathType(parent); }) != PathFolder) {
            step([&] { f.SetBackup(Index); });
            step([&] {
                Say({e.name, kBlank, MsgRestorePathMissing, kCrLf, MsgOriginalPathIs,
                     e.source.Text()},
                    vbCritical);
            });
            return;
        }
        if (parent.size() < 3) {
            step([&] { f.SetBackup(Index); });
            step([&] { Say({MsgDeviceKindUnusable}, vbCritical); });
            return;
        }

        // The step's policy answers a drive that is not ready.
        auto probe = [&](const QString& path) {
            return [&step, path] {
                step([&] { platform::ProbeListing(path); });
                return true;
            };
        };
        if (!ApplyDriveRule(DriveUse::RowRestoreSource, e.source, probe(e.source.Text()))) {
            return;
        }

        // Only a drive that is ready can tell that the copy is gone; one that is not is asked
        // for, and given up it leaves the record as it was.
        if (step([&] { return GetPathTypeWhereReady(e.path.Text()); }) == PathMissing) {
            step([&] {
                entries::ClearCopyFromRecord(f, Index, e.name, e.source, e.dir, e.finalDir);
            });
            step([&] { f.SetBackup(Index); });
            step([&] { Say({MsgNoCopyToRestore}, vbCritical); });
            return;
        }
        // Nothing is read back from a copy that the record does not own, nor through a link on
        // the way to the copy or to the source.
        const EntryPath copy = GuardedCopyPath(e.source, e.dir, e.finalDir, e.path);
        if (copy.IsEmpty() || !RestorePathsFreeOfLinks(e)) {
            step([&] { Say({MsgRecordMismatch}, vbCritical); });
            return;
        }

        if (!ApplyDriveRule(DriveUse::RowRestoreCopy, copy, probe(copy.Text()))) {
            return;
        }

        const int answer = step([&] {
            return Say({MsgRestoreOverwriteHead, e.name, MsgRestoreOverwriteTail},
                       platform::vbQuestion | platform::vbOKCancel);
        });
        if (answer != platform::vbOK) {
            return;
        }

        step([&] { f.SetPointer(platform::vbHourglass); });
        bool done = false;
        switch (step([&] { return GetPathTypeWhereReady(copy.Text()); })) {
            case PathFolder:
                step([&] { RestoreFolder(copy, e); });
                done = true;
                break;
            case PathFile:
                AskCopyDisk(copy);
                done = step(
                    [&] { return ShellFileOperation(platform::FO_COPY, copy.Text(), parent); });
                break;
            default:
                break;  // the copy went meanwhile
        }
        if (!done) {
            return;
        }

        switch (step([&] { return GetPathType(e.source.Text()); })) {
            case PathMissing:
                step([&] { f.PaintNameColor(Index, f.NoSourceNameColor); });
                break;
            case PathFolder:
                step([&] { f.PaintNameColor(Index, f.NormalNameColor); });
                break;
            case PathFile:
                ClearArchiveAttr(e.source.Text());
                ClearReadOnlyAttr(e.source.Text());
                step([&] { f.PaintNameColor(Index, f.NormalNameColor); });
                break;
        }
        step([&] { f.FillProperties(e.source.Text()); });
    } catch (const GiveUp&) {
        if (Index > 0) {
            f.FocusRow(Index, MainWindowLink::RowControl::Restore);
        }
    } catch (const platform::RuntimeError&) {
    }
}

void RestoreAll(MainWindowLink& f) {
    const platform::DriveOperation drives;
    const int n = f.lstHiddenList.count();
    if (n == 0) {
        return;
    }
    bool cancelled = false;
    const int answer = Attempt(
        kRestoreSteps,
        [&] { return Say({MsgRestoreAllOverwrite}, platform::vbQuestion | platform::vbOKCancel); },
        &cancelled);
    if (cancelled || answer != platform::vbOK) {
        return;
    }
    const DefaultPointerAtEnd pointer{f};
    Quiet([&] { f.SetPointer(platform::vbHourglass); });
    Quiet([&] { f.ScrollList(false); });
    for (int i = 0; i < n; ++i) {
        Quiet([&] { RestoreOfAll(f, i); });
    }
    Quiet([&] { f.SetIndex(f.lstHiddenList.count() - 1); });
    Quiet([&] {
        if (f.Settings().playSound) {
            platform::PlayWaveResource(QStringLiteral("RESTORE"));
        }
    });
}

}  // namespace tb
