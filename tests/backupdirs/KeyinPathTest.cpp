#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "backupdirs/FileManager.h"
#include "backupdirs/KeyinPath.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "support/ListFixture.h"

using namespace tb;
using platform::MsgBoxScript;

namespace {

QStringList Section(const char* name) {
    return platform::GetProfileSection(name, 32767, ConfigFile);
}

// The string-table ids that the shown boxes begin with, in order.
std::vector<int> ShownIds(std::initializer_list<int> candidates) {
    std::vector<int> ids;
    for (const platform::ShownBox& box : MsgBoxScript::Shown()) {
        int found = -1;
        for (int id : candidates) {
            if (box.prompt.startsWith(LoadResString(tb::MessageId(id)))) {
                found = id;
                break;
            }
        }
        ids.push_back(found);
    }
    return ids;
}

class FileManagerSpy {
  public:
    FileManagerSpy() {
        SetFileManagerHook(
            [this](const QString& verb, const QString& path) { requests << verb + u' ' + path; });
    }
    ~FileManagerSpy() { SetFileManagerHook({}); }
    QStringList requests;
};

class KeyinTest : public ListTest {
  protected:
    // Types the text into the open pane and presses Apply.
    void Apply(const QString& typed) {
        frmMain& f = Form();
        f.txtBackupDirPath->setText(typed);
        f.cmdKeyinPath[0]->click();
    }
};

}  // namespace

