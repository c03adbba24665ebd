#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

QByteArray ReadHostFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteHostFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The identity the writer of the map records for the file system holding `folder`: that of
// the folder's mount (its files may report another device, as on btrfs).
QString IdentityOf(const QString& folder) {
    struct statx sx;
    if (::statx(AT_FDCWD, folder.toUtf8().constData(), 0, STATX_MNT_ID, &sx) != 0 ||
        (sx.stx_mask & STATX_MNT_ID) == 0) {
        return {};
    }
    for (const MountEntry& m : DriveMap::ParseMountInfo(ReadHostFile("/proc/self/mountinfo"))) {
        if (m.id == sx.stx_mnt_id) {
            return QStringLiteral("src=") + m.source;
        }
    }
    return {};
}

// A real tmpfs mount for the life of the object; `mounted` is false where mounts are refused.
struct TmpfsMount {
    QString folder;
    bool mounted = false;
    TmpfsMount(const QString& where, const char* source, const char* options) : folder(where) {
        QDir().mkpath(folder);
        mounted = ::mount(source, folder.toUtf8().constData(), "tmpfs", 0, options) == 0;
    }
    void Unmount() {
        if (mounted) {
            ::umount2(folder.toUtf8().constData(), MNT_DETACH);
            mounted = false;
        }
    }
    ~TmpfsMount() { Unmount(); }
};

class DrivesTest : public TbTest {
  protected:
    QString Ini() const { return HostProgramDir() + "/TbDrives.ini"; }
    // Replaces the map file with these [Drives] lines and loads it.
    void LoadMap(const QByteArray& lines) {
        WriteHostFile(Ini(), "[Drives]\n" + lines);
        DriveMap::Load(HostProgramDir());
    }
    QByteArray Line(char letter, const char* kind, const QString& folder,
                    const QString& identity = {}) const {
        QByteArray l = QByteArray(1, letter) + "=" + kind + "," + folder.toUtf8();
        if (!identity.isEmpty()) {
            l += "," + identity.toUtf8();
        }
        return l + "\n";
    }
};

// ---- translation ----------------------------------------------------------------------------

TEST_F(DrivesTest, DrivePathsTranslateToHostPaths) {
    MakeDirs("C:\\Nested");
    MapDrive('D', "fixed", Host("C:\\Nested"));  // D:'s root lies inside C:'s
    const QString c = QDir::cleanPath(Host("C:\\"));
    struct Case {
        const char* drivePath;
        bool wildcards;
        QString host;  // empty: the error below
        int error;
    };
    const Case cases[] = {
        {"C:\\Data\\a.txt", false, c + "/Data/a.txt", 0},
        {"c:\\Data\\A.TXT", false, c + "/Data/A.TXT", 0},  // letter in any case, names as given
        {"C:/Data//b", false, c + "/Data/b", 0},
        {"C:\\a\\..\\..\\..\\b", false, c + "/b", 0},  // ".." never leaves the root
        {"C:\\.\\a\\.", false, c + "/a", 0},
        {"C:\\", false, c, 0},
        {"C:", false, c, 0},
        {"C:\\Data\\", false, c + "/Data", 0},
        {"D:\\x", false, c + "/Nested/x", 0},
        {"C:\\Nested", false, {}, errFileNotFound},  // that folder is D:'s
        {"C:\\Nested\\x", false, {}, errPathNotFound},
        {"C:\\nested\\x", false, c + "/nested/x", 0},  // host names keep their case
        {"Q:\\x", false, {}, errPathNotFound},
        {"", false, {}, errPathNotFound},
        {"\\\\server\\share\\x", false, {}, errPathNotFound},
        {"1:\\x", false, {}, errPathNotFound},
        {"C:\\a<b", false, {}, errBadFileNameOrNumber},
        {"C:\\a>b", false, {}, errBadFileNameOrNumber},
        {"C:\\a:b", false, {}, errBadFileNameOrNumber},
        {"C:\\a\"b", false, {}, errBadFileNameOrNumber},
        {"C:\\a|b", false, {}, errBadFileNameOrNumber},
        {"C:\\a\x01z", false, {}, errBadFileNameOrNumber},
        {"C:\\trail ", false, {}, errBadFileNameOrNumber},
        {"C:\\trail.", false, {}, errBadFileNameOrNumber},
        {"C:\\mid.\\x", false, {}, errBadFileNameOrNumber},
        {"C:\\...", false, {}, errBadFileNameOrNumber},
        {"C:\\a*b", false, {}, errBadFileNameOrNumber},
        {"C:\\Data\\*.t?t", true, c + "/Data/*.t?t", 0},
        {"C:\\D*\\x", true, {}, errBadFileNameOrNumber},  // wildcards in the last level only
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.drivePath);
        QString got;
        const int err =
            ErrorOf([&] { got = DriveMap::ToHost(QString::fromUtf8(k.drivePath), k.wildcards); });
        EXPECT_EQ(err, k.error);
        EXPECT_EQ(got, k.host);
    }
}

