#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// Drive kinds as the platform numbers them.
enum DriveKind : int {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

struct DriveInfo {
    QChar letter;  // upper case
    int kind = DRIVE_NO_ROOT_DIR;
    QString hostRoot;  // absolute, no trailing slash except "/"
    QString identity;  // e.g. "uuid=..."; empty when none was recorded
};

// One line of the mount table (/proc/self/mountinfo).
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    QString root;        // the folder of the file system that is mounted there
    QString mountPoint;  // escapes decoded
    QString fsType;
    QString source;
    quint64 id = 0;  // the kernel's mount id, as statx tells it too
};

// What the writer of the map asks the system about a mount; tests give their own answers.
struct MountProbe {
    std::function<bool(const MountEntry&)> isRemovable;  // the block device is removable or USB
    std::function<QString(const MountEntry&)> uuidOf;    // empty when the file system has none
    std::function<bool(const QString&)> isFolder;        // the mount point is a folder
    // The mount's source is a loop device, whose image is no drive of its own (snaps,
    // containers); when not given, any /dev/loop device is one.
    std::function<bool(const MountEntry&)> isLoopImage;
};

// One operation on the drives: a backup, a restore, a delete, a shell operation. While one
// lives (they nest), each drive stays on the file system it was first found ready on inside it:
// a drive whose folder then shows another device (a stick pulled, its empty mount point left on
// the root disk; something mounted over the folder) is not ready until the outermost one ends.
// This holds for drives without a recorded identity too. Opened on the thread that starts the
// work; the threads of the work are covered.
class DriveOperation {
  public:
    DriveOperation();
    ~DriveOperation();
    DriveOperation(const DriveOperation&) = delete;
    DriveOperation& operator=(const DriveOperation&) = delete;
};

// The map of drive letters to host folders, kept in TbDrives.ini in the program folder.
class DriveMap {
  public:
    // Reads `<hostProgramDir>/TbDrives.ini`, writing it from the mounted file systems when it
    // is missing (and appending mounts that are new since).
    static void Load(const QString& hostProgramDir);
    // Replaces the map (tests, and Load).
    static void Set(std::vector<DriveInfo> drives);
    static const std::vector<DriveInfo>& Drives();

    // The kind of the drive named by the first three characters ("C:\"); 1 when unmapped.
    static int GetDriveType(const QString& path);
    // False for an unmapped letter, a missing host folder, or a folder that does not lie on the
    // file system the letter records.
    static bool IsReady(QChar letter);
    // "C:\\\0D:\\\0" style list of the mapped roots, as texts.
    static std::vector<QString> LogicalDrives();

    // Drive path to host path. Throws RuntimeError: 71 when the drive is not ready, 52 for a
    // name Windows cannot hold, 76 for an unmapped drive or a path that is no drive path.
    // A wildcard in the last level is kept when allowWildcards.
    static QString ToHost(const QString& drivePath, bool allowWildcards = false);
    // Host path to drive path, by the longest matching root; nothing for a host path under no
    // root or holding a name Windows cannot hold.
    static std::optional<QString> ToDrive(const QString& hostPath);

    // Lexical normalisation of a drive path: "/" to "\", "." and ".." resolved without leaving
    // the root, doubled backslashes folded, the letter upper-cased. Empty when not a drive path.
    static QString Normalize(const QString& drivePath);
    // True when a single host name could be held by a Windows path.
    static bool IsWindowsName(const QString& name);

    // The writer of the map. Identities are "uuid=<file system uuid>" where the system names
    // one (/dev/disk/by-uuid), else "src=<mount source>", else (a mount without a source)
    // "fs=<type>"; the root file system records none. A letter is ready while its folder lies
    // on a mount of that file system, any subvolume of it ("fs=": while a file system of that
    // type is mounted on the folder itself).
    static std::vector<MountEntry> ParseMountInfo(const QByteArray& text);
    static MountProbe SystemProbe();
    // The drive kind a mount gets, or 0 when it gets no letter (pseudo and image file
    // systems, system folders).
    static int KindOfMount(const MountEntry& mount, const MountProbe& probe);
    // The map after adding the mounts: with `fresh` (no file yet) the root file system is C:
    // and the others follow from D:; otherwise every letter is kept as it is and mounts inside
    // a mapped root that no letter names yet are appended on the next free letters.
    static std::vector<DriveInfo> AddMounts(std::vector<DriveInfo> drives, bool fresh,
                                            const std::vector<MountEntry>& mounts,
                                            const MountProbe& probe);
    // The value of a letter's key in TbDrives.ini ("removable,/media/ann/STICK,uuid=...") and
    // back; nothing for a value that names no kind and absolute folder.
    static QString FormatEntry(const DriveInfo& drive);
    static std::optional<DriveInfo> ParseEntry(QChar letter, const QString& value);
};

}  // namespace platform
