#pragma once

#include <QString>
#include <functional>

// The one table of what may be done with a path on each kind of drive: backed up, taken in,
// browsed, used as a backup folder, restored, deleted. Each use has one rule per drive kind.
namespace tb {

enum class DriveUse {
    SourceBackup,      // a source before a backup (CheckSoruceDeviceB)
    DropSource,        // a dropped path
    BrowseSource,      // a pick of the browse dialog in the source mode
    BrowseBackupDir,   // a pick of the browse dialog in the backup-folder mode
    BackupDir,         // the current backup folder (CheckBackupDir)
    RestoreTarget,     // the source a restore of all entries writes (CheckSourceDeviceR)
    RestoreFrom,       // the copy a restore of all entries reads (CheckBackupDevieceR)
    RowRestoreSource,  // the source a row's restore writes
    RowRestoreCopy,    // the copy a row's restore reads
    DeleteCopy,        // the copy a row's delete removes
};

// Applies the rule of `use` for the drive kind of `path`: shows its boxes, asks its question,
// runs the readiness probe where the rule has one, and answers whether the path is accepted.
// `probe` runs the probe and answers whether it went through; by default ProbeReady (Checks.h).
bool ApplyDriveRule(DriveUse use, const QString& path,
                    const std::function<bool()>& probe = nullptr);

// Without showing anything: whether the rule of `use` refuses the path outright, for its drive
// kind, or (`rootsOnly`) only because it is a root that the kind's rule refuses.
bool DriveRuleRefuses(DriveUse use, const QString& path, bool rootsOnly = false);

}  // namespace tb
