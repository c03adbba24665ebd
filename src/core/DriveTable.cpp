#include "core/DriveTable.h"

#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/MsgBoxCodes.h"

namespace tb {

namespace {

constexpr int C = platform::vbCritical;
constexpr int E = platform::vbExclamation;

constexpr DriveRule Refuse(MessageId text, int icon) {
    return DriveRule{.then = DriveThen::Refuse, .refusal = {text, icon}};
}
constexpr DriveRule kProbe{.then = DriveThen::Probe};
constexpr DriveRule kSilent{.then = DriveThen::RefuseSilently};
constexpr DriveRule kAccept{.then = DriveThen::Accept};

struct UseRules {
    bool exactRoot;  // a root is exactly 3 characters (else 3 or fewer)
    DriveRule kinds[DriveColumns];
};

// Rows in the order of DriveUse; columns removable, fixed, remote, CD-ROM, RAM disk, other.
const UseRules kRules[] = {
    // SourceBackup
    {false,
     {Refuse(MsgNoFloppySource, C),
      {.then = DriveThen::Probe, .refusesRoot = true, .root = {MsgNoWholeDiskBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = DriveThen::Probe, .refusesRoot = true, .root = {MsgNoWholeCdRomBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, E)}},
    // DropSource
    {false,
     {Refuse(MsgNoFloppySource, C),
      {.then = DriveThen::Accept, .refusesRoot = true, .root = {MsgNoWholeDiskBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = DriveThen::Accept, .refusesRoot = true, .root = {MsgNoWholeCdRomBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      kSilent}},
    // BrowseSource
    {true,
     {Refuse(MsgNoFloppySource, C),
      {.then = DriveThen::Accept,
       .refusesRoot = true,
       .root = {MsgNoWholeDiskBackup, C},
       .probeFirst = true},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = DriveThen::Accept,
       .refusesRoot = true,
       .root = {MsgNoWholeCdRomBackup, C},
       .ask = MsgCdRomSourceSlow},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, E)}},
    // BrowseBackupDir
    {true,
     {{.then = DriveThen::Probe, .ask = MsgFloppyBackupDirSlow},
      {.then = DriveThen::Accept,
       .refusesRoot = true,
       .root = {MsgMakeBackupDirBelowRoot, E},
       .probeFirst = true},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoBackupDirOnCdRom, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgChooseBackupDir, E)}},
    // BackupDir
    {false,
     {{.then = DriveThen::Probe, .existingFolder = true},
      {.then = DriveThen::Accept,
       .refusesRoot = true,
       .root = {MsgMakeBackupDirBelowRoot, E},
       .existingFolder = true},
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E)}},
    // RestoreTarget
    {false,
     {Refuse(MsgNoRestoreToFloppy, C), kProbe, Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoRestoreToCdRom, C), Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgCannotRestoreChoice, C)}},
    // RestoreFrom
    {false,
     {kProbe, kProbe, Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, C),
      Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E)}},
    // RowRestoreSource
    {false,
     {Refuse(MsgNoRestoreToFloppy, C), kProbe, Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoRestoreToCdRom, C), Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgCannotRestoreChoice, C)}},
    // RowRestoreCopy
    {false,
     {kProbe, kProbe, Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E),
      Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E)}},
    // DeleteCopy: only a fixed drive has a recycle bin.
    {false,
     {kProbe,
      {.then = DriveThen::Probe, .recycleBin = true},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C)}},
    // TypedBackupDir: a diskette is asked about first and its root may hold the folder; a
    // fixed drive's root may not, nor its system folders.
    {false,
     {{.then = DriveThen::Probe, .ask = MsgFloppyBackupDirSlow, .settleAfterMake = true},
      {.then = DriveThen::Accept,
       .refusesRoot = true,
       .root = {MsgMakeBackupDirBelowRoot, E},
       .probeFirst = true,
       .systemFolders = true},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoBackupDirOnCdRom, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoBackupDirOnDeviceKind, E)}},
    // TypedRoot
    {true,
     {kAccept, Refuse(MsgMakeBackupDirBelowRoot, E), Refuse(MsgEnterValidPath, C),
      Refuse(MsgEnterValidPath, C), Refuse(MsgEnterValidPath, C), Refuse(MsgEnterValidPath, C)}},
    // RemoveBackupDir: a diskette that cannot be read is only forgotten, and its root is only
    // taken off the list; a fixed drive's folder that cannot be read stays.
    {true,
     {{.then = DriveThen::Probe,
       .refusesRoot = true,
       .unreachableForgets = true,
       .deleteHead = MsgDeleteDriveHead,
       .deleteTail = MsgDeleteDriveTail},
      {.then = DriveThen::Probe,
       .deleteHead = MsgRemoveBackupDirHead,
       .deleteTail = MsgWithAllFilesTail},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgChooseAgainToDelete, C)}},
    // MakeFolder: a diskette is probed (its root is there once it reads); on a fixed drive the
    // root is no folder to make.
    {false,
     {kProbe,
      {.then = DriveThen::Accept, .refusesRoot = true},
      kSilent,
      kSilent,
      kSilent,
      kSilent}},
    // EntryBackup: a fixed drive's files by their archive bit, a disc whole every time.
    {false,
     {kSilent,
      {.then = DriveThen::Accept, .archiveBit = true},
      kSilent,
      kAccept,
      kSilent,
      kSilent}},
    // RowState: the source is looked at on a fixed drive (with its archive bit) and on a disc;
    // elsewhere it counts as missing.
    {false,
     {kSilent,
      {.then = DriveThen::Accept, .archiveBit = true},
      kSilent,
      kAccept,
      kSilent,
      kSilent}},
    // ToolPath: files on a fixed drive, never a whole disk.
    {false,
     {Refuse(MsgToolLocalFilesOnly, C),
      {.then = DriveThen::Accept, .refusesRoot = true, .root = {MsgToolNotWholeDisk, C}},
      Refuse(MsgToolLocalFilesOnly, C),
      Refuse(MsgToolLocalFilesOnly, C),
      Refuse(MsgToolLocalFilesOnly, C),
      Refuse(MsgToolLocalFilesOnly, C)}},
};
static_assert(std::size(kRules) == size_t(DriveUse::Uses), "one row per use");

}  // namespace

DriveColumn DriveColumnOf(int kind) {
    switch (kind) {
        case platform::DRIVE_REMOVABLE:
            return Removable;
        case platform::DRIVE_FIXED:
            return Fixed;
        case platform::DRIVE_REMOTE:
            return Remote;
        case platform::DRIVE_CDROM:
            return CdRom;
        case platform::DRIVE_RAMDISK:
            return RamDisk;
        default:
            return OtherDrive;
    }
}

const DriveRule& DriveRuleFor(DriveUse use, int kind) {
    return kRules[static_cast<int>(use)].kinds[DriveColumnOf(kind)];
}

const DriveRule& DriveRuleOf(DriveUse use, const QString& path) {
    return DriveRuleFor(use, path.isEmpty()
                                 ? int(platform::DRIVE_NO_ROOT_DIR)
                                 : platform::DriveMap::GetDriveType(
                                       platform::DrivePath::SplitAtRoot(path).head.toString()));
}

bool IsRootFor(DriveUse use, const QString& path) {
    return kRules[static_cast<int>(use)].exactRoot ? path.size() == 3 : path.size() <= 3;
}

}  // namespace tb
