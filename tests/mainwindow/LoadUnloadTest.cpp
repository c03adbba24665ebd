/*
 * Drives the main window's load and unload through the shared fixture and compares the settings
 * file byte for byte. WriteIni seeds the file before Load(). Load() refuses to start while another
 * copy holds the lock; otherwise it repairs bad or missing values and builds the entry list.
 * Close() runs the unload, which writes the settings and lists back. Tests freeze the clock so
 * schedule dates are fixed, inject write faults, hold the lock to act as a second copy, and reset
 * the form and delete the file between cases.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLockFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <cerrno>

#include "app/frmLogo.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// The colour repair runs before the settings are read: [Color] comes first, without BackColor.
const QByteArray kFirstStart =
    "[Color]\nNormalColor=-2147483630\nModifiedColor=16711680\nNoSourceColor=255\n"
    "BackupColor=-2147483633\nRestoreColor=-2147483633\nDeleteColor=-2147483633\n"
    "[Settings]\nAutoStart=0\nImmediateSave=0\nPlaySound=0\nRecycle=0\nTargetDir=0\nDeleteDir=0\n"
    // Then the schedule, written whole with its defaults (the clock frozen at kStart).
    "[Schedule]\nAction=0\nSaveOnceDate=2025/03/11 09:30:00\nScheduleOption=0\nEveryWeekday=4\n"
    "EveryMonthDay=12\nScheduleTime=00:01:00\nBackupDate=2025/03/12 09:30:00\n";
// A Wednesday.
const QDateTime kStart(QDate(2025, 3, 12), QTime(9, 30));

// Joins a name to the rest of a record, which starts at "<": Record("n", "<C:\\>D:\\|*?") gives
// "n<C:\\>D:\\|*?", the text BackupEntry::FromRecord parses.
QString Record(const QString& name, const QString& rest) {
    return name + rest;
}

}  // namespace

TEST_F(MainWindowTest, FirstStartWritesTheSixSettingsInOrderAndCloseKeepsThem) {
    // The schedule dates in kFirstStart follow the frozen clock: BackupDate is kStart itself and
    // SaveOnceDate lies one day earlier.
    platform::FreezeClock(kStart);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ini(), kFirstStart);
    EXPECT_TRUE(Form().isVisible());
    // With Recycle=0 the flags are 80; SettingsRepairTable shows 16 once Recycle is 1.
    EXPECT_EQ(FileOpFlags, 80);
    EXPECT_FALSE(Form().chkSound->isChecked());
    // A first start has no entries, so the list's scroll bar is expected to stay hidden.
    EXPECT_TRUE(Form().VScroll1->isHidden());
    Close();
    EXPECT_TRUE(Form().Unloaded());
    // Nothing to list: the unload rewrites [Settings] in place and adds no empty sections.
    EXPECT_EQ(Ini(), kFirstStart);
}

TEST_F(MainWindowTest, FirstStartsRepairsReplaceTheFileOnce) {
    platform::FreezeClock(kStart);
    // Thirteen repairs: six colours, six settings and the schedule, in one write; a second
    // write during the load would meet the fault and leave sections out.
    platform::InjectFault("write", ENOSPC, 1, 1);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ini(), kFirstStart);
    EXPECT_EQ(platform::TakeFault("write"), ENOSPC);
    // Cleared before Close so the unload's write cannot meet the fault; the unchanged file
    // afterwards shows the load's single write was whole.
    platform::ClearFaults();
    Close();
    EXPECT_EQ(Ini(), kFirstStart);
}

// Each row: the text of one key, what the load writes back (null: nothing), the value applied.
struct SettingsCase {
    // The Settings key under test; the other five are seeded as "0".
    const char* key;
    const char* text;  // null: the key is missing
    // What the load writes back; null means the key keeps the seeded text, compared after
    // trimming.
    const char* written;
    // The value the window applies, which the unload then writes as a number.
    int value;
};

// Worked rows from the table: "1.4" stays as text but applies as 1, "0.5" stays and applies as 0,
// "1.5" and "2.5" are rewritten to "0", and "70000" stays as text but applies as 0.
TEST_F(MainWindowTest, SettingsRepairTable) {
    const SettingsCase cases[] = {
        {"AutoStart", "2", "0", 0},       {"AutoStart", "-1", "0", 0},
        {"AutoStart", "abc", "0", 0},     {"AutoStart", "", "0", 0},
        {"PlaySound", "1.5", "0", 0},     {"PlaySound", "0.5", nullptr, 0},
        {"PlaySound", "1.4", nullptr, 1}, {"PlaySound", "70000", nullptr, 0},
        {"Recycle", "70000", nullptr, 0}, {"Recycle", "1", nullptr, 1},
        {"Recycle", "2.5", "0", 0},       {"DeleteDir", "1", nullptr, 1},
        {"TargetDir", "1", nullptr, 1},   {"ImmediateSave", " 1 ", nullptr, 1},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        QByteArray ini = "[Settings]\n";
        for (const char* key :
             {"AutoStart", "ImmediateSave", "PlaySound", "Recycle", "TargetDir", "DeleteDir"}) {
            // For {"Recycle", "1"} this yields AutoStart=0, ImmediateSave=0, PlaySound=0,
            // Recycle=1, TargetDir=0, DeleteDir=0, in that order.
            ini += QByteArray(key) + "=" + (qstrcmp(key, c.key) == 0 ? c.text : "0") + "\n";
        }
        WriteIni(ini);
        ASSERT_TRUE(Load());
        // The default "?" would show up only if the key were missing after the load.
        const QString stored = platform::GetProfileString("Settings", c.key, "?", 1024, ConfigFile);
        // A row that is not written back is expected to read as its text without surrounding
        // spaces, so " 1 " reads as "1".
        EXPECT_EQ(stored, c.written ? QString(c.written) : QString(c.text).trimmed());
        frmMain& f = Form();
        const QString key = c.key;
        if (key == "AutoStart") {
            EXPECT_EQ(f.chkAutoStart->isChecked(), c.value == 1);
        } else if (key == "PlaySound") {
            EXPECT_EQ(f.chkSound->isChecked(), c.value == 1);
        } else if (key == "ImmediateSave") {
            EXPECT_EQ(f.chkImmediateSave->isChecked(), c.value == 1);
        } else if (key == "TargetDir") {
            EXPECT_EQ(f.chkTargetDir->isChecked(), c.value == 1);
        } else if (key == "Recycle") {
            EXPECT_EQ(f.RecycleChoice, c.value);
            // The radio buttons are indexed by the value, so value 1 must check optRecycle[1].
            EXPECT_TRUE(f.optRecycle[c.value]->isChecked());
            EXPECT_EQ(FileOpFlags, c.value == 0 ? 80 : 16);
        } else {
            EXPECT_EQ(f.DeleteDirChoice, c.value);
            EXPECT_TRUE(f.optDeleteDir[c.value]->isChecked());
        }
        Close();
        // The unload writes what the window holds.
        EXPECT_EQ(platform::GetProfileString("Settings", c.key, "?", 1024, ConfigFile),
                  QString::number(c.value));
        // Dropping the form and deleting the file makes each case a fresh start, leaving no
        // sections from the previous case.
        form_.reset();
        QFile::remove(IniPath());
    }
}

TEST_F(MainWindowTest, SaveSettingsWritesItsOwnKeyOrderIntoANewFile) {
    ASSERT_TRUE(Load());
    // With the file gone, SaveSettings creates it from scratch, so its own key order shows, with
    // Recycle second rather than fourth as the load writes it.
    QFile::remove(IniPath());
    // Checking the radio button updates FileOpFlags at once, without a save.
    Form().optRecycle[1]->setChecked(true);
    EXPECT_EQ(FileOpFlags, 16);
    Form().SaveSettings();
    EXPECT_EQ(Ini(),
              "[Settings]\nAutoStart=0\nRecycle=1\nImmediateSave=0\nPlaySound=0\nTargetDir=0\n"
              "DeleteDir=0\n");
}

TEST_F(MainWindowTest, BackupFileLoadThresholdsAndSave) {
    QByteArray ini = kFirstStart + "[BackupFile]\n";
    ini += "a.txt=<C:\\Da>D:\\B|D:\\B*?\n";
    ini += "t13=<C:\\ab>D:\\|*?\n";                 // 13 characters from "<" on: kept
    ini += "t12=<C:\\a>D:\\|*?\n";                  // 12: skipped
    ini += "root=<C:\\>D:\\Backup|D:\\Backup*?\n";  // source of three characters: skipped
    ini += "nodir=<C:\\Data\\x>D:|D:\\x*?\n";       // backup folder of two characters: skipped
    ini +=
        "marked=<C:\\Data\\m.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\m.txt?2024/03/05 "
        "13:02:03@\n";
    // Missing from the result, so a name that differs from an earlier one only in letter case is
    // dropped.
    ini += "A.TXT=<C:\\Other\\a.txt>D:\\Backup|D:\\Backup\\Other*?\n";  // same name, other case
    ini += "broken=C:\\x>D:\\Backup|D:\\Backup*?<\n";                   // separators out of order
    WriteIni(ini);
    ASSERT_TRUE(Load());
    QStringList records;
    for (int i = 0; i < Form().lstHiddenList.count(); ++i) {
        records << Form().lstHiddenList.Record(i);
    }
    // Each stored record is the key followed by its value exactly as the file had it.
    EXPECT_EQ(records,
              QStringList({"a.txt<C:\\Da>D:\\B|D:\\B*?", "t13<C:\\ab>D:\\|*?",
                           "marked<C:\\Data\\m.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\m."
                           "txt?2024/03/05 13:02:03@"}));
    Close();
    const QStringList keys = platform::GetProfileKeys("BackupFile", 32767, ConfigFile);
    // The save rewrites the section with only the loaded entries, in list order; the skipped keys
    // are gone from the file.
    EXPECT_EQ(keys, QStringList({"a.txt", "t13", "marked"}));
    EXPECT_TRUE(platform::GetProfileString("BackupFile", "marked", "", 1024, ConfigFile)
                    .endsWith("13:02:03@"));
}

TEST_F(MainWindowTest, AtMostOneHundredEntriesLoadAndTheRestDropOutAtSave) {
    QByteArray ini = kFirstStart + "[BackupFile]\n";
    // Keys f0.txt through f100.txt, 101 in all: one more than the load accepts.
    for (int i = 0; i < 101; ++i) {
        ini += QStringLiteral("f%1.txt=<C:\\Data\\f%1.txt>D:\\Backup|D:\\Backup\\Data*?\n")
                   .arg(i)
                   .toUtf8();
    }
    WriteIni(ini);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Form().lstHiddenList.count(), 100);
    // The hundredth entry loaded is f99.txt, so the cut falls on the last line, f100.txt.
    EXPECT_EQ(Form().lstHiddenList.Record(99).left(7), "f99.txt");
    Close();
    const QStringList keys = platform::GetProfileKeys("BackupFile", 32767, ConfigFile);
    EXPECT_EQ(keys.size(), 100);
    EXPECT_FALSE(keys.contains("f100.txt"));
}

TEST_F(MainWindowTest, SaveLeavesOutRecordsTooShortOrWithoutName) {
    ASSERT_TRUE(Load());
    Form().lstHiddenList.append(
        BackupEntry::FromRecord(Record("n", "<C:\\>D:\\|*?")));  // rest of 11 characters
    Form().lstHiddenList.append(
        BackupEntry::FromRecord(Record("", "<C:\\Data>D:\\Bk|D:\\Bk*?")));  // no name
    Form().lstHiddenList.append(BackupEntry::FromRecord(Record("ok", "<C:\\Data>D:\\Bk|D:\\Bk*?")));
    Form().cboBackupDirList->addItem("D:");
    Form().cboBackupDirList->addItem("D:\\Bk");
    Close();
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile), QStringList({"ok"}));
    // A folder text of two characters keeps its index but gets no key.
    EXPECT_EQ(platform::GetProfileKeys("BackupDir", 32767, ConfigFile), QStringList({"Dir1"}));
}

TEST_F(MainWindowTest, CaptionsTooltipsAndGeometry) {
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    EXPECT_EQ(f.windowTitle(), "Tobrevin");
    for (int i = 1; i <= 10; ++i) {
        // Toolbar buttons 1 to 10 take resource strings 102 to 111 as their tooltips.
        EXPECT_EQ(f.Toolbar1Buttons[i]->toolTip(), LoadResString(tb::MessageId(101 + i))) << i;
    }
    EXPECT_EQ(f.cmdRemoveOne->text(), LoadResString(tb::MessageId(123)));
    EXPECT_EQ(f.cmdRemoveOne->toolTip(), LoadResString(tb::MessageId(124)));
    EXPECT_EQ(f.cmdTargetBackup->text(), LoadResString(tb::MessageId(119)));
    EXPECT_EQ(f.cmdTargetBackup->toolTip(), LoadResString(tb::MessageId(157)));
    EXPECT_EQ(f.cmdKeyinPath[2]->toolTip(), LoadResString(tb::MessageId(144)));
    EXPECT_EQ(f.mnuModification->text(), LoadResString(tb::MessageId(115)));
    EXPECT_EQ(f.mnuAbout->text(), LoadResString(tb::MessageId(172)));
    EXPECT_EQ(f.cboBackupDirList->toolTip(), LoadResString(tb::MessageId(174)));
    EXPECT_EQ(f.cmdBackup[0]->text(), LoadResString(tb::MessageId(162)));

    // 15 twips a pixel.
    EXPECT_EQ(f.size(), QSize(550, 362));
    EXPECT_EQ(f.cboFileList->geometry(), QRect(5, 45, 333, 18));
    EXPECT_EQ(f.fraSettings->geometry(), QRect(344, 178, 200, 104));
    EXPECT_EQ(f.fraBackupDir->geometry(), f.fraSettings->geometry());
    EXPECT_TRUE(f.fraBackupDir->isHidden());
    // Ten rows of 312 twips; the pane ends on the settings pane's bottom line.
    EXPECT_EQ(f.picListWindow->height(), 208);
    EXPECT_EQ(f.picContainer->geometry().bottom(), f.fraSettings->geometry().bottom());
    // One arrow step is one row of 312 twips; a page step of 936 is three rows.
    EXPECT_EQ(f.VScroll1->singleStep(), 312);
    EXPECT_EQ(f.VScroll1->pageStep(), 936);
    // The scroll bar's right edge lies within a pixel of the inner container's last column.
    EXPECT_NEAR(f.VScroll1->geometry().right(), f.picContainerInner->width() - 1, 1);
}

TEST_F(MainWindowTest, SecondCopyIsRefusedAndWritesNothing) {
    const QByteArray before =
        "[Settings]\nAutoStart=2\n[BackupFile]\nx=<C:\\Data\\x>D:\\Bk|D:\\Bk*?\n";
    WriteIni(before);
    QLockFile other(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Tobrevin.lock");
    // A stale time of 0 means QLockFile never treats this lock as stale, so Load() cannot take it
    // over.
    other.setStaleLockTime(0);
    ASSERT_TRUE(other.tryLock());
    platform::MsgBoxScript::ClearShown();
    EXPECT_FALSE(Load());
    const auto& shown = platform::MsgBoxScript::Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The prompt is the program name, a space and resource string 101.
    EXPECT_EQ(shown[0].prompt, "Tobrevin " + LoadResString(tb::MessageId(101)));
    EXPECT_EQ(shown[0].title, "Tobrevin");
    EXPECT_EQ(shown[0].style, platform::vbExclamation | platform::vbOKOnly);
    EXPECT_FALSE(Form().isVisible());
    form_.reset();
    // AutoStart=2 would be repaired on a normal load; the untouched file shows a refused copy
    // writes nothing.
    EXPECT_EQ(Ini(), before);
    EXPECT_FALSE(QFile::exists(platform::AutostartFilePath()));
}

// The second copy's box must be answerable: the splash is gone before it comes, and it was never
// asked to stay above other windows.
TEST_F(MainWindowTest, SecondCopysBoxComesAfterTheSplashIsGone) {
    QLockFile other(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Tobrevin.lock");
    other.setStaleLockTime(0);
    ASSERT_TRUE(other.tryLock());
    QPointer<frmLogo> logo = new frmLogo;
    logo->show();
    EXPECT_FALSE(logo->windowFlags() & Qt::WindowStaysOnTopHint);
    // Starts true so the test fails if the box is never shown and the watcher never runs.
    bool splashUpAtBox = true;
    platform::MsgBoxScript::Watch(
        [&](const platform::ShownBox&) { splashUpAtBox = logo && logo->isVisible(); });
    EXPECT_FALSE(Load());
    // The watcher is removed before logo and splashUpAtBox go out of scope.
    platform::MsgBoxScript::Watch({});
    EXPECT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
    EXPECT_FALSE(splashUpAtBox);
    // Deleting through the QPointer does nothing if the splash was already deleted.
    delete logo.data();
}

TEST_F(MainWindowTest, CloseArrivingInsideAHandlerWaitsForItAndUnloadsOnce) {
    platform::FreezeClock(kStart);
    ASSERT_TRUE(Load());
    int unloads = 0;
    Form().onUnloaded = [&] { ++unloads; };
    {
        platform::HandlerScope handler;
        Form().close();
        // Both close requests arrive while the handler scope is open; neither may unload yet.
        Delay(0.05);
        Form().close();
        EXPECT_FALSE(Form().Unloaded());
        // The controls must still exist while the handler runs.
        EXPECT_TRUE(Form().cboFileList != nullptr);
    }
    // Several event passes give the deferred close time to run after the handler scope ends.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(Form().Unloaded());
    // Two close requests, one unload.
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(Ini(), kFirstStart);
}

TEST_F(MainWindowTest, StartWithTheDesktop) {
    ASSERT_TRUE(Load());
    const QString entry = platform::AutostartFilePath();
    Form().chkAutoStart->setChecked(true);
    // Checking the box creates the autostart entry at once.
    ASSERT_TRUE(QFile::exists(entry));
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegOpenKeyA(platform::HKEY_CURRENT_USER,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &key),
              platform::ERROR_SUCCESS);
    quint32 length = 0;
    // A null data pointer asks only for the length; the second call reads into a buffer of that
    // size.
    ASSERT_EQ(platform::RegQueryValueExA(key, "Tobrevin", nullptr, nullptr, &length),
              platform::ERROR_SUCCESS);
    QByteArray data(int(length), '\0');
    ASSERT_EQ(platform::RegQueryValueExA(key, "Tobrevin", nullptr, &data, &length),
              platform::ERROR_SUCCESS);
    // The stored text ends in a NUL, which TrimNull removes before comparing with the program's
    // own path.
    EXPECT_EQ(TrimNull(QString::fromUtf8(data)), ProgramDir + OwnExeName);

    Form().chkAutoStart->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));

    // A value that is present is left as it is, whatever it names.
    QByteArray other = "C:\\Elsewhere\\tb104.exe";
    other.append('\0');
    // Setting the value brings the autostart file back, as the following open expects; its content
    // is kept as the baseline.
    ASSERT_EQ(platform::RegSetValueExA(key, "Tobrevin", platform::REG_SZ, other),
              platform::ERROR_SUCCESS);
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    Form().chkAutoStart->setChecked(true);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checking the box again leaves the file exactly as it was.
    EXPECT_EQ(f.readAll(), written);
    platform::RegCloseKey(key);
}

TEST_F(MainWindowTest, AutoStartAtLoadPutsAMissingEntryBack) {
    // AutoStart=1 with no autostart file on disk; the load must create it.
    WriteIni("[Settings]\nAutoStart=1\n");
    ASSERT_TRUE(Load());
    EXPECT_TRUE(Form().chkAutoStart->isChecked());
    EXPECT_TRUE(QFile::exists(platform::AutostartFilePath()));
}
