#pragma once

#include <QString>

#include "core/MessageIds.h"

// The one table of what may be done with a path on each kind of drive: backed up, taken in,
// browsed, used or made as a backup folder, removed, restored, deleted, shown in a row, changed
// by the attribute tool. Each use has one rule per drive kind; the operations read their rule
// here and never test the kind themselves. entries/DriveRules.h applies the checking rules
// with their boxes and probes.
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
    TypedBackupDir,    // a typed backup folder, made when missing (CreateBackupDir)
    TypedRoot,         // a typed drive root alone (ValidKeyinPath)
    RemoveBackupDir,   // a backup folder removed with its files (the delete-folder mode)
    MakeFolder,        // a folder made level by level (CreateFullPath)
    EntryBackup,       // how an entry's source is backed up (CheckandBackup)
    RowState,          // how a row judges its source (SetBackup)
    ToolPath,          // a path given to the attribute and extension tool
    Uses
};

// The drive kinds in the order of the table's columns.
enum DriveColumn { Removable, Fixed, Remote, CdRom, RamDisk, OtherDrive, DriveColumns };

// What a rule ends in once its earlier steps have passed.
enum class DriveThen : quint8 {
    Accept,          // the path is taken
    Probe,           // the readiness probe decides
    Refuse,          // the refusal's box, then refused
    RefuseSilently,  // refused without a word (for the facts below: not done on this kind)
};

struct DriveBox {
    MessageId text{};  // none when 0
    int icon = 0;
};

// One cell of the table. The checking steps run in the order of the fields; the first that
// refuses ends it.
struct DriveRule {
    DriveThen then = DriveThen::Refuse;
    DriveBox refusal{};  // the box of DriveThen::Refuse
    // A drive root is refused, with `root` when it has a text (a removed backup folder: a root
    // is never deleted, only taken off the list).
    bool refusesRoot = false;
    DriveBox root{};
    bool probeFirst = false;      // the readiness probe before anything else
    bool existingFolder = false;  // below the root only an existing folder
    MessageId ask{};  // a question (the text, CR LF, MsgAskContinue) that Cancel refuses
    // Facts the operations read beyond accepting or refusing.
    bool archiveBit = false;       // the source's archive bit tells a change (else: copied whole)
    bool recycleBin = false;       // a delete with the recycle flag goes to the trash in one move
    bool settleAfterMake = false;  // 0.2 s after a folder is made, for slow media
    bool systemFolders = false;    // the Windows folder and the recycle bin are refused
    bool unreachableForgets = false;  // a folder that fails the probe is only forgotten
    MessageId deleteHead{};           // the question before a backup folder is deleted: head, the
    MessageId deleteTail{};           // folder, tail
};

// The column of a platform drive kind (platform::DriveKind); anything unknown is OtherDrive.
DriveColumn DriveColumnOf(int kind);

// The rule of `use` for a drive kind, and for the drive of a drive path.
const DriveRule& DriveRuleFor(DriveUse use, int kind);
const DriveRule& DriveRuleOf(DriveUse use, const QString& path);

// Whether `path` counts as a drive root for `use` (3 characters, or 3 or fewer).
bool IsRootFor(DriveUse use, const QString& path);

}  // namespace tb
