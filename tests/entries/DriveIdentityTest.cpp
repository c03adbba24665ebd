#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <ostream>
#include <vector>

#include "entries/EntriesFixture.h"
#include "platform/Clock.h"
#include "support/LoopFs.h"

// A backup drive on btrfs: the drive's folder is a subvolume mounted there, and its files
// report the subvolume's own device, not the one the mount table gives. Whatever identity the
// letter carries, it is ready while its folder lies on that file system, and only then.
namespace {

enum class Identity { Written, Source, Type, Uuid };

struct Case {
    const char* name;
    Identity identity;
    // The drive's folder below the mount point: "" the mount point itself, else an ordinary
    // folder there or (`nested`) a subvolume of its own inside the one mounted.
    const char* inside;
    bool nested;
    // Another file system that, mounted on the folder, must not count as the drive ("fs="
    // tells only the type, so another btrfs would).
    LoopFs::Kind other;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"WrittenByTheMap", Identity::Written, "", false, LoopFs::Btrfs},
    {"SourceByHand", Identity::Source, "", false, LoopFs::Btrfs},
    {"TypeByHand", Identity::Type, "", false, LoopFs::Ext4},
    {"UuidByHand", Identity::Uuid, "", false, LoopFs::Btrfs},
    {"SourceOfAFolderInsideTheMount", Identity::Source, "Backups", false, LoopFs::Btrfs},
    {"SourceOfANestedSubvolume", Identity::Source, "Nested", true, LoopFs::Btrfs},
};

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 20, 30));

QByteArray ReadHost(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<platform::MountEntry> MountTable() {
    return platform::DriveMap::ParseMountInfo(ReadHost("/proc/self/mountinfo"));
}

// The mount table's line of the mount at `point` (the last one, which hides the others).
std::optional<platform::MountEntry> MountAt(const QString& point) {
    std::optional<platform::MountEntry> found;
    for (const platform::MountEntry& m : MountTable()) {
        if (m.mountPoint == point) {
            found = m;
        }
    }
    return found;
}

// A subvolume of a btrfs file system mounted by hand at a folder, for the life of the object.
struct SubvolumeMount {
    QString at;
    bool mounted = false;
    QString why;
    bool Mount(const QString& device, const QString& folder, const QString& subvolume) {
        Unmount();
        at = folder;
        QDir().mkpath(at);
        mounted =
            LoopFs::Run("mount", {"-t", "btrfs", "-o", "subvol=" + subvolume, device, at}, &why);
        return mounted;
    }
    void Unmount() {
        if (mounted) {
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
            mounted = false;
        }
    }
    ~SubvolumeMount() { Unmount(); }
};

}  // namespace

class DriveIdentityTest : public EntriesTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetClockTo(kNow);
    }
    void ClickRestore() {
        platform::MsgBoxScript::Answer(platform::vbOK);
        ASSERT_TRUE(Form().cmdRestore[0]->isEnabled());
        Form().cmdRestore[0]->click();
        QApplication::processEvents();
    }
    // The map file as the fixture wrote it, with one more line, loaded.
    void LoadMapWith(const QString& line) {
        QFile f(HostProgramDir() + "/TbDrives.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(map_ + line.toUtf8() + "\n");
        f.close();
        platform::DriveMap::Load(HostProgramDir());
    }
    void ExpectNotReady(const char* why) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(platform::DriveMap::IsReady('I'));
        EXPECT_EQ(ErrorOf([] { platform::ProbeListing("I:\\Backup"); }), platform::errDiskNotReady);
        EXPECT_EQ(ErrorOf([] { platform::MakeDirectory("I:\\New"); }), platform::errDiskNotReady);
    }

    QByteArray map_;
};

