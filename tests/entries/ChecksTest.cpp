#include <cerrno>

#include "entries/Checks.h"
#include "entries/EntriesFixture.h"

using platform::vbCritical;
using platform::vbExclamation;

namespace {

// A cell of the drive-kind table: what the check answers for the path, and the one box it
// shows (text id and icon; 0 for none). `probe`: with the drive not ready the check asks for
// the device through the file-error box, and refuses when that is cancelled.
struct Cell {
    const char* check;
    const char* path;
    bool accepted;
    int text = 0;
    int icon = 0;
    bool probe = false;
};

constexpr int C = vbCritical;
constexpr int E = vbExclamation;

}  // namespace

class ChecksTest : public EntriesTest {
  protected:
    // Runs one check by its name; for the drop intake, whether the path became an entry.
    bool Run(const QString& check, const QString& path) {
        frmMain& f = Form();
        if (check == "source") {
            return f.CheckSoruceDeviceB(path);
        }
        if (check == "drop") {
            const int before = f.lstHiddenList.count();
            f.GetDropFiles(path);
            return f.lstHiddenList.count() == before + 1;
        }
        if (check == "backupdir") {
            return f.CheckBackupDir(path);
        }
        if (check == "restoreto") {
            return f.CheckSourceDeviceR(path);
        }
        return f.CheckBackupDevieceR(path);
    }

    void SetReady(QChar letter, const char* kind, bool ready) {
        MapDrive(letter, kind, Root() + (ready ? "/" + QString(letter.toLower()) : "/gone"));
    }
};

TEST_F(ChecksTest, DriveKindTableOfSourcesCopiesAndBackupFolders) {
    ASSERT_TRUE(LoadRecords());
    MakeDirs("E:\\Backup");
    const Cell cells[] = {
        // A source before a backup.
        {"source", "E:\\a.txt", false, 259, C},
        {"source", "C:\\", false, 260, C},
        {"source", "D:\\Data\\a.txt", true, 0, 0, true},
        {"source", "F:\\a.txt", false, 197, C},
        {"source", "G:\\", false, 262, C},
        {"source", "G:\\a.txt", true, 0, 0, true},
        {"source", "H:\\a.txt", false, 197, C},
        {"source", "Z:\\a.txt", false, 197, E},
        // A dropped path: no probe, and a drive of no known kind is refused without a word.
        {"drop", "E:\\a.txt", false, 259, C},
        {"drop", "C:\\", false, 260, C},
        {"drop", "C:\\Data\\a.txt", true},
        {"drop", "F:\\a.txt", false, 197, C},
        {"drop", "G:\\", false, 262, C},
        {"drop", "G:\\b.txt", true},
        {"drop", "H:\\a.txt", false, 197, C},
        {"drop", "Z:\\a.txt", false},
        // The current backup folder.
        {"backupdir", "", false, 206, E},
        {"backupdir", "D", false, 206, E},
        {"backupdir", "D:Backup", false, 206, E},
        {"backupdir", "E:\\", true, 0, 0, true},
        {"backupdir", "E:\\Backup", true},
        {"backupdir", "E:\\Nothing", false, 273, E},
        {"backupdir", "D:\\", false, 196, E},
        {"backupdir", "D:\\Backup", true},
        {"backupdir", "D:\\Nothing", false, 273, E},
        {"backupdir", "F:\\Backup", false, 275, E},
        {"backupdir", "G:\\Backup", false, 275, E},
        {"backupdir", "H:\\Backup", false, 275, E},
        {"backupdir", "Z:\\Backup", false, 275, E},
        // The target of a restore.
        {"restoreto", "E:\\a.txt", false, 234, C},
        {"restoreto", "D:\\Data\\a.txt", true, 0, 0, true},
        {"restoreto", "F:\\a.txt", false, 197, C},
        {"restoreto", "G:\\a.txt", false, 235, C},
        {"restoreto", "H:\\a.txt", false, 197, C},
        {"restoreto", "Z:\\a.txt", false, 236, C},
        // A copy to restore from.
        {"restorefrom", "E:\\a.txt", true, 0, 0, true},
        {"restorefrom", "D:\\Backup\\a.txt", true, 0, 0, true},
        {"restorefrom", "F:\\a.txt", false, 197, C},
        {"restorefrom", "G:\\a.txt", false, 236, C},
        {"restorefrom", "H:\\a.txt", false, 197, C},
        {"restorefrom", "Z:\\a.txt", false, 236, E},
    };
    const char* kinds[] = {"", "", "removable", "fixed", "remote", "cdrom", "ramdisk"};
    for (const Cell& c : cells) {
        const QString path = QString::fromUtf8(c.path);
        const QString where = QStringLiteral("%1 %2").arg(c.check, path);
        ClearBoxes();
        EXPECT_EQ(Run(c.check, path), c.accepted) << where.toStdString();
        std::vector<Box> expected;
        if (c.text == 273) {
            expected.push_back({Text(273) + " " + path + Text(274), c.icon});
        } else if (c.text != 0) {
            expected.push_back({Text(c.text), c.icon});
        }
        EXPECT_EQ(Prompts(), expected) << where.toStdString();

        if (c.probe) {
            // Not ready: the file-error box asks for the device; Cancel refuses.
            const QChar letter = path[0];
            const char* kind = kinds[platform::DriveMap::GetDriveType(path)];
            SetReady(letter, kind, false);
            ClearBoxes();
            EXPECT_FALSE(Run(c.check, path)) << where.toStdString();
            ASSERT_EQ(Boxes().size(), 1u) << where.toStdString();
            EXPECT_EQ(Boxes()[0].prompt, Text(391));
            EXPECT_EQ(Boxes()[0].title, Text(396));
            EXPECT_EQ(Boxes()[0].style, platform::vbRetryCancel | vbCritical);
            SetReady(letter, kind, true);
        }
    }
}

