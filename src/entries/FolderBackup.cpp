#include "entries/FolderBackup.h"

#include <QRandomGenerator>
#include <exception>

#include "core/FileOperation.h"
#include "core/PublicUse.h"
#include "entries/MirrorLayout.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

// A new, empty folder of this attempt's own inside the mirror folder; "" when none can be made.
QString MakeStagingFolder(const QString& mirrorFolder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path =
            AddBackslash(mirrorFolder) + QStringLiteral("~tbcopy-") +
            QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
        try {
            platform::MakeDirectory(path);
            return path;
        } catch (const platform::RuntimeError& e) {
            if (e.number() != platform::errPathFileAccess) {
                return {};
            }
        }
    }
    return {};
}

// The whole first copy: into a staging folder, then renamed to the copy path. On failure only
// the staging folder, and so only what this attempt made, is deleted.
bool FirstCopy(const QString& source, const QString& mirrorFolder, const QString& copyPath) {
    if (!CreateFullPath(mirrorFolder)) {
        return false;
    }
    const QString staging = MakeStagingFolder(mirrorFolder);
    if (staging.isEmpty()) {
        return false;
    }
    bool done = false;
    try {
        if (ShellFileOperation(platform::FO_COPY, source, staging)) {
            platform::RenameItem(AddBackslash(staging) + ExtractFileName(source), copyPath);
            done = true;
        }
    } catch (const platform::RuntimeError&) {
        done = false;
    }
    if (!done) {
        Delay(0.3);
        ShellFileOperation(platform::FO_DELETE, staging, QString());
        return false;
    }
    try {
        platform::RemoveDirectory(staging);
    } catch (const platform::RuntimeError&) {
    }
    return true;
}

}  // namespace

FolderBackupOutcome BackupFolderFiles(const QString& strSourcePath, const QString& strBackupDir,
                                      const QString& strFinalBackupDir,
                                      const QString& strFinalBackupPath, FolderJob* walked) {
    try {
        if (!MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strFinalBackupPath)) {
            return FolderBackupOutcome::Failed;
        }
        // The writes go where the source and the backup folder say, as the walker's do; the
        // stored texts may differ from them in case alone.
        const QString mirror = MirrorFolderOf(strSourcePath, strBackupDir);
        const QString copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
        FolderJob job;
        job.SourcePath = strSourcePath;
        job.CurrentDir = strSourcePath;
        job.BackupDir = strBackupDir;
        FolderBackupOutcome done = FolderBackupOutcome::DoneCopyExists;
        switch (GetPathType(copy)) {
            case PathMissing:
                if (!FirstCopy(strSourcePath, mirror, copy)) {
                    return FolderBackupOutcome::Failed;
                }
                job.Mode = WalkAfterCopy;
                WalkFolderTree(job);
                break;
            case PathFolder:
                job.Mode = WalkSync;
                WalkFolderTree(job);
                if (job.FailedCount > 0) {
                    done = FolderBackupOutcome::ErrorLeaveRecord;
                }
                break;
            default:
                return FolderBackupOutcome::Failed;  // a file stands where the copy belongs
        }
        if (walked != nullptr) {
            *walked = job;
        }
        if (done == FolderBackupOutcome::DoneCopyExists && GetPathType(copy) == PathMissing) {
            done = FolderBackupOutcome::DoneCopyMissing;
        }
        return done;
    } catch (const std::exception&) {
        return FolderBackupOutcome::ErrorLeaveRecord;
    }
}

}  // namespace tb