TEST_F(DrivesTest, InsideAnOperationEachPathIsResolvedOncePerMap) {
    MakeDirs("C:\\One");
    MakeDirs("C:\\Two");
    MapDrive('D', "fixed", Host("C:\\One"));
    const QString path = QStringLiteral("D:\\x\\a.txt");
    const QString one = QDir::cleanPath(Host("C:\\One")) + "/x/a.txt";
    const QString two = QDir::cleanPath(Host("C:\\Two")) + "/x/a.txt";
    {
        // Outside an operation every translation works the path out anew.
        const platform::PathCount count;
        EXPECT_EQ(DriveMap::ToHost(path), one);
        EXPECT_EQ(DriveMap::ToHost(path), one);
        EXPECT_EQ(count.Resolutions(path), 2);
    }
    {
        const DriveOperation operation;
        const platform::PathCount count;
        EXPECT_EQ(DriveMap::ToHost(path), one);
        EXPECT_EQ(DriveMap::ToHost(path), one);
        EXPECT_EQ(DriveMap::ToHost(path, true), one);
        EXPECT_EQ(count.Resolutions(path), 1);
        // A path a wildcard may stand in is not the answer for one where none may.
        EXPECT_EQ(DriveMap::ToHost("D:\\x\\*.txt", true),
                  QDir::cleanPath(Host("C:\\One")) + "/x/*.txt");
        EXPECT_EQ(ErrorOf([] { DriveMap::ToHost("D:\\x\\*.txt"); }), errBadFileNameOrNumber);
        // A name that cannot be translated fails each time.
        EXPECT_EQ(ErrorOf([] { DriveMap::ToHost("D:\\a|b"); }), errBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([] { DriveMap::ToHost("D:\\a|b"); }), errBadFileNameOrNumber);
        // Another map, and the path goes where it now says.
        MapDrive('D', "fixed", Host("C:\\Two"));
        EXPECT_EQ(DriveMap::ToHost(path), two);
        EXPECT_EQ(count.Resolutions(path), 2);
    }
    {
        // The next operation works it out again.
        const DriveOperation operation;
        const platform::PathCount count;
        EXPECT_EQ(DriveMap::ToHost(path), two);
        EXPECT_EQ(count.Resolutions(path), 1);
    }
}

TEST_F(DrivesTest, HostPathsTranslateByTheLongestRoot) {
    MakeDirs("C:\\Nested");
    MapDrive('D', "fixed", Host("C:\\Nested"));
    const QString c = QDir::cleanPath(Host("C:\\"));
    struct Case {
        QString host;
        std::optional<QString> drive;
    };
    const Case cases[] = {
        {c + "/Data/a.txt", QStringLiteral("C:\\Data\\a.txt")},
        {c, QStringLiteral("C:\\")},
        {c + "/", QStringLiteral("C:\\")},
        {c + "/Nested", QStringLiteral("D:\\")},
        {c + "/Nested/x/y", QStringLiteral("D:\\x\\y")},
        {c + "/Data/../Data/./b", QStringLiteral("C:\\Data\\b")},
        {Root() + "/cc/x", std::nullopt},  // a sibling sharing the root's first letters
        {QStringLiteral("/nowhere/else"), std::nullopt},
        {QStringLiteral("relative/path"), std::nullopt},
        {c + "/bad:name", std::nullopt},
        {c + "/trail.", std::nullopt},
        {c + "/trail /x", std::nullopt},
        {c + "/back\\slash", std::nullopt},
        {c + QString::fromUtf8("/\xe4\xb8\xad\xe6\x96\x87"),
         QString::fromUtf8("C:\\\xe4\xb8\xad\xe6\x96\x87")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host.toStdString());
        EXPECT_EQ(DriveMap::ToDrive(k.host), k.drive);
    }
}