TEST_P(DriveIdentityTest, ALetterIsReadyExactlyWhileItsFolderLiesOnItsFileSystem) {
    const Case& c = GetParam();
    {
        QFile f(HostProgramDir() + "/TbDrives.ini");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        map_ = f.readAll();
    }
    const QString images = Root() + "/images";
    LoopFs disk;
    if (!disk.Mount(LoopFs::Btrfs, images, Root() + "/disk")) {
        GTEST_SKIP() << "no btrfs: " << disk.Why().toStdString();
    }
    const std::optional<platform::MountEntry> top = MountAt(disk.MountPoint());
    ASSERT_TRUE(top);
    const QString device = top->source;
    for (const char* subvolume : {"one", "two"}) {
        QString out;
        ASSERT_TRUE(LoopFs::Run("btrfs",
                                {"subvolume", "create", disk.MountPoint() + "/" + subvolume}, &out))
            << out.toStdString();
    }
    // The drive: subvolume "one" mounted inside C:'s folder, as /home is inside /.
    const QString point = QDir::cleanPath(Host("C:\\Disk"));
    SubvolumeMount mount;
    ASSERT_TRUE(mount.Mount(device, point, "one")) << mount.why.toStdString();
    const QString folder = *c.inside == 0 ? point : point + "/" + c.inside;
    if (c.nested) {
        QString out;
        ASSERT_TRUE(LoopFs::Run("btrfs", {"subvolume", "create", folder}, &out))
            << out.toStdString();
    } else {
        QDir().mkpath(folder);
    }
    // What the fault rests on: the folder reports another device than its mount.
    const std::optional<platform::MountEntry> line = MountAt(point);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->root, "/one");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_NE(st.st_dev, makedev(line->major, line->minor));

    // The file system's UUID, as blkid reads it from the device; the program learns one only
    // from /dev/disk/by-uuid, which udev fills.
    QString uuid;
    LoopFs::Run("blkid", {"-p", "-s", "UUID", "-o", "value", device}, &uuid);
    const bool named = !uuid.isEmpty() && QFileInfo::exists("/dev/disk/by-uuid/" + uuid);

    QString identity;
    switch (c.identity) {
        case Identity::Written: {
            // As the first start writes the map; the image the test's disk is made on is taken
            // for a disk of its own, which a loop device's image otherwise is not.
            platform::MountProbe probe = platform::DriveMap::SystemProbe();
            probe.isLoopImage = [](const platform::MountEntry&) { return false; };
            const auto drives = platform::DriveMap::AddMounts(platform::DriveMap::Drives(), false,
                                                              MountTable(), probe);
            ASSERT_EQ(drives.size(), platform::DriveMap::Drives().size() + 1);
            const platform::DriveInfo& added = drives.back();
            identity = named ? "uuid=" + uuid : "src=" + device;
            EXPECT_EQ("I=" + platform::DriveMap::FormatEntry(added),
                      "I=fixed," + point + "," + identity);
            identity = added.identity;
            break;
        }
        case Identity::Source:
            identity = "src=" + device;
            break;
        case Identity::Type:
            identity = "fs=btrfs";
            break;
        case Identity::Uuid:
            if (!named) {
                GTEST_SKIP() << "/dev/disk/by-uuid has no link for the file system's UUID \""
                             << uuid.toStdString()
                             << "\" (no udev here), and a UUID is learnt only there";
            }
            identity = "uuid=" + uuid;
            break;
    }
    LoadMapWith("I=fixed," + folder + "," + identity);
    ASSERT_EQ(platform::DriveMap::Drives().back().identity, identity);
    EXPECT_TRUE(platform::DriveMap::IsReady('I'));

    // A folder entry backed up there, kept in step and restored, through the main window.
    WriteFile("C:\\Data\\Docs\\a.txt", "a");
    WriteFile("C:\\Data\\Docs\\b.txt", "b");
    WriteFile("C:\\Data\\Docs\\Sub\\c.txt", "c");
    QDir().mkpath(folder + "/Backup");
    Options options;
    options.dirs = {"I:\\Backup"};
    ASSERT_TRUE(LoadRecords({EntryRecord("Docs", "C:\\Data\\Docs", "I:\\Backup")}, options));
    const QString copy = folder + "/Backup/Data/Docs";
    ClickBackup();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadHost(copy + "/a.txt"), "a");
    EXPECT_EQ(ReadHost(copy + "/Sub/c.txt"), "c");
    QString name, source, dir, finalDir, path, date;
    tb::ParseListRecord(Record(0), name, source, dir, finalDir, path, date);
    EXPECT_EQ(path, "I:\\Backup\\Data\\Docs");
    EXPECT_FALSE(date.isEmpty());

    struct stat unchanged;
    ASSERT_EQ(::stat(QFile::encodeName(copy + "/b.txt").constData(), &unchanged), 0);
    WriteFile("C:\\Data\\Docs\\a.txt", "a changed");
    WriteFile("C:\\Data\\Docs\\Sub\\d.txt", "d");
    platform::SetClockTo(kNow.addSecs(30));
    ClickBackup();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadHost(copy + "/a.txt"), "a changed");
    EXPECT_EQ(ReadHost(copy + "/Sub/d.txt"), "d");
    ASSERT_EQ(::stat(QFile::encodeName(copy + "/b.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_ino, unchanged.st_ino);  // an unchanged file is not copied again

    WriteFile("C:\\Data\\Docs\\a.txt", "lost");
    QFile::remove(Host("C:\\Data\\Docs\\Sub\\c.txt"));
    ClickRestore();
    EXPECT_EQ(ReadFile("C:\\Data\\Docs\\a.txt"), "a changed");
    EXPECT_EQ(ReadFile("C:\\Data\\Docs\\Sub\\c.txt"), "c");

    // The other subvolume of the same file system is the same drive.
    ASSERT_TRUE(mount.Mount(device, point, "two")) << mount.why.toStdString();
    QDir().mkpath(folder);
    EXPECT_TRUE(platform::DriveMap::IsReady('I'));

    // Its empty mount point on the root disk is not.
    mount.Unmount();
    QDir().mkpath(folder + "/Backup");
    ExpectNotReady("the empty mount point");

    // Nor another file system on the folder.
    LoopFs other;
    if (!other.Mount(c.other, images, folder)) {
        GTEST_SKIP() << LoopFs::Name(c.other) << ": " << other.Why().toStdString();
    }
    ExpectNotReady(LoopFs::Name(c.other));
    other.Unmount();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Backup"});
}

INSTANTIATE_TEST_SUITE_P(Btrfs, DriveIdentityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