TEST_F(ChecksTest, TheReadinessProbeTriesAgainOnRetryAndCancelRefuses) {
    ASSERT_TRUE(LoadRecords());
    // The device is not ready once: Retry probes again and finds it.
    platform::InjectFault("list", ENOMEDIUM, 1);
    platform::MsgBoxScript::Answer(platform::vbRetry);
    EXPECT_TRUE(Form().CheckBackupDir("E:\\"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].prompt, Text(391));

    // Cancel refuses, and the focus goes to the backup folder's browse button.
    ClearBoxes();
    Form().cboFileList->setFocus();
    platform::InjectFault("list", ENOMEDIUM, 1);
    EXPECT_FALSE(Form().CheckBackupDir("E:\\"));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Form().focusWidget(), Form().cmdBackupDir);

    // A folder on a removable drive without its disk is not said to be missing: the disk is
    // asked for.
    ClearBoxes();
    SetReady('E', "removable", false);
    EXPECT_FALSE(Form().CheckBackupDir("E:\\Backup"));
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(391), C}}));
}

TEST_F(ChecksTest, OverlapOfSourceAndBackupFolderComparesTopLevels) {
    const struct {
        const char* source;
        const char* backupDir;
        int text;  // 0: not refused
    } cases[] = {
        {"D:\\Backup", "D:\\Backup", 271},
        {"D:\\Backup", "d:\\backup", 271},
        {"D:\\BACKUP\\x.txt", "D:\\Backup", 272},
        {"D:\\Backup\\Deep\\x.txt", "D:\\Backup", 272},
        {"D:\\Backup", "D:\\Backup\\Sub", 272},
        {"D:\\Backup\\Other\\a.txt", "D:\\Backup\\Sub", 272},
        {"C:\\Data", "C:\\Data\\Backup", 272},
        {"D:\\a.txt", "D:\\Backup", 0},
        {"D:\\Backup2\\a.txt", "D:\\Backup", 0},
        {"C:\\Backup\\a.txt", "D:\\Backup", 0},
    };
    for (const auto& c : cases) {
        ClearBoxes();
        EXPECT_EQ(tb::CheckSamePath(c.source, c.backupDir), c.text != 0) << c.source;
        const std::vector<Box> expected =
            c.text ? std::vector<Box>{{Text(c.text), vbCritical}} : std::vector<Box>{};
        EXPECT_EQ(Prompts(), expected) << c.source;
    }

    const struct {
        const char* path;
        const char* top;
    } levels[] = {
        {"C:\\A\\B\\f.txt", "C:\\A"},
        {"C:\\Recycled\\x", "C:\\Recycled"},
        {"C:\\Data", "C:\\"},
        {"C:\\f.txt", "C:\\"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\f", "\\\\server"},
        {"C", ""},
        {"", ""},
        {"ab", ""},
    };
    for (const auto& l : levels) {
        EXPECT_EQ(tb::ExtractFirstDirPath(l.path), QString(l.top)) << l.path;
    }
}