TEST_F(KeyinTest, TypedPathsAreNormalisedCheckedAndListed) {
    MakeDirs("D:\\Backup");
    WriteFile("D:\\AFile");
    WindowsFolder = "C:\\Windows";
    WriteIni("[BackupDir]\nDir0=D:\\Backup\n");
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    f.cmdKeyinBackupDir->click();
    ASSERT_TRUE(f.fraBackupDir->isVisible());
    ASSERT_FALSE(f.fraSettings->isVisible());

    const std::initializer_list<int> texts = {191, 192, 194, 196, 197, 207,
                                              215, 241, 261, 276, 277};
    struct Case {
        QString typed;
        std::vector<int> answers;  // to the questions, in order
        std::vector<int> boxes;    // the ids the boxes begin with
        QString box;               // the path box afterwards
        QString listed;            // the selected folder afterwards; "" when nothing was added
    };
    const Case cases[] = {
        // Blanks around the path and its levels go; the letter keeps its case.
        {" d:\\ Typed \\ Daily ", {}, {}, "d:\\Typed\\Daily", "d:\\Typed\\Daily"},
        {"D:\\Trail\\", {}, {}, "D:\\Trail", "D:\\Trail"},
        {"D:\\Trail\\\\", {}, {191}, "D:\\Trail\\\\", ""},
        {"D:\\\\Backup", {}, {191}, "D:\\\\Backup", ""},
        {"D:\\ \\Daily", {}, {191}, "D:\\ \\Daily", ""},
        {"D:\\Back*up", {}, {277}, "D:\\Back*up", ""},
        {"D:Backup", {}, {191}, "D:Backup", ""},
        {":\\Backup", {}, {191}, ":\\Backup", ""},
        {"K:\\Backup", {}, {191}, "K:\\Backup", ""},  // no such drive
        // Levels of dots alone name no new folder.
        {"D:\\..", {}, {191}, "D:\\..", ""},
        {"D:\\Backup\\..\\Windows", {}, {191}, "D:\\Backup\\..\\Windows", ""},
        {"D:\\Backup\\ ... ", {}, {191}, "D:\\Backup\\ ... ", ""},
        {"D:\\.", {}, {191}, "D:\\.", ""},
        // Roots: a fixed drive's refused once, a removable one's after its question.
        {"C:\\", {}, {196}, "C:\\", ""},
        {"E:\\", {platform::vbCancel}, {192}, "E:\\", ""},
        {"E:\\", {platform::vbOK}, {192}, "E:\\", "E:\\"},
        {"G:\\", {}, {191}, "G:\\", ""},
        {"G:\\Backup", {}, {261}, "G:\\Backup", ""},
        {"F:\\Backup", {}, {197}, "F:\\Backup", ""},
        {"H:\\Backup", {}, {197}, "H:\\Backup", ""},
        {"E:\\Stick\\Sub", {platform::vbOK}, {192}, "E:\\Stick\\Sub", "E:\\Stick\\Sub"},
        // Listed already, in another letter case: selected, nothing new.
        {"d:\\BACKUP", {}, {215}, "d:\\BACKUP", "D:\\Backup"},
        {"C:\\Windows\\Backup", {}, {207}, "C:\\Windows\\Backup", ""},
        {"c:\\recycled", {}, {241}, "c:\\recycled", ""},
        {"C:\\Recycled\\Old", {}, {}, "C:\\Recycled\\Old", "C:\\Recycled\\Old"},
        // A file of that name blocks the folder.
        {"D:\\AFile\\Sub", {}, {194}, "D:\\AFile\\Sub", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        MsgBoxScript::ClearShown();
        for (int a : c.answers) {
            MsgBoxScript::Answer(a);
        }
        const QStringList before = Items(f.cboBackupDirList);
        f.cboBackupDirList->setCurrentIndex(-1);
        Apply(c.typed);
        EXPECT_EQ(ShownIds(texts), c.boxes);
        EXPECT_EQ(f.txtBackupDirPath->text(), c.box);
        EXPECT_EQ(f.cboBackupDirList->currentText(), c.listed);
        if (c.listed.isEmpty() || c.boxes == std::vector<int>{215}) {
            EXPECT_EQ(Items(f.cboBackupDirList), before);
        } else {
            EXPECT_TRUE(Exists(c.listed)) << "created";
            EXPECT_TRUE(Section("BackupDir")
                            .contains(QStringLiteral("Dir%1=%2")
                                          .arg(f.cboBackupDirList->currentIndex())
                                          .arg(c.listed)));
        }
    }
    // The refusal of the invalid characters lists them.
    MsgBoxScript::ClearShown();
    Apply("D:\\a|b");
    ASSERT_EQ(MsgBoxScript::Shown().size(), 1u);
    EXPECT_EQ(MsgBoxScript::Shown()[0].prompt,
              LoadResString(tb::MessageId(277)) + "\r\n/ : * ? \" < > |");
    EXPECT_FALSE(Exists("C:\\Windows\\Backup"));
    EXPECT_FALSE(Exists("D:\\AFile\\Sub"));

    // Cancel empties the box; Close brings the settings pane back.
    f.cmdKeyinPath[1]->click();
    EXPECT_EQ(f.txtBackupDirPath->text(), "");
    f.cmdKeyinPath[2]->click();
    EXPECT_FALSE(f.fraBackupDir->isVisible());
    EXPECT_TRUE(f.fraSettings->isVisible());
}

TEST_F(KeyinTest, MissingLevelsAreCreatedOneByOneThenListedAndShown) {
    MakeDirs("D:\\New");
    WriteIni("[BackupDir]\nDir0=D:\\Gone\n");
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    f.cmdKeyinBackupDir->click();
    f.chkTargetDir->setChecked(true);
    FileManagerSpy spy;

    Apply("D:\\New\\Deep\\Path");
    EXPECT_TRUE(MsgBoxScript::Shown().empty());
    EXPECT_TRUE(QFileInfo(Host("D:\\New\\Deep\\Path")).isDir());
    EXPECT_EQ(Items(f.cboBackupDirList), QStringList({"D:\\Gone", "D:\\New\\Deep\\Path"}));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\New\\Deep\\Path");
    EXPECT_EQ(Section("BackupDir"), QStringList({"Dir0=D:\\Gone", "Dir1=D:\\New\\Deep\\Path"}));
    // One argument: the folder, blanks and all.
    EXPECT_EQ(spy.requests, QStringList({"show D:\\New\\Deep\\Path"}));

    // A listed folder deleted outside the program is made again, not listed twice.
    spy.requests.clear();
    // Made in the spelling the list holds: the list names that folder.
    Apply("d:\\gone");
    EXPECT_TRUE(QFileInfo(Host("D:\\Gone")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Host("d:\\gone")));
    EXPECT_EQ(Items(f.cboBackupDirList), QStringList({"D:\\Gone", "D:\\New\\Deep\\Path"}));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\Gone");
    EXPECT_EQ(spy.requests, QStringList({"show D:\\Gone"}));

    // Found listed: selected and shown as listed, then text 215.
    spy.requests.clear();
    Apply("D:\\GONE");
    EXPECT_EQ(spy.requests, QStringList({"show D:\\Gone"}));
    ASSERT_EQ(MsgBoxScript::Shown().size(), 1u);
    EXPECT_EQ(MsgBoxScript::Shown()[0].prompt, LoadResString(tb::MessageId(215)));

    // A path with blanks inside a level travels whole.
    spy.requests.clear();
    Apply("D:\\My Backups\\Week 1");
    EXPECT_EQ(spy.requests, QStringList({"show D:\\My Backups\\Week 1"}));

    EXPECT_TRUE(MakeBackupDir("D:\\New\\Deep"));
}

// Showing the new folder: a run-time error goes to the file-error box and the path box gets
// the focus back; a fault is no file error and leaves the click.
TEST_F(KeyinTest, AFileErrorShowingTheFolderIsToldAFaultIsNotPassedOver) {
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    f.cmdKeyinBackupDir->click();
    f.chkTargetDir->setChecked(true);
    SetFileManagerHook([](const QString&, const QString&) {
        throw platform::RuntimeError(platform::errPermissionDenied);
    });
    EXPECT_NO_THROW(CreateBackupDir(f, f.KeyinControls(), "D:\\Shown"));
    ASSERT_EQ(MsgBoxScript::Shown().size(), 1u);
    EXPECT_EQ(MsgBoxScript::Shown()[0].prompt, LoadResString(MsgPermissionDenied));
    SetFileManagerHook(
        [](const QString&, const QString&) { throw std::logic_error("broken invariant"); });
    EXPECT_THROW(CreateBackupDir(f, f.KeyinControls(), "D:\\Shown2"), std::logic_error);
    f.txtBackupDirPath->setText("D:\\Shown3");
    EXPECT_THROW(cmdKeyinPath_Click(f, f.KeyinControls(), 0), std::logic_error);
    SetFileManagerHook({});
}

TEST_F(KeyinTest, EnterMovesToApplyAndAppliesFromThere) {
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    f.activateWindow();
    f.cmdKeyinBackupDir->click();
    QApplication::processEvents();
    f.txtBackupDirPath->setText("D:\\Entered");
    QTest::keyClick(f.txtBackupDirPath, Qt::Key_Return);
    EXPECT_TRUE(f.cmdKeyinPath[0]->hasFocus());
    EXPECT_FALSE(Exists("D:\\Entered"));
    QTest::keyClick(f.cmdKeyinPath[0], Qt::Key_Return);
    EXPECT_TRUE(Exists("D:\\Entered"));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\Entered");
}

TEST_F(KeyinTest, EveryDriveIsFoundHoweverManyThereAre) {
    std::vector<platform::DriveInfo> drives = platform::DriveMap::Drives();
    for (char c = 'I'; c <= 'Z'; ++c) {
        const QString folder = Root() + "/" + QChar(c).toLower();
        QDir().mkpath(folder);
        drives.push_back({QChar(c), platform::DRIVE_FIXED, folder, {}});
    }
    platform::DriveMap::Set(drives);
    ASSERT_GT(platform::DriveMap::LogicalDrives().size(), 15u);
    EXPECT_TRUE(DriverExists("z:"));
    EXPECT_TRUE(DriverExists("C:"));
    EXPECT_EQ(ValidKeyinPath("Z:\\Last"), "Z:\\Last");
    EXPECT_TRUE(MsgBoxScript::Shown().empty());
}

TEST_F(KeyinTest, WindowsFolderAndEverythingBelowItButTheDesktop) {
    WindowsFolder = "C:\\Sys\\Windows";
    DesktopFolder = "C:\\Sys\\Windows\\Desktop";
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Sys\\Windows", true},
        {"c:\\SYS\\windows", true},
        {"C:\\Sys\\Windows\\Temp", true},
        {"C:\\Sys\\Windows\\Temp\\Deep", true},
        {"C:\\Sys\\Windows\\", true},
        {"C:\\Sys\\Windows2", false},
        {"C:\\Sys", false},
        {"D:\\Sys\\Windows", false},
        {"C:\\Sys\\Windows\\Desktop", false},
        {"c:\\sys\\windows\\desktop", false},
        {"C:\\Sys\\Windows\\Desktop\\Sub", true},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(WindowsDir(folder), expected) << folder;
    }
    WindowsFolder.clear();
    EXPECT_FALSE(WindowsDir("C:\\Sys\\Windows"));
}