// The real place of a path: the links of every level resolved (or of the levels above the last
// one), named by the drive whose root holds it, each root at its own real place.
TEST_F(DrivesTest, RealPlacesResolveTheLinksOfEveryLevel) {
    WriteFile("C:\\Data\\a.txt");
    MakeDirs("C:\\Nested");
    ASSERT_TRUE(QFile::link(Root() + "/d", Host("C:\\ToD")));
    ASSERT_TRUE(QFile::link(Host("C:\\Data\\a.txt"), Host("C:\\Data\\alias.txt")));
    ASSERT_TRUE(QFile::link(Root() + "/config", Host("C:\\Out")));
    ASSERT_TRUE(QFile::link(Host("C:\\Loop"), Host("C:\\Loop")));
    ASSERT_TRUE(QFile::link(Root() + "/d", Root() + "/dlink"));
    MapDrive('D', "fixed", Root() + "/dlink");  // a drive whose folder is itself a link
    const struct {
        const char* path;
        bool keepLast;
        const char* real;  // null: on no drive
    } cases[] = {
        {"C:\\Data\\a.txt", false, "C:\\Data\\a.txt"},
        {"c:\\Data\\.\\a.txt", false, "C:\\Data\\a.txt"},
        {"C:\\ToD\\x\\y", false, "D:\\x\\y"},  // missing levels as written
        {"C:\\ToD\\x", true, "D:\\x"},
        {"C:\\ToD", false, "D:\\"},
        {"C:\\ToD", true, "C:\\ToD"},
        {"C:\\Data\\alias.txt", false, "C:\\Data\\a.txt"},
        {"C:\\Data\\alias.txt", true, "C:\\Data\\alias.txt"},
        {"C:\\Out\\x", false, nullptr},
        {"C:\\Out", true, "C:\\Out"},
        {"C:\\Loop\\x", false, nullptr},
        {"D:\\x", false, "D:\\x"},
        {"K:\\x", false, nullptr},
        {"C:\\a*.txt", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.keepLast ? " keeping the last level" : ""));
        const std::optional<DrivePath> real = RealPlace(c.path, c.keepLast);
        ASSERT_EQ(real.has_value(), c.real != nullptr);
        if (real) {
            EXPECT_EQ(real->Text(), c.real);
        }
    }
    // Host paths, of a drop: by the real place, under no root lexically too.
    EXPECT_EQ(RealPlaceOfHost(Host("C:\\ToD\\x"))->Text(), "D:\\x");
    EXPECT_EQ(RealPlaceOfHost(Root() + "/d/x")->Text(), "D:\\x");
    EXPECT_EQ(RealPlaceOfHost(Root() + "/dlink/x", true)->Text(), "D:\\x");
    EXPECT_FALSE(RealPlaceOfHost(Host("C:\\Out\\x")));
    EXPECT_FALSE(RealPlaceOfHost("relative"));

    // A drive that is not ready, and a folder inside another letter's root (not there under
    // this one): as they are.
    MapDrive('E', "removable", Root() + "/gone");
    EXPECT_EQ(RealPlace("E:\\x\\..\\y")->Text(), "E:\\y");
    MapDrive('D', "fixed", Host("C:\\Nested"));
    EXPECT_EQ(RealPlace("C:\\Nested\\x")->Text(), "C:\\Nested\\x");
}

