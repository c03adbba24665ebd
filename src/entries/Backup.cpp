#include "entries/Backup.h"

#include "core/Convert.h"
#include "core/DriveTable.h"
#include "core/FileOperation.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/Checks.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/FolderBackup.h"
#include "entries/MirrorLayout.h"
#include "platform/Clock.h"
#include "platform/CopyDisk.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Say;
using platform::RuntimeError;
using platform::vbCritical;

namespace {

using Fields = entries::EntryFields;

QString WithoutMark(QString date) {
    if (date.endsWith(ScheduleMark)) {
        date.chop(1);
    }
    return date;
}

// The record of entry i rewritten: fields 1-4 as handed to the backup, then the copy path and
// the date. `keepMark`: the mark stays when the record ends in it now.
void Rewrite(MainWindowLink& f, int i, const Fields& e, const EntryPath& copyPath,
             const QString& date, bool keepMark) {
    const bool marked = keepMark && f.lstHiddenList.at(i).marked;
    f.lstHiddenList.replace(
        i, BackupEntry{e.name, e.source, e.dir, e.finalDir, copyPath, date, marked});
}

// A copy that is there now, made or found up to date.
void RecordCopy(MainWindowLink& f, int i, const Fields& e, const EntryPath& copyPath) {
    Rewrite(f, i, e, copyPath, DateTimeText(platform::Now()), true);
}

// Reported done, but no copy is there.
void RecordNoCopy(MainWindowLink& f, int i, const Fields& e) {
    Rewrite(f, i, e, EntryPath(), QString(), true);
}

// A first copy that left items out: it is the entry's copy, without the date of a backup, and
// the mark stays as a backup that failed inside the walk leaves it.
void RecordIncompleteCopy(MainWindowLink& f, int i, const Fields& e, const EntryPath& copyPath) {
    Rewrite(f, i, e, copyPath, QString(), true);
}

// A backup that failed or was given up: the last good copy is still there, so the record keeps
// naming it with its date; the entry leaves the scheduled selection. A stored copy path that
// names the computed copy in another spelling is recorded in the computed one.
void RecordFailure(MainWindowLink& f, int i, const Fields& e) {
    try {
        const BackupEntry stored = f.lstHiddenList.at(i);
        EntryPath path = stored.path;
        if (!path.IsEmpty() && MirrorPathsAgree(e.source, e.dir, e.finalDir, path)) {
            path = MirrorCopyPathOf(e.source, e.dir);
        }
        Rewrite(f, i, e, path, stored.date, false);
    } catch (const RuntimeError&) {
    }
}

// A backup's steps: missing resources and row controls skip the step.
constexpr StepPolicy kBackupSteps{{platform::errResourceNotFound, platform::errControlArrayElement},
                                  2};

template <typename Step>
bool RunStep(Step step) {
    return Proceed(kBackupSteps, step);
}

template <typename Step>
void Try(Step step) {
    Quiet(step);
}

}  // namespace

