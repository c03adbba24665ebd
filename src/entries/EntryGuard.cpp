#include "entries/EntryGuard.h"

#include <optional>

#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/MirrorLayout.h"
#include "platform/DrivePath.h"
#include "platform/Links.h"

namespace tb {

using platform::DrivePath;

QString GuardedCopyPath(const QString& strSourcePath, const QString& strBackupDir,
                        const QString& strFinalBackupDir, const QString& strBackupPath) {
    QString copy = TrustedCopyPath(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath);
    if (copy.isEmpty()) {
        return {};
    }
    // TrustedCopyPath answers only for a source and a backup folder that are drive paths.
    const DrivePath source = *DrivePath::Parse(strSourcePath);
    const DrivePath dir = *DrivePath::ParseFolder(strBackupDir);
    // A root the intakes refuse as a backup folder (a fixed drive's).
    if (DriveRuleRefuses(DriveUse::BackupDir, dir.Text(), true)) {
        return {};
    }
    if (dir.IsAtOrBelow(source) || source.IsStrictlyBelow(dir) ||
        SamePathRefusal(strSourcePath, strBackupDir) != 0) {
        return {};
    }
    return copy;
}

bool BackupDirDriveAccepted(const QString& strBackupDir) {
    const std::optional<DrivePath> dir = DrivePath::ParseFolder(strBackupDir);
    return dir && !DriveRuleRefuses(DriveUse::BackupDir, dir->Text());
}

bool CopyPathFreeOfLinks(const QString& strSourcePath, const QString& strBackupDir, bool copyToo) {
    const QString path = copyToo ? MirrorCopyPathOf(strSourcePath, strBackupDir)
                                 : MirrorFolderOf(strSourcePath, strBackupDir);
    return !path.isEmpty() && platform::NoLinkBelow(strBackupDir, path);
}

bool SourcePathFreeOfLinks(const QString& strSourcePath) {
    return platform::NoLinkBelow(strSourcePath.left(3), strSourcePath);
}

bool MirrorFolderMayBeWritten(const QString& strSourcePath, const QString& strBackupDir,
                              const QString& strFinalBackupDir) {
    return MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, QString()) &&
           CopyPathFreeOfLinks(strSourcePath, strBackupDir, false);
}

}  // namespace tb