TEST_F(DrivesTest, DriveKindsByTheFirstThreeCharacters) {
    const std::pair<const char*, int> cases[] = {
        {"C:\\", DRIVE_FIXED},
        {"c:\\Data", DRIVE_FIXED},
        {"E:\\x", DRIVE_REMOVABLE},
        {"F:", DRIVE_REMOTE},
        {"g:/", DRIVE_CDROM},
        {"H:\\", DRIVE_RAMDISK},
        {"Q:\\", DRIVE_NO_ROOT_DIR},
        {"", DRIVE_NO_ROOT_DIR},
        {"C", DRIVE_NO_ROOT_DIR},
        {"C:x", DRIVE_NO_ROOT_DIR},
        {"\\\\srv\\x", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(DriveMap::GetDriveType(QString::fromLatin1(path)), kind) << path;
    }
    std::vector<QString> roots = DriveMap::LogicalDrives();
    EXPECT_EQ(roots, (std::vector<QString>{"C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\"}));
}

// ---- the map file ---------------------------------------------------------------------------

TEST_F(DrivesTest, MapFileEntriesParseAndFormat) {
    auto e = DriveMap::ParseEntry('e', "removable,/media/ann/My, Stick/x,uuid=12AB-34CD");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->letter, QChar('E'));
    EXPECT_EQ(e->kind, DRIVE_REMOVABLE);
    EXPECT_EQ(e->hostRoot, "/media/ann/My, Stick/x");  // a folder may hold commas
    EXPECT_EQ(e->identity, "uuid=12AB-34CD");
    EXPECT_EQ(DriveMap::FormatEntry(*e), "removable,/media/ann/My, Stick/x,uuid=12AB-34CD");

    auto f = DriveMap::ParseEntry('F', " Remote , /mnt/nas/ ");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, DRIVE_REMOTE);
    EXPECT_EQ(f->hostRoot, "/mnt/nas");
    EXPECT_TRUE(f->identity.isEmpty());
    EXPECT_EQ(DriveMap::ParseEntry('G', "floppy,/mnt/a")->kind, DRIVE_UNKNOWN);
    EXPECT_FALSE(DriveMap::ParseEntry('G', "fixed"));
    EXPECT_FALSE(DriveMap::ParseEntry('G', "fixed,relative/folder"));
    EXPECT_FALSE(DriveMap::ParseEntry('1', "fixed,/"));
}

TEST_F(DrivesTest, LoadingTheTestMapLeavesItAsItIs) {
    const QByteArray before = ReadHostFile(Ini());
    DriveMap::Load(HostProgramDir());
    EXPECT_EQ(ReadHostFile(Ini()), before);  // the host's own mounts lie under no mapped root
    ASSERT_EQ(DriveMap::Drives().size(), 6u);
    EXPECT_EQ(DriveMap::Drives()[4].letter, QChar('G'));
    EXPECT_EQ(DriveMap::Drives()[4].kind, DRIVE_CDROM);
    EXPECT_EQ(DriveMap::Drives()[4].hostRoot, QDir::cleanPath(Host("G:\\")));
}

TEST_F(DrivesTest, MissingMapIsWrittenFromTheMountTableAndKept) {
    // Other tests mount and unmount file systems at the same time; a new mount between the two
    // loads rightly gets a letter, so the round is tried again while the host's table moves.
    for (int attempt = 0;; ++attempt) {
        const QByteArray mountsBefore = ReadHostFile("/proc/self/mountinfo");
        QFile::remove(Ini());
        DriveMap::Load(HostProgramDir());
        const QByteArray written = ReadHostFile(Ini());
        EXPECT_TRUE(written.startsWith("[Drives]\nC=fixed,/\n")) << written.constData();
        ASSERT_FALSE(DriveMap::Drives().empty());
        EXPECT_EQ(DriveMap::Drives()[0].hostRoot, "/");
        EXPECT_EQ(DriveMap::ToDrive("/").value_or(""), "C:\\");
        DriveMap::Load(HostProgramDir());
        const QByteArray again = ReadHostFile(Ini());
        if (again != written && attempt < 20 &&
            ReadHostFile("/proc/self/mountinfo") != mountsBefore) {
            continue;
        }
        EXPECT_EQ(again, written);
        break;
    }
}

// The mount table of a desktop with a stick, a disc, shares and the usual system mounts.
const char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:5 / /proc rw - proc proc rw\n"
    "24 22 0:6 / /sys rw shared:2 - sysfs sysfs rw\n"
    "25 24 0:7 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "26 22 0:8 / /dev rw - devtmpfs udev rw\n"
    "27 26 0:9 / /dev/shm rw - tmpfs tmpfs rw\n"
    "28 22 0:10 / /run rw - tmpfs tmpfs rw\n"
    "29 28 0:11 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "30 29 0:12 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "31 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "32 22 7:0 / /snap/core/17 ro - squashfs /dev/loop0 ro\n"
    "33 22 0:13 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "34 22 8:17 / /media/ann/STICK rw,nosuid - vfat /dev/sdb1 rw\n"
    "35 22 11:0 / /media/ann/My\\040Disc ro - iso9660 /dev/sr0 ro\n"
    "36 22 0:40 / /mnt/nas rw - nfs4 srv:/export rw\n"
    "37 22 0:41 / /home/ann/remote rw - fuse.sshfs ann@host:/ rw\n"
    "38 22 0:42 / /mnt/ram rw - tmpfs scratch rw\n"
    "39 22 0:43 / /mnt/ram rw - tmpfs ramdisk rw\n"  // mounted over the one before
    "garbage line\n";

MountProbe FakeProbe(std::map<QString, QString> uuids) {
    MountProbe p;
    p.isRemovable = [](const MountEntry& m) {
        return m.source.startsWith("/dev/sdb") || m.source.startsWith("/dev/sdc");
    };
    p.uuidOf = [uuids](const MountEntry& m) {
        auto it = uuids.find(m.source);
        return it == uuids.end() ? QString() : it->second;
    };
    p.isFolder = [](const QString&) { return true; };
    return p;
}

std::vector<QString> Formatted(const std::vector<DriveInfo>& drives) {
    std::vector<QString> out;
    for (const DriveInfo& d : drives) {
        out.push_back(QString(d.letter) + "=" + DriveMap::FormatEntry(d));
    }
    return out;
}

TEST_F(DrivesTest, MountTableWriterGivesLettersKindsAndIdentities) {
    const auto mounts = DriveMap::ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 18u);
    EXPECT_EQ(mounts[13].mountPoint, "/media/ann/My Disc");
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 2u);
    EXPECT_EQ(mounts[0].fsType, "ext4");  // optional fields before the dash are passed over
    EXPECT_EQ(mounts[0].id, 22u);
    EXPECT_EQ(mounts[13].id, 35u);

    const auto probe = FakeProbe({{"/dev/sda1", "AAAA-BBBB"}, {"/dev/sdb1", "1234-ABCD"}});
    const auto fresh = DriveMap::AddMounts({}, true, mounts, probe);
    EXPECT_EQ(Formatted(fresh), (std::vector<QString>{
                                    "C=fixed,/",
                                    "D=fixed,/boot/efi,uuid=AAAA-BBBB",
                                    "E=removable,/media/ann/STICK,uuid=1234-ABCD",
                                    "F=cdrom,/media/ann/My Disc,src=/dev/sr0",
                                    "G=remote,/mnt/nas,src=srv:/export",
                                    "H=remote,/home/ann/remote,src=ann@host:/",
                                    "I=ramdisk,/mnt/ram,src=ramdisk",
                                }));

    // A later start: the stick is gone, another one is new; every letter stays.
    auto later = DriveMap::ParseMountInfo(
        QByteArray(kMountInfo)
            .replace("34 22 8:17 / /media/ann/STICK", "34 22 8:33 / /media/ann/NEW")
            .replace("/dev/sdb1", "/dev/sdc1"));
    const auto probe2 = FakeProbe({{"/dev/sda1", "AAAA-BBBB"}, {"/dev/sdc1", "5555-6666"}});
    auto kept = Formatted(DriveMap::AddMounts(fresh, false, later, probe2));
    auto expected = Formatted(fresh);
    expected.push_back("J=removable,/media/ann/NEW,uuid=5555-6666");
    EXPECT_EQ(kept, expected);

    // A free letter is used again before the end of the alphabet; the root needs no letter.
    std::vector<DriveInfo> sparse{fresh[0], fresh[2]};
    EXPECT_EQ(Formatted(DriveMap::AddMounts(sparse, false, later, probe2))[1],
              "D=fixed,/boot/efi,uuid=AAAA-BBBB");

    // A hand-made map that leaves "/" out gets nothing appended.
    std::vector<DriveInfo> own{{'C', DRIVE_FIXED, "/srv/data", {}}};
    EXPECT_EQ(Formatted(DriveMap::AddMounts(own, false, mounts, probe)),
              std::vector<QString>{"C=fixed,/srv/data"});
}