void Backup(MainWindowLink& f, int intIndex, const QString& strFileName,
            const EntryPath& strSourcePath, const EntryPath& strBackupDir,
            const EntryPath& strFinalBackupDir, const EntryPath& /*strFinalBackupPath*/,
            const QString& strBackupdate) {
    const platform::DriveOperation drives;
    const QString dateTest = WithoutMark(strBackupdate);
    const platform::DrivePath* source = strSourcePath.Item();
    // Settings-file paths are not trusted for writes: the stored mirror folder must be the one
    // the source and the backup folder give, and what is written and recorded is the computed
    // path, never the stored spelling (which may name another folder on a case-sensitive disk).
    const EntryPath mirror = MirrorFolderOf(strSourcePath, strBackupDir);
    const EntryPath copyPath = MirrorCopyPathOf(strSourcePath, strBackupDir);
    if (source == nullptr || source->IsRoot() ||
        !MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, copyPath) ||
        !CopyPathFreeOfLinks(strSourcePath, strBackupDir, false)) {
        Try([] { Say({MsgRecordMismatch}, vbCritical); });
        return;
    }
    const Fields e{strFileName, strSourcePath, strBackupDir, mirror, {}, {}};
    try {
        const DriveRule* way = nullptr;
        BackupItems items;
        if (!RunStep([&] {
                way = &DriveRuleFor(DriveUse::EntryBackup, source->Kind());
                items = LookAtBackupItems(strSourcePath, copyPath);
            })) {
            RecordFailure(f, intIndex, e);
            return;
        }
        const PathType kind = items.source;
        const PathType copyKind = items.copy;

        if (way->then != DriveThen::Accept) {
            return;  // not backed up from this kind of drive
        }
        // A source or copy of the wrong kind: nothing is read through the link, nothing copied
        // over the item at the copy path or deleted; the last good copy stays the entry's.
        if (items.wrongKind) {
            Try([] { Say({MsgRecordMismatch}, vbCritical); });
            RecordFailure(f, intIndex, e);
            return;
        }
        bool copy = false;
        if (!way->archiveBit) {
            copy = true;  // no archive bit tells a change: a disc is copied whole every time
        } else {
            if (kind == PathMissing) {
                f.PaintNameColor(intIndex, f.NoSourceNameColor);
                return;
            }
            if (kind == PathFolder) {
                BackupFolder(f, intIndex, strFileName, strSourcePath, strBackupDir, mirror,
                             copyPath, strBackupdate);
                return;
            }
            copy = copyKind == PathMissing || !IsDate(dateTest);
            if (!copy && !RunStep([&] {
                    // A link is backed up by the content of its file, so that file's bits
                    // decide (they are never cleared through the link: it is copied each
                    // time it carries the archive bit).
                    const quint32 own = platform::GetAttributes(source->Text());
                    if (own & platform::FILE_ATTRIBUTE_REPARSE_POINT) {
                        // One whose file went since the look above is copied: the copy fails
                        // and says so.
                        const std::optional<QString> linked = platform::LinkedFile(source->Text());
                        copy = !linked || (platform::GetAttributes(*linked) &
                                           platform::FILE_ATTRIBUTE_ARCHIVE) != 0;
                    } else {
                        copy = (own & platform::FILE_ATTRIBUTE_ARCHIVE) != 0;
                    }
                })) {
                RecordFailure(f, intIndex, e);
                return;
            }
        }

        if (!copy) {
            RecordCopy(f, intIndex, e, copyPath);
            return;
        }

        const bool existedBefore = copyKind != PathMissing;
        // A disc's folder is copied whole as its first copy is: what cannot be read is left
        // out, counted and told, and the rest is the copy.
        platform::NamesLeftOut leftOut;
        // What the copy's disk keeps goes with the copy (asked on the mirror folder).
        platform::ProbeCopyDisk(mirror.Text());
        if (ShellFileOperation(platform::FO_COPY, source->Text(), mirror.Text(),
                               {.leftOut = kind == PathFolder ? &leftOut : nullptr})) {
            // Only a drive that is ready can tell that the copy is not there; one that is not
            // is asked for, and given up it leaves the record as it was.
            PathType after = PathMissing;
            if (!RunStep([&] { after = GetPathTypeWhereReady(copyPath.Text()); })) {
                return;
            }
            if (after == PathMissing) {
                RecordNoCopy(f, intIndex, e);
                return;
            }
            if (leftOut.count > 0) {
                RecordIncompleteCopy(f, intIndex, e, copyPath);
                Try([&] { ShowFilesFailed(leftOut.firstError, leftOut.count, leftOut.first); });
                return;
            }
            RecordCopy(f, intIndex, e, copyPath);
            if (kind == PathFile) {
                ClearArchiveAttr(source->Text());
                ClearReadOnlyAttr(source->Text());
            }
            return;
        }
        // Failed or cancelled: what this attempt left of a copy that was not there before goes;
        // an earlier copy stays (files are replaced whole, never half-written). A partial folder
        // is the program's own, and goes as a given-up first copy does.
        const PathType left = existedBefore ? PathMissing : GetPathType(copyPath.Text());
        if (left == PathFolder && copyPath.Item() != nullptr) {
            DiscardStaging(*copyPath.Item());
        } else if (left != PathMissing) {
            Delay(0.3);
            ShellFileOperation(platform::FO_DELETE, copyPath.Text(), QString(), {.silent = true});
        }
        RecordFailure(f, intIndex, e);
    } catch (const RuntimeError&) {
        RecordFailure(f, intIndex, e);
    }
}

