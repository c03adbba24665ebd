#include "entries/FolderBackup.h"

#include <optional>

#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/Checks.h"
#include "entries/MirrorLayout.h"
#include "platform/CopyDisk.h"
#include "platform/DrivePath.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"

namespace tb {

using platform::DrivePath;

namespace {

// The whole first copy: into a staging folder, then renamed to the copy path. On failure only
// the staging folder, and so only what this attempt made, is deleted.
bool FirstCopy(const DrivePath& source, const EntryPath& mirrorFolder, const DrivePath& copyPath,
               platform::NamesLeftOut* leftOut) {
    if (!CreateFullPath(mirrorFolder.Text())) {
        return false;
    }
    // What the copy's disk keeps goes with every file copied there.
    platform::ProbeCopyDisk(mirrorFolder.Text());
    const std::optional<DrivePath> made = MakeStagingFolder(*mirrorFolder.Folder());
    if (!made) {
        return false;
    }
    const QString& staging = made->Text();
    const StagingInUse inUse(*made);
    bool done = false;
    try {
        // The copies are not flushed one by one: the whole copy is, once, as the copy's last
        // step (its progress window and Cancel cover it), before its rename makes it the
        // entry's copy. Once renamed, the backup completes.
        if (ShellFileOperation(platform::FO_COPY, source.Text(), staging,
                               {.flush = true, .leftOut = leftOut})) {
            platform::RenameItem(made->Join(source.Name())->Text(), copyPath.Text());
            done = true;
        }
    } catch (const platform::RuntimeError&) {
        done = false;
    }
    if (!done) {
        DiscardStaging(*made);
        return false;
    }
    try {
        platform::RemoveDirectory(staging);
    } catch (const platform::RuntimeError&) {
    }
    SettleStaging(*made);
    return true;
}

}  // namespace

FolderBackupOutcome BackupFolderFiles(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                                      const EntryPath& strFinalBackupDir,
                                      const EntryPath& strFinalBackupPath, FolderJob* walked) {
    try {
        if (!MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strFinalBackupPath)) {
            return FolderBackupOutcome::Failed;
        }
        // The writes go where the source and the backup folder say, as the walker's do; the
        // stored texts may differ from them in case alone. Agreeing paths are drive paths.
        const DrivePath& source = *strSourcePath.Item();
        const EntryPath mirror = MirrorFolderOf(strSourcePath, strBackupDir);
        const EntryPath copyPath = MirrorCopyPathOf(strSourcePath, strBackupDir);
        const DrivePath& copy = *copyPath.Item();
        FolderJob job;
        job.SourcePath = source.Text();
        job.CurrentDir = source.Text();
        job.BackupDir = strBackupDir.Text();
        FolderBackupOutcome done = FolderBackupOutcome::DoneCopyExists;
        RemoveLeftovers(mirror);
        // A copy is looked for where its drive is ready: one that is not is asked for, never
        // taken for a copy not made yet or gone.
        bool gaveUp = false;
        const auto lookAtCopy = [&] {
            return Attempt(
                StepPolicy{}, [&] { return GetPathTypeWhereReady(copy.Text()); }, &gaveUp);
        };
        const PathType before = lookAtCopy();
        if (gaveUp) {
            return FolderBackupOutcome::ErrorLeaveRecord;
        }
        switch (before) {
            case PathMissing: {
                platform::NamesLeftOut leftOut;
                if (!FirstCopy(source, mirror, copy, &leftOut)) {
                    return FolderBackupOutcome::Failed;
                }
                job.Mode = WalkAfterCopy;
                WalkFolderTree(job);
                // What the copy left out counts as files that failed.
                if (leftOut.count > 0) {
                    if (job.FailedCount == 0) {
                        job.FirstFailedPath = leftOut.first;
                        job.FirstFailedError = leftOut.firstError;
                    }
                    job.FailedCount += leftOut.count;
                }
                if (job.FailedCount > 0 || job.Aborted) {
                    done = FolderBackupOutcome::CopyIncomplete;
                }
                break;
            }
            case PathFolder:
                job.Mode = WalkSync;
                WalkFolderTree(job);
                break;
            default:
                return FolderBackupOutcome::Failed;  // a file stands where the copy belongs
        }
        // Nothing counts as backed up before it is on the disk: a first copy was flushed before
        // its rename made it the copy, and a re-sync flushes what it wrote before it ends.
        if (done != FolderBackupOutcome::CopyIncomplete && (job.FailedCount > 0 || job.Aborted)) {
            done = FolderBackupOutcome::ErrorLeaveRecord;
        }
        if ((done == FolderBackupOutcome::DoneCopyExists ||
             done == FolderBackupOutcome::CopyIncomplete) &&
            lookAtCopy() == PathMissing) {
            if (gaveUp) {
                // The copy's drive went during the walk: the record keeps the copy, and the
                // user, who has just been told, hears no more of it.
                done = FolderBackupOutcome::ErrorLeaveRecord;
                job.Aborted = true;
            } else {
                done = FolderBackupOutcome::DoneCopyMissing;
            }
        }
        if (walked != nullptr) {
            *walked = job;
        }
        return done;
    } catch (const platform::RuntimeError&) {
        return FolderBackupOutcome::ErrorLeaveRecord;
    }
}

}  // namespace tb