TEST_F(DrivesTest, MountKinds) {
    const MountProbe probe = FakeProbe({});
    struct Case {
        const char* type;
        const char* source;
        const char* where;
        int kind;
    };
    const Case cases[] = {
        {"ext4", "/dev/sda3", "/data", DRIVE_FIXED},
        {"btrfs", "/dev/nvme0n1p2", "/home", DRIVE_FIXED},
        {"exfat", "/dev/sdb1", "/media/x", DRIVE_REMOVABLE},
        {"udf", "/dev/sr1", "/media/dvd", DRIVE_CDROM},
        {"vfat", "/dev/sr0", "/media/cd", DRIVE_CDROM},
        {"iso9660", "/dev/loop3", "/mnt/iso", DRIVE_CDROM},
        {"ext4", "/dev/loop4", "/mnt/image", 0},
        {"cifs", "//srv/share", "/mnt/share", DRIVE_REMOTE},
        {"smb3", "//srv/share", "/mnt/share3", DRIVE_REMOTE},
        {"fuse.rclone", "drive:", "/mnt/cloud", DRIVE_REMOTE},
        {"ramfs", "ramfs", "/mnt/r", DRIVE_RAMDISK},
        {"tmpfs", "tmpfs", "/tmp", DRIVE_RAMDISK},
        {"tmpfs", "tmpfs", "/run/lock", 0},
        {"tmpfs", "tmpfs", "/run/media/ann", DRIVE_RAMDISK},
        {"ext4", "/dev/sdb2", "/run/media/ann/DISK", DRIVE_REMOVABLE},
        {"fuse.gvfsd-fuse", "gvfsd-fuse", "/home/ann/.gvfs", 0},
        {"erofs", "/dev/loop9", "/opt/img", 0},
        {"debugfs", "debugfs", "/debug", 0},
        {"ext4", "/dev/sda5", "/proc/x", 0},
    };
    for (const Case& k : cases) {
        MountEntry m{1, 1, "/", k.where, k.type, k.source};
        EXPECT_EQ(DriveMap::KindOfMount(m, probe), k.kind) << k.type << " " << k.where;
    }
}

