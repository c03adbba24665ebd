/*
 * Checks how the main window keeps its two entry lists in step and what the rest of the window
 * shows once an entry is selected. Each test loads a list through the ListTest fixture and then
 * selects rows with SetIndex, key presses or clicks. It then reads back the combo, the hidden
 * list, the backup-folder combo, the properties labels, the scroll bar, the focus and the
 * file-manager requests. Tests that reload the form close it and reset form_ first, so each load
 * starts from a fresh window.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "backupdirs/FileManager.h"
#include "colours/ColorModel.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "mainwindow/ListFixture.h"
#include "platform/Profile.h"

using namespace tb;

namespace {

// Records every file-manager request made while it is alive, one "verb path" string per request,
// in the order made.
class FileManagerSpy {
  public:
    // Construct it only after the load, so requests made while loading stay out of the list.
    FileManagerSpy() {
        SetFileManagerHook(
            [this](const QString& verb, const QString& path) { requests << verb + u' ' + path; });
    }
    // The hook captures this, so it must be removed before the spy dies; otherwise a later request
    // would write into a destroyed list.
    ~FileManagerSpy() { SetFileManagerHook({}); }
    QStringList requests;
};

// Label texts begin with a resource string, so expected texts are built from the same string
// followed by the value.
QString R(int id) {
    return LoadResString(tb::MessageId(id));
}

}  // namespace

TEST_F(ListTest, SetIndexClampsAndKeepsBothListsTogether) {
    ASSERT_TRUE(LoadWith(Numbered(5)));
    frmMain& f = Form();
    // Pairs of requested and expected row for five entries. Past the end clamps to the last row
    // (250 gives 4), -1 clears the selection, and anything below -1 goes to row 0 (-7 gives 0).
    const std::pair<int, int> cases[] = {{250, 4}, {2, 2}, {4, 4}, {0, 0}, {-1, -1}, {-7, 0}};
    for (const auto& [asked, selected] : cases) {
        SCOPED_TRACE(asked);
        f.SetIndex(asked);
        EXPECT_EQ(f.lstHiddenList.currentRow(), selected);
        EXPECT_EQ(f.cboFileList->currentIndex(), selected);
        // With no selection there is no path to show, so the tooltip is checked only for a real
        // row.
        if (selected >= 0) {
            EXPECT_EQ(f.cboFileList->toolTip(), QStringLiteral("C:\\Data\\f%1.txt").arg(selected));
        }
    }
    Close();
    form_.reset();

    // Without the ini file the load starts with an empty list, where even row 0 cannot be selected
    // and both lists stay at -1.
    QFile::remove(IniPath());
    ASSERT_TRUE(Load());
    Form().SetIndex(0);
    EXPECT_EQ(Form().lstHiddenList.currentRow(), -1);
    EXPECT_EQ(Form().cboFileList->currentIndex(), -1);
}

TEST_F(ListTest, SelectingAnEntrySelectsItsBackupFolder) {
    MakeDirs("D:\\Backup");
    MakeDirs("D:\\Other");
    // The ini lists D:\Backup with another case plus a folder that was never created; D:\Missing
    // is not created either.
    ASSERT_TRUE(LoadWith(
        {
            {"a.txt", "C:\\Data\\a.txt", "D:\\Backup"},
            {"b.txt", "C:\\Data\\b.txt", "D:\\Other"},
            {"c.txt", "C:\\Data\\c.txt", "D:\\Missing"},
        },
        "[BackupDir]\nDir0=d:\\BACKUP\nDir1=E:\\Sticks\n"));
    frmMain& f = Form();
    // The load selected the first entry and with it its folder, listed in another case.
    EXPECT_EQ(f.cboBackupDirList->currentText(), "d:\\BACKUP");
    EXPECT_EQ(f.cboBackupDirList->toolTip(), "d:\\BACKUP");

    // A folder that exists but is not listed comes back into the list, sorted and selected...
    f.SetIndex(1);
    // D:\Other sorts between the two listed folders.
    EXPECT_EQ(Items(f.cboBackupDirList), QStringList({"d:\\BACKUP", "D:\\Other", "E:\\Sticks"}));
    EXPECT_EQ(f.cboBackupDirList->currentText(), "D:\\Other");
    // ...and waits for the next save of the lists.
    EXPECT_EQ(platform::GetProfileKeys("BackupDir", 32767, ConfigFile),
              QStringList({"Dir0", "Dir1"}));

    // A folder that is gone leaves the list without a selection.
    f.SetIndex(2);
    EXPECT_EQ(f.cboBackupDirList->currentIndex(), -1);
    // The missing folder is neither selected nor added, so the count stays at 3.
    EXPECT_EQ(f.cboBackupDirList->count(), 3);

    // Clicking into a name box selects its folder too, but never adds one.
    QTest::mouseClick(f.txtBackupName[0], Qt::LeftButton);
    EXPECT_EQ(f.cboBackupDirList->currentText(), "d:\\BACKUP");

    Close();
    // Closing saves the lists, and D:\Other now takes its sorted place as Dir1.
    EXPECT_EQ(platform::GetProfileSection("BackupDir", 32767, ConfigFile),
              QStringList({"Dir0=d:\\BACKUP", "Dir1=D:\\Other", "Dir2=E:\\Sticks"}));
}

TEST_F(ListTest, PropertiesPaneForFilesFoldersAndMissingSources) {
    // 1536 bytes is shown below as "1.5 KB".
    WriteFile("C:\\Data\\Report.TXT", QByteArray(1536, 'r'));
    // A folder of 12 files and 3 sub-folders.
    qint64 folderBytes = 0;
    for (int i = 0; i < 12; ++i) {
        // Files 0 to 3 sit in the root and files 4 to 11 spread over s1, s2 and s0 by i % 3,
        // giving 12 files in 3 sub-folders. Sizes run from 100 to 1200 bytes, 7800 in all.
        const QString sub = i < 4 ? "" : QStringLiteral("\\s%1").arg(i % 3);
        const QByteArray data(100 * (i + 1), 'x');
        WriteFile(QStringLiteral("C:\\Tree%1\\f%2.dat").arg(sub).arg(i), data);
        folderBytes += data.size();
    }
    ASSERT_TRUE(LoadWith({
        {"Report", "C:\\Data\\Report.TXT"},
        {"Tree", "C:\\Tree"},
        {"gone", "C:\\Data\\gone.txt"},
    }));
    frmMain& f = Form();

    // The first entry, a file, was selected by the load.
    QDateTime created, accessed, written;
    GetFileTimes("C:\\Data\\Report.TXT", created, accessed, written);
    EXPECT_EQ(f.lblName->text(), R(127) + "Report.TXT");
    EXPECT_TRUE(f.lblType->text().startsWith(R(128)));
    // Only the form of the type text is checked: after the prefix it must be non-empty and lower
    // case.
    const QString type = f.lblType->text().mid(R(128).size());
    EXPECT_FALSE(type.isEmpty());
    EXPECT_EQ(type, type.toLower());
    EXPECT_EQ(f.lblSize->text(), R(129) + "1.5 KB");
    EXPECT_EQ(f.lblCreateDate->text(), R(130) + DateTimeText(created));
    EXPECT_EQ(f.lblModifiedDate->text(), R(131) + DateTimeText(written));

    f.SetIndex(1);
    GetFileTimes("C:\\Tree", created, accessed, written);
    EXPECT_EQ(f.lblName->text(), R(127) + "Tree");
    EXPECT_EQ(f.lblSize->text(), R(129) + FormatFileSize(double(folderBytes)));
    // For a folder the create label carries the last-written time.
    EXPECT_EQ(f.lblCreateDate->text(), R(130) + DateTimeText(written));
    // For a folder this label holds the counts of files and sub-folders, 12 and 3, instead of a
    // date.
    EXPECT_EQ(f.lblModifiedDate->text(), "內含：12個檔案 , 3個資料夾");

    f.SetIndex(2);
    // A source that does not exist leaves every label holding just its prefix.
    EXPECT_EQ(f.lblName->text(), R(127));
    EXPECT_EQ(f.lblType->text(), R(128));
    EXPECT_EQ(f.lblSize->text(), R(129));
    EXPECT_EQ(f.lblCreateDate->text(), R(130));
    EXPECT_EQ(f.lblModifiedDate->text(), R(131));
}

TEST_F(ListTest, DatesThatCannotBeShownReadNotAvailable) {
    // A file system that holds times before 1800, as an unreadable time gives.
    QTemporaryDir shm(QStringLiteral("/dev/shm/tbXXXXXX"));
    if (!shm.isValid()) {
        GTEST_SKIP() << "no /dev/shm";
    }
    // Drive H is mapped onto the in-memory folder, so the entry's path reaches the file written
    // below.
    MapDrive('H', "fixed", shm.path());
    const QString host = shm.path() + "/old.txt";
    {
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const struct timespec times[2] = {{-8520336000LL, 0}, {-8520336000LL, 0}};  // 1700
    // Only the access and write times are set; the create time comes from the file system, hence
    // the two branches below.
    if (::utimensat(AT_FDCWD, QFile::encodeName(host).constData(), times, 0) != 0) {
        GTEST_SKIP() << "times before 1970 cannot be set here";
    }
    ASSERT_TRUE(LoadWith({{"old.txt", "H:\\old.txt"}}));
    frmMain& f = Form();
    QDateTime created, accessed, written;
    GetFileTimes("H:\\old.txt", created, accessed, written);
    // Confirms the file system kept the old time; otherwise the label check would test nothing.
    ASSERT_LT(written.date().year(), 1800);
    EXPECT_EQ(f.lblModifiedDate->text(), R(131) + R(268));
    if (created.date().year() >= 1800) {
        EXPECT_EQ(f.lblCreateDate->text(), R(130) + DateTimeText(created));
    } else {
        EXPECT_EQ(f.lblCreateDate->text(), R(130) + R(268));
    }
}

TEST_F(ListTest, PickingInTheComboScrollsWhileSetIndexLeavesTheList) {
    ASSERT_TRUE(LoadWith(Numbered(15)));
    frmMain& f = Form();
    // The focus checks below only hold once the window is really active.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

    // Picked by the user: the row comes into view and its Backup button gets the focus.
    f.cboFileList->setFocus();
    // End picks the last of 15 rows, and both lists follow.
    QTest::keyClick(f.cboFileList, Qt::Key_End);
    EXPECT_EQ(f.cboFileList->currentIndex(), 14);
    EXPECT_EQ(f.lstHiddenList.currentRow(), 14);
    EXPECT_EQ(f.VScroll1->value(), f.VScroll1->maximum());
    EXPECT_TRUE(f.cmdBackup[14]->hasFocus());

    // Selected by code while the focus is elsewhere: no scrolling, the focus goes to the row.
    f.VScroll1->setValue(0);
    f.cmdRemoveAll->setFocus();
    // SetIndex moves the focus but leaves the scroll position as it was.
    f.SetIndex(12);
    EXPECT_EQ(f.VScroll1->value(), 0);
    EXPECT_TRUE(f.cmdBackup[12]->hasFocus());
}

TEST_F(ListTest, MovingIntoANameBoxShowsItsEntry) {
    ASSERT_TRUE(LoadWith(Numbered(4)));
    frmMain& f = Form();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // A click into the third name box selects its entry in both lists.
    QTest::mouseClick(f.txtBackupName[2], Qt::LeftButton);
    EXPECT_TRUE(f.txtBackupName[2]->hasFocus());
    EXPECT_EQ(f.cboFileList->currentIndex(), 2);
    EXPECT_EQ(f.lstHiddenList.currentRow(), 2);
    EXPECT_EQ(f.cboFileList->toolTip(), "C:\\Data\\f2.txt");
    // Being edited: the desktop's window colour, the name as its tooltip.
    EXPECT_EQ(BackColorOf(f.txtBackupName[2]), SystemColor(COLOR_WINDOW));
    EXPECT_EQ(f.txtBackupName[2]->palette().color(QPalette::Base),
              ToQColor(SystemColor(COLOR_WINDOW)));
    EXPECT_EQ(f.txtBackupName[2]->toolTip(), "f2.txt");
}

TEST_F(ListTest, TargetAndPropertiesButtonsPassThePathToTheFileManager) {
    // The path holds a space, a semicolon and a $( ) sequence, and must reach the file manager
    // unchanged.
    WriteFile("C:\\Data\\a b;$(x).txt");
    WriteFile("D:\\Backup\\Data\\a b;$(x).txt");
    ASSERT_TRUE(LoadWith({
        {"a", "C:\\Data\\a b;$(x).txt", "D:\\Backup", "D:\\Backup\\Data\\a b;$(x).txt",
         "2024/03/05"},
        {"gone", "C:\\Data\\gone.txt", "D:\\Backup", "D:\\Backup\\Data\\gone.txt", "2024/03/05"},
    }));
    frmMain& f = Form();
    FileManagerSpy spy;
    f.cmdTargetSource->click();
    f.cmdTargetBackup->click();
    f.cmdProperties->click();
    EXPECT_EQ(spy.requests,
              QStringList({"show C:\\Data\\a b;$(x).txt", "show D:\\Backup\\Data\\a b;$(x).txt",
                           "properties C:\\Data\\a b;$(x).txt"}));
    // Neither the source nor the copy exists: the buttons do nothing.
    spy.requests.clear();
    // Neither the source nor the copy of the second entry was written.
    f.SetIndex(1);
    f.cmdTargetSource->click();
    f.cmdTargetBackup->click();
    f.cmdProperties->click();
    EXPECT_TRUE(spy.requests.isEmpty());
}
