#include "entries/EntryGuard.h"

#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/MirrorLayout.h"
#include "platform/DrivePath.h"
#include "platform/Links.h"

namespace tb {

using platform::DrivePath;

EntryPath GuardedCopyPath(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                          const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath) {
    EntryPath copy = TrustedCopyPath(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath);
    if (copy.IsEmpty()) {
        return {};
    }
    // TrustedCopyPath answers only for a source and a backup folder that are drive paths.
    const DrivePath& source = *strSourcePath.Item();
    const DrivePath& dir = *strBackupDir.Folder();
    // A root the intakes refuse as a backup folder (a fixed drive's).
    if (DriveRuleRefuses(DriveUse::BackupDir, dir, true)) {
        return {};
    }
    if (dir.IsAtOrBelow(source) || source.IsStrictlyBelow(dir) ||
        SamePathRefusal(strSourcePath, strBackupDir) != 0) {
        return {};
    }
    return copy;
}

bool BackupDirDriveAccepted(const EntryPath& strBackupDir) {
    const DrivePath* dir = strBackupDir.Folder();
    return dir != nullptr && !DriveRuleRefuses(DriveUse::BackupDir, *dir);
}

bool CopyPathFreeOfLinks(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                         bool copyToo) {
    const EntryPath path = copyToo ? MirrorCopyPathOf(strSourcePath, strBackupDir)
                                   : MirrorFolderOf(strSourcePath, strBackupDir);
    // A mirror path is there only for a backup folder that is a drive path.
    return !path.IsEmpty() && platform::NoLinkBelow(*strBackupDir.Folder(), *path.Folder());
}

bool SourcePathFreeOfLinks(const EntryPath& strSourcePath) {
    const DrivePath* source = strSourcePath.Folder();
    return source != nullptr && platform::NoLinkBelow(source->Root(), *source);
}

bool MirrorFolderMayBeWritten(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                              const EntryPath& strFinalBackupDir) {
    return MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, EntryPath()) &&
           CopyPathFreeOfLinks(strSourcePath, strBackupDir, false);
}

}  // namespace tb