// ---- readiness ------------------------------------------------------------------------------

// Every call on a drive that is not ready answers 71 (or, for the answering calls, nothing).
void ExpectNotReady(TbTest* t, QChar letter) {
    SCOPED_TRACE(std::string("drive ") + char(letter.unicode()));
    const QString r = QString(letter) + ":\\";
    EXPECT_FALSE(DriveMap::IsReady(letter));
    EXPECT_EQ(ErrorOf([&] { ProbeListing(r); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { ProbeListing(r + "Backup"); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { GetAttributes(r + "a.txt"); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { GetFileSize(r + "a.txt"); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { SetAttributes(r + "a.txt", 0); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { MakeDirectory(r + "New"); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { DeleteFile(r + "a.txt"); }), errDiskNotReady);
    EXPECT_EQ(ErrorOf([&] { DriveMap::ToHost(r + "a.txt"); }), errDiskNotReady);
    int err = 0;
    EXPECT_FALSE(CopyFileA("C:\\src.txt", r + "copy.txt", false, &err));
    EXPECT_EQ(err, errDiskNotReady);
    EXPECT_FALSE(CopyFileA(r + "a.txt", "C:\\back.txt", false, &err));
    EXPECT_EQ(err, errDiskNotReady);
    FindHandle h;
    FindData d;
    EXPECT_FALSE(h.First(r + "*", d));
    EXPECT_FALSE(h.First(r + "a.txt", d));
    FileTimes times;
    EXPECT_FALSE(GetFileTimesUtc(r + "a.txt", times));
    EXPECT_EQ(FreeBytes(r), -1);
    (void)t;
}

TEST_F(DrivesTest, DriveWhoseFolderIsGoneIsNotReady) {
    WriteFile("C:\\src.txt");
    EXPECT_TRUE(DriveMap::IsReady('e'));
    EXPECT_NO_THROW(ProbeListing("E:\\"));
    ASSERT_TRUE(QDir(Host("E:\\")).removeRecursively());
    EXPECT_EQ(DriveMap::GetDriveType("E:\\"), DRIVE_REMOVABLE);  // keeps its kind
    ExpectNotReady(this, 'E');
    EXPECT_FALSE(Exists("C:\\back.txt"));
    ASSERT_TRUE(QDir().mkpath(Host("E:\\")));
    EXPECT_TRUE(DriveMap::IsReady('E'));  // the stick is back
    EXPECT_NO_THROW(ProbeListing("E:\\"));
}

TEST_F(DrivesTest, DriveOnAnotherFileSystemThanRecordedIsNotReady) {
    WriteFile("C:\\src.txt");
    WriteFile("E:\\a.txt");  // stale files in the empty mount point must not count
    const QString identity = IdentityOf(Host("E:\\"));
    ASSERT_FALSE(identity.isEmpty());

    QByteArray map;
    for (char l : {'C', 'D'}) {
        map += Line(l, "fixed", Host(QString(QChar(l)) + ":\\"));
    }
    LoadMap(map + Line('E', "removable", Host("E:\\"), identity));
    EXPECT_TRUE(DriveMap::IsReady('E'));
    EXPECT_EQ(GetAttributes("E:\\a.txt"), FILE_ATTRIBUTE_ARCHIVE);

    for (const char* wrong : {"src=/dev/nonexistent", "uuid=0000-0000", "label=STICK"}) {
        LoadMap(map + Line('E', "removable", Host("E:\\"), wrong));
        ExpectNotReady(this, 'E');
    }
    EXPECT_FALSE(Exists("C:\\back.txt"));
}

TEST_F(DrivesTest, EmptyMountPointOfAnUnmountedStickIsNotReady) {
    WriteFile("C:\\src.txt");
    TmpfsMount stick(Root() + "/stick", "tbstick", "size=256k");
    if (!stick.mounted) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    const QString identity = IdentityOf(stick.folder);
    EXPECT_EQ(identity, "src=tbstick");
    LoadMap(Line('C', "fixed", Host("C:\\")) + Line('E', "removable", stick.folder, identity));
    int err = -1;
    EXPECT_TRUE(CopyFileA("C:\\src.txt", "E:\\on-stick.txt", false, &err));
    EXPECT_EQ(err, 0);

    stick.Unmount();  // the folder stays behind on the root disk
    WriteHostFile(stick.folder + "/a.txt", "stale");
    ExpectNotReady(this, 'E');
    EXPECT_FALSE(QFile::exists(stick.folder + "/copy.txt"));
    EXPECT_FALSE(QFile::exists(stick.folder + "/New"));
}

// A mount without a source still gets an identity from the writer of the map, so that its
// empty mount point is never taken for it.
TEST_F(DrivesTest, AMountWithoutASourceIsWrittenWithAnIdentityToo) {
    const auto mounts = DriveMap::ParseMountInfo(
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "40 22 0:44 / /mnt/blank rw - tmpfs  rw,size=64k\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].source, "");
    EXPECT_EQ(Formatted(DriveMap::AddMounts({}, true, mounts, FakeProbe({}))),
              (std::vector<QString>{"C=fixed,/", "D=ramdisk,/mnt/blank,fs=tmpfs"}));
    EXPECT_EQ(DriveMap::ParseEntry('D', "ramdisk,/mnt/blank,fs=tmpfs")->identity, "fs=tmpfs");

    // The real thing: a mount inside a mapped drive gets the next letter when the map is read.
    WriteFile("C:\\src.txt");
    const QString folder = Host("C:\\Blank");
    QDir().mkpath(folder);
    if (::mount("", folder.toUtf8().constData(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    struct Unmount {
        QString at;
        bool done = false;
        void Now() {
            if (!done) {
                ::umount2(at.toUtf8().constData(), MNT_DETACH);
                done = true;
            }
        }
        ~Unmount() { Now(); }
    } unmount{folder};
    DriveMap::Load(HostProgramDir());
    EXPECT_TRUE(ReadHostFile(Ini()).contains("\nI=ramdisk," + folder.toUtf8() + ",fs=tmpfs\n"))
        << ReadHostFile(Ini()).constData();
    EXPECT_TRUE(DriveMap::IsReady('I'));
    int err = -1;
    EXPECT_TRUE(CopyFileA("C:\\src.txt", "I:\\on-blank.txt", false, &err));

    unmount.Now();  // the folder stays behind on the disk below
    WriteHostFile(folder + "/a.txt", "stale");
    ExpectNotReady(this, 'I');
    EXPECT_FALSE(QFile::exists(folder + "/copy.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/New"));
}

// A mount whose folder name ends in a blank, or whose source does, is written into the map so
// that it reads back as the same drive: ready, with its own letter, and no new letter for it at
// the next start.
TEST_F(DrivesTest, AMountWithBlanksAtTheEndOfItsNamesReadsBackAsTheSameDrive) {
    struct Case {
        const char* name;
        QString folder;
        const char* source;
        QString written;  // the end of its line in the map
    } cases[] = {
        {"folder ends in a blank", "Disk ", "scratch", "/Disk /,src=scratch"},
        {"folder ends in a tab", "Disk\t", "scratch", "/Disk\t/,src=scratch"},
        {"folder ends in a no-break space", QString("Disk") + QChar(0xA0), "scratch",
         QString("/Disk") + QChar(0xA0) + "/,src=scratch"},
        {"source ends in a blank", "Share", "scratch ", "/Share,fs=tmpfs"},
        {"source holds another identity", "Share", "a,uuid=b", "/Share,fs=tmpfs"},
    };
    const QByteArray map = ReadHostFile(Ini());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(Ini(), map);
        DriveMap::Load(HostProgramDir());
        const QString drive = QDir::cleanPath(Host("C:\\"));
        const QString folder = drive + "/" + c.folder;
        TmpfsMount mount(folder, c.source, "size=256k");
        if (!mount.mounted) {
            GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
        }
        DriveMap::Load(HostProgramDir());
        const QByteArray written = ReadHostFile(Ini());
        EXPECT_TRUE(written.contains("\nI=ramdisk," + (drive + c.written).toUtf8() + "\n"))
            << written.constData();
        ASSERT_EQ(DriveMap::Drives().size(), 7u);
        EXPECT_EQ(DriveMap::Drives()[6].hostRoot, folder);
        EXPECT_TRUE(DriveMap::IsReady('I'));
        EXPECT_EQ(DriveMap::ToDrive(folder + "/a.txt").value_or(""), "I:\\a.txt");

        // The next start: the same letter, nothing added.
        DriveMap::Load(HostProgramDir());
        EXPECT_EQ(ReadHostFile(Ini()), written);
        EXPECT_EQ(DriveMap::Drives().size(), 7u);
        EXPECT_TRUE(DriveMap::IsReady('I'));
        mount.Unmount();
        QDir(folder).removeRecursively();
    }
    WriteHostFile(Ini(), map);
}

// A drive without a recorded identity (a map made by hand) whose stick is pulled while an
// operation runs: the rest of the operation must not write onto the disk below the empty
// mount point. Outside an operation the folder is taken as it is found, as before.
TEST_F(DrivesTest, ADrivesDeviceChangingDuringAnOperationMakesItNotReady) {
    WriteFile("C:\\src.txt");
    TmpfsMount stick(Host("E:\\"), "tbstick", "size=256k");
    if (!stick.mounted) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    ASSERT_TRUE(DriveMap::Drives()[2].identity.isEmpty());
    {
        const DriveOperation operation;
        int err = -1;
        EXPECT_TRUE(CopyFileA("C:\\src.txt", "E:\\first.txt", false, &err));
        {
            const DriveOperation nested;  // nested operations are one
            stick.Unmount();
        }
        ExpectNotReady(this, 'E');
        EXPECT_EQ(ErrorOf([&] { MakeDirectory("E:\\Backup"); }), errDiskNotReady);
        EXPECT_FALSE(QFile::exists(stick.folder + "/copy.txt"));
        EXPECT_FALSE(QFile::exists(stick.folder + "/New"));
        EXPECT_FALSE(QFile::exists(stick.folder + "/Backup"));
    }
    EXPECT_TRUE(DriveMap::IsReady('E'));

    // A drive that was not ready when the operation first asked is taken once it is there.
    ASSERT_TRUE(QDir(stick.folder).removeRecursively());
    {
        const DriveOperation operation;
        EXPECT_FALSE(DriveMap::IsReady('E'));
        ASSERT_TRUE(QDir().mkpath(stick.folder));
        EXPECT_TRUE(DriveMap::IsReady('E'));
    }
}

}  // namespace
