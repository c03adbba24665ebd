#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "backupdirs/BackupDirList.h"
#include "backupdirs/FileManager.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "mainwindow/ListFixture.h"
#include "platform/Profile.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

QStringList Section(const char* name) {
    return platform::GetProfileSection(name, 32767, ConfigFile);
}

// Records what the file manager is asked to show.
class FileManagerSpy {
  public:
    FileManagerSpy() {
        SetFileManagerHook(
            [this](const QString& verb, const QString& path) { requests << verb + u' ' + path; });
    }
    ~FileManagerSpy() { SetFileManagerHook({}); }
    QStringList requests;
};

}  // namespace

TEST_F(ListTest, BackupDirLoadSortsEveryValueAndSaveRenumbers) {
    WriteIni(
        "[BackupDir]\nDir5=d:\\zeta\nDir9=C:\\Archive\nX=D:\\backup\nY=\nZ=D:\\Backup\n"
        "Short=E:\n");
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    // Sorted without regard to case; equal texts keep their file order; nothing is dropped.
    EXPECT_EQ(Items(f.cboBackupDirList),
              QStringList({"", "C:\\Archive", "D:\\backup", "D:\\Backup", "d:\\zeta", "E:"}));
    // No entries: the first folder is selected and the tooltip follows.
    EXPECT_EQ(f.cboBackupDirList->currentIndex(), 0);
    Close();
    // Items of two characters or fewer keep their index but get no key.
    EXPECT_EQ(Section("BackupDir"), QStringList({"Dir1=C:\\Archive", "Dir2=D:\\backup",
                                                 "Dir3=D:\\Backup", "Dir4=d:\\zeta"}));
}

TEST_F(ListTest, AddBackupDirToListSelectsAddsSortedAndWrites) {
    WriteIni("[BackupDir]\nDir0=D:\\Backup\n");
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    EXPECT_EQ(f.cboBackupDirList->toolTip(), "D:\\Backup");
    const QByteArray before = Ini();

    f.AddBackupDirToList("d:\\backup");  // listed already: only selected
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\Backup");
    EXPECT_EQ(f.cboBackupDirList->count(), 1);
    EXPECT_EQ(Ini(), before);

    f.cboBackupDirList->setCurrentIndex(-1);
    f.AddBackupDirToList("D:");  // too short: nothing at all
    EXPECT_EQ(f.cboBackupDirList->count(), 1);
    EXPECT_EQ(f.cboBackupDirList->currentIndex(), -1);
    EXPECT_EQ(Ini(), before);

    f.AddBackupDirToList("C:\\Archive");
    EXPECT_EQ(Items(f.cboBackupDirList), QStringList({"C:\\Archive", "D:\\Backup"}));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "C:\\Archive");
    EXPECT_EQ(f.cboBackupDirList->toolTip(), "C:\\Archive");
    EXPECT_EQ(Section("BackupDir"), QStringList({"Dir0=C:\\Archive", "Dir1=D:\\Backup"}));

    // A selected item keeps its selection while another sorts in before it.
    f.cboBackupDirList->setCurrentIndex(1);
    AddSortedItem(f.cboBackupDirList, "A:\\");
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\Backup");

    // The browse button's dialog cancelled: nothing changes.
    const QByteArray now = Ini();
    platform::SetBrowseScript([](const platform::BrowseRequest&) { return std::nullopt; });
    f.cmdBackupDir->click();
    platform::SetBrowseScript({});
    EXPECT_EQ(Ini(), now);
    EXPECT_EQ(f.cboBackupDirList->count(), 3);
}

TEST_F(ListTest, BackupDirExistsOnlyForListedExistingFolders) {
    MakeDirs("D:\\Backup");
    WriteIni("[BackupDir]\nDir0=d:\\Backup\nDir1=D:\\Gone\n");
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    MakeDirs("D:\\NotListed");
    FileManagerSpy spy;

    f.cboBackupDirList->setCurrentIndex(-1);
    EXPECT_FALSE(f.BackupDirExists("D:\\Gone"));
    EXPECT_FALSE(f.BackupDirExists("D:\\NotListed"));
    EXPECT_FALSE(f.BackupDirExists("D:\\"));
    EXPECT_EQ(f.cboBackupDirList->currentIndex(), -1);

    EXPECT_TRUE(f.BackupDirExists("D:\\Backup"));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "d:\\Backup");
    EXPECT_TRUE(spy.requests.isEmpty());

    // With "show its location" ticked, the folder as the list spells it is shown.
    f.chkTargetDir->setChecked(true);
    f.cboBackupDirList->setCurrentIndex(-1);
    EXPECT_TRUE(f.BackupDirExists("D:\\Backup"));
    EXPECT_EQ(spy.requests, QStringList({"show d:\\Backup"}));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "d:\\Backup");
}

TEST_F(ListTest, EmptyBackupDirListShowsItsTooltipText) {
    ASSERT_TRUE(Load());
    EXPECT_EQ(Form().cboBackupDirList->toolTip(), LoadResString(tb::MessageId(174)));
}