void BackupFolder(MainWindowLink& f, int intIndex, const QString& strFileName,
                  const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                  const EntryPath& strFinalBackupDir, const EntryPath& strFinalBackupPath,
                  const QString& /*strBackupdate*/) {
    // Recorded as the layout computes them; BackupFolderFiles refuses stored paths that do not
    // agree with it.
    const Fields e{strFileName,  strSourcePath,
                   strBackupDir, MirrorFolderOf(strSourcePath, strBackupDir),
                   {},           {}};
    const EntryPath copyPath = MirrorCopyPathOf(strSourcePath, strBackupDir);
    try {
        FolderJob job;
        // Told once, at the end: how many files failed and the first one's path (a walk stopped
        // on a drive that was not ready has said so already).
        auto tell = [&] {
            if (job.FailedCount > 0 && !job.Aborted) {
                Try([&] {
                    ShowFilesFailed(job.FirstFailedError, job.FailedCount, job.FirstFailedPath);
                });
            }
        };
        switch (BackupFolderFiles(strSourcePath, strBackupDir, strFinalBackupDir,
                                  strFinalBackupPath, &job)) {
            case FolderBackupOutcome::Failed:
                RecordFailure(f, intIndex, e);
                break;
            case FolderBackupOutcome::DoneCopyMissing:
                RecordNoCopy(f, intIndex, e);
                tell();
                break;
            case FolderBackupOutcome::DoneCopyExists:
                RecordCopy(f, intIndex, e, copyPath);
                // The folder is whole again.
                ClearArchiveAttr(strSourcePath.Text());
                break;
            case FolderBackupOutcome::CopyIncomplete:
                RecordIncompleteCopy(f, intIndex, e, copyPath);
                SetArchiveAttr(strSourcePath.Text());
                tell();
                break;
            case FolderBackupOutcome::ErrorLeaveRecord:
                // An incomplete backup is no backup: the folder keeps showing that it needs one,
                // and the user hears of it once.
                SetArchiveAttr(strSourcePath.Text());
                tell();
                break;
        }
    } catch (const RuntimeError&) {
    }
}

void CheckandBackup(MainWindowLink& f, int intIndex, const QString& strFileName,
                    const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                    const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath,
                    const QString& strBackupdate) {
    const platform::DriveOperation drives;
    // A row that does not show this entry (or is missing) passes it over.
    if (!entries::RowShows(f, intIndex, strFileName)) {
        return;
    }
    if (!CheckBackupDir(f, strBackupDir) || !CheckSoruceDeviceB(strSourcePath)) {
        return;
    }
    // A source of the wrong kind, or an item of the wrong kind at the copy path, is passed over
    // as a missing source is: no word, the record as it stands.
    BackupItems items;
    if (!RunStep([&] {
            items = LookAtBackupItems(strSourcePath, MirrorCopyPathOf(strSourcePath, strBackupDir));
        }) ||
        items.source == PathMissing || items.wrongKind) {
        return;
    }
    if (!MirrorFolderMayBeWritten(strSourcePath, strBackupDir, strFinalBackupDir) ||
        !CreateFullPath(MirrorFolderOf(strSourcePath, strBackupDir).Text())) {
        return;
    }
    Backup(f, intIndex, strFileName, strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath,
           strBackupdate);
}

void BackupAll(MainWindowLink& f) {
    // One operation: a drive pulled on the way is not ready for the entries after it either.
    const platform::DriveOperation drives;
    const int n = f.lstHiddenList.count();
    if (n == 0) {
        return;
    }
    Try([&] { f.ScrollList(false); });
    for (int i = 0; i < n; ++i) {
        // Entries may go while a backup waits and lets events in: only those still there.
        Try([&] {
            const Fields e = entries::ReadEntry(f, i);
            CheckandBackup(f, i, e.name, e.source, e.dir, e.finalDir, e.path, e.date);
        });
        Try([&] { f.MoveScrollBar(i); });
        Try([&] { f.SetBackup(i); });
    }
    Try([&] {
        if (f.Settings().playSound) {
            platform::PlayWaveResource(QStringLiteral("BACKUP"));
        }
    });
    Try([&] { f.SetIndex(f.lstHiddenList.count() - 1); });
}

void cmdBackup_Click(MainWindowLink& f, int Index) {
    const platform::DriveOperation drives;
    f.SetPointer(platform::vbHourglass);
    try {
        f.lstHiddenList.setCurrentRow(Index);
        f.SelectSource(Index);
        Delay(0.2);
        const Fields e = entries::ReadEntry(f, Index);
        if (!MirrorFolderMayBeWritten(e.source, e.dir, e.finalDir)) {
            f.SetPointer(platform::vbDefault);
            Say({MsgRecordMismatch}, vbCritical);
            return;
        }
        // The mirror folders are made first, for a missing source too.
        if (!CreateFullPath(MirrorFolderOf(e.source, e.dir).Text())) {
            f.SetPointer(platform::vbDefault);
            return;
        }
        if (GetPathType(e.source.Text()) != PathMissing) {
            if (!CheckSoruceDeviceB(e.source)) {
                f.SetPointer(platform::vbDefault);
                return;
            }
            Backup(f, Index, e.name, e.source, e.dir, e.finalDir, e.path, e.date);
            f.SetBackup(Index);
            f.SetPointer(platform::vbDefault);
            return;
        }
        f.SetPointer(platform::vbDefault);
        f.PaintNameColor(Index, f.NoSourceNameColor);
        Say({e.name, QStringLiteral(" "), MsgSourceMissing}, vbCritical);
    } catch (const platform::RuntimeError&) {
        f.SetPointer(platform::vbDefault);
        if (Index > 0) {
            f.FocusRow(Index, MainWindowLink::RowControl::Backup);
        }
    }
}

}  // namespace tb
