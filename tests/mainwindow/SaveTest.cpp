/*
 * Tests that saving the settings file writes the whole list in one replace, so a fault, a full
 * disk or a read-only folder leaves the old file byte for byte, shows one error box and leaves no
 * temporary file. They also check that a file that cannot be used at start is reported once and
 * never overwritten, that a killed save's leftovers go at the next start, and that a program
 * folder outside the drive map refuses to start. Most tests follow one pattern: MakeFile records
 * the program's own form of a 100-entry file, then Load, RedateAll, an injected fault or mount,
 * Close, and a compare of Ini() with the recorded bytes. The mount tests need root and skip
 * otherwise.
 */
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <cerrno>

#include "app/Start.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// Builds record i with the given date; the key "f<i>.txt" leads, so Entry(3, kOld) starts
// "f3.txt<C:\Data\f3.txt>" and ends "?2024/01/02 03:04:05".
QString Entry(int i, const QString& date) {
    return QStringLiteral(
               "f%1.txt<C:\\Data\\f%1.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\f%1.txt?")
               .arg(i) +
           date;
}

// A pid that no process has: a child that has ended.
pid_t DeadPid() {
    // The child exits at once and waitpid reaps it, so when this returns the pid belongs to no
    // process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Everything in a folder, hidden names included.
QStringList Entries(const QString& hostFolder) {
    return QDir(hostFolder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

// Detaches the mount at `at` when the scope ends, also when an ASSERT returns early; MNT_DETACH
// unmounts even while files there are open.
struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
};

class SaveTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The first start writes the schedule from the clock: keep it still so files compare.
        platform::FreezeClock(QDateTime(QDate(2025, 3, 12), QTime(9, 30)));
    }
    // A settings file with 100 entries, as the program itself writes it.
    QByteArray MakeFile(const QString& date) {
        // The file is loaded and closed once so the program rewrites it in its own form; the
        // returned bytes are what later saves are compared with exactly.
        QByteArray ini = "[BackupFile]\n";
        for (int i = 0; i < 100; ++i) {
            QString key, rest;
            // The record is split into key and rest, and they are joined with '=' as one ini line.
            SplitListRecord(Entry(i, date), key, rest);
            ini += (key + '=' + rest + '\n').toUtf8();
        }
        WriteIni(ini);
        EXPECT_TRUE(Load());
        Close();
        // Dropping the form lets the next Load build a fresh one.
        form_.reset();
        return Ini();
    }
    void RedateAll(const QString& date) {
        // Row i must hold file i, as after MakeFile; only the date changes, so a whole save gives
        // exactly the other recorded file.
        for (int i = 0; i < Form().lstHiddenList.count(); ++i) {
            Form().lstHiddenList.replace(i, BackupEntry::FromRecord(Entry(i, date)));
        }
    }
    static const std::vector<platform::ShownBox>& Boxes() {
        return platform::MsgBoxScript::Shown();
    }
    // The one box of a failed save: the file's name and the reason.
    static void ExpectSaveFailureBox(int number) {
        // Exactly one box: message 601, the settings file's name and the text of error `number`,
        // each on its own line.
        ASSERT_EQ(Boxes().size(), 1u);
        const platform::ShownBox& b = Boxes()[0];
        EXPECT_EQ(b.prompt, LoadResString(tb::MessageId(601)) + '\n' + ConfigFile + '\n' +
                                FileErrorText(number));
        EXPECT_EQ(b.style, platform::vbOKOnly | platform::vbCritical);
        EXPECT_EQ(b.title, "Tobrevin");
    }
    QStringList Leftovers() const {
        QStringList out;
        for (const QString& n : Entries(HostProgramDir())) {
            if (n.startsWith(".TbConfig.ini.tmp")) {
                out << n;
            }
        }
        return out;
    }
};

const char* const kOld = "2024/01/02 03:04:05";
const char* const kNew = "2025/06/07 08:09:10";

TEST_F(SaveTest, CloseIsOneWriteWhereverAFaultHits) {
    const QByteArray newer = MakeFile(kNew);
    const QByteArray old = MakeFile(kOld);
    ASSERT_NE(old, newer);
    ASSERT_EQ(MakeFile(kOld), old);  // the program's own file: a close rewrites it unchanged

    // Each fault point is tried with several skip counts: a fault on the first call must fail the
    // save, keep the old file and show box 61, while any later skip must let the whole new file
    // through with no box.
    for (const char* point : {"ini-create", "write", "ini-sync", "ini-rename"}) {
        for (int skip : {0, 1, 2, 5, 40}) {
            SCOPED_TRACE(std::string(point) + " after " + std::to_string(skip));
            WriteIni(old);
            ASSERT_TRUE(Load());
            RedateAll(kNew);
            platform::MsgBoxScript::ClearShown();
            platform::InjectFault(point, ENOSPC, 1000, skip);
            Close();
            platform::ClearFaults();
            const QByteArray after = Ini();
            // Whatever happens, the file is one of the two whole states, never a mix.
            EXPECT_TRUE(after == old || after == newer);
            if (skip == 0) {
                EXPECT_EQ(after, old);
                ExpectSaveFailureBox(61);
            } else {
                EXPECT_EQ(after, newer);
                EXPECT_TRUE(Boxes().empty());
            }
            EXPECT_TRUE(Leftovers().isEmpty());
            form_.reset();
        }
    }
}

TEST_F(SaveTest, NearlyFullDiskAtCloseKeepsTheWholeListAndSaysSo) {
    const QString dir = HostProgramDir();
    const QByteArray drives = ReadFile("C:\\Program\\Tobrevin\\TbDrives.ini");
    // A 256 KiB tmpfs over the program folder needs root; without it the test skips.
    if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0,
                                    "size=256k,mode=0755") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    Unmount unmount{QFile::encodeName(dir)};
    // The mount hides the drive map read before it, so it is written again inside the tmpfs.
    WriteFile("C:\\Program\\Tobrevin\\TbDrives.ini", drives);
    const QByteArray old = MakeFile(kOld);
    // More than two pages, so the one page given back below cannot hold the file.
    ASSERT_GT(old.size(), 2 * 4096);

    ASSERT_TRUE(Load());
    RedateAll(kNew);
    // Fill the disk, then give back one page: room for a short file, not for the whole list.
    int fillers = 0;
    // Each filler is one 4096-byte page; the loop stops at the first write or flush that fails,
    // leaving `fillers` as the index of that partial file.
    for (;; ++fillers) {
        QFile f(dir + QStringLiteral("/filler%1").arg(fillers));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        if (f.write(page) != page.size() || !f.flush()) {
            break;
        }
    }
    ASSERT_TRUE(QFile::remove(dir + "/filler0"));
    // The partial last filler goes too, so what is free is about one page plus what it held.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/filler%1").arg(fillers)));
    platform::MsgBoxScript::ClearShown();
    Close();
    EXPECT_EQ(Ini(), old);
    ExpectSaveFailureBox(61);
    EXPECT_TRUE(Leftovers().isEmpty());
    form_.reset();

    // The rest of the fillers go so the load has room, and the reloaded list must still hold the
    // old dates: the failed close wrote nothing.
    for (int i = 1; i < fillers; ++i) {
        QFile::remove(dir + QStringLiteral("/filler%1").arg(i));
    }
    ASSERT_TRUE(Load());
    ASSERT_EQ(Form().lstHiddenList.count(), 100);
    EXPECT_EQ(Form().lstHiddenList.Record(99), Entry(99, kOld));
}

TEST_F(SaveTest, ReadOnlyFolderAtCloseKeepsTheFileAndSaysSo) {
    const QByteArray old = MakeFile(kOld);
    ASSERT_TRUE(Load());
    const QByteArray dir = QFile::encodeName(HostProgramDir());
    // The folder is bind-mounted onto itself, then remounted read-only, so every write in it fails
    // with error 70.
    if (::geteuid() != 0 || ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr)) {
        GTEST_SKIP() << "no bind mount here";
    }
    Unmount unmount{dir};
    ASSERT_EQ(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    RedateAll(kNew);
    // A changed setting as well as the list, so the close has more than the list to save.
    Form().chkSound->setChecked(true);
    platform::MsgBoxScript::ClearShown();
    Close();
    EXPECT_EQ(Ini(), old);
    ExpectSaveFailureBox(70);
}

TEST_F(SaveTest, TheScheduleRouteSavesTheListInOneWriteToo) {
    const QByteArray old = MakeFile(kOld);
    ASSERT_TRUE(Load());
    RedateAll(kNew);
    platform::MsgBoxScript::ClearShown();
    // A fault after the first write call lets this save finish: f99 gets the new date and no box
    // shows.
    platform::InjectFault("write", ENOSPC, 1000, 1);
    Form().SaveBackupData();
    // "f99.txt" is 7 characters, so mid(7) leaves the value stored under that key.
    EXPECT_EQ(platform::GetProfileString("BackupFile", "f99.txt", "", 1024, ConfigFile),
              Entry(99, kNew).mid(7));
    EXPECT_TRUE(Boxes().empty());
    platform::ClearFaults();
    // Now the first write fails: the file keeps the new date of the save before, and box 57 shows.
    platform::InjectFault("write", EIO, 1000, 0);
    RedateAll(kOld);
    Form().SaveBackupData();
    EXPECT_EQ(platform::GetProfileString("BackupFile", "f99.txt", "", 1024, ConfigFile),
              Entry(99, kNew).mid(7));
    ExpectSaveFailureBox(57);
}

// `spoil` damages the file before Load; `text` and `reason` are the message and error number the
// one start box must name.
struct StartCase {
    const char* what;
    std::function<void(const QString& ini)> spoil;
    int text;    // 602: cannot be read, 603: cannot be written
    int reason;  // run-time error number shown
};

TEST_F(SaveTest, AFileThatCannotBeUsedIsSaidOnceAtStartAndNeverOverwritten) {
    const QByteArray old = MakeFile(kOld);
    const StartCase cases[] = {
        {"a folder in the file's place",
         [](const QString& ini) {
             QFile::remove(ini);
             QDir().mkpath(ini);
         },
         602, 75},
        {"a read error", [](const QString&) { platform::InjectFault("ini-read", EIO); }, 602, 57},
        {"a folder that takes no file",
         [](const QString&) { platform::InjectFault("ini-create", EACCES); }, 603, 70},
    };
    for (const StartCase& c : cases) {
        // Each case runs once refusing to go on and once going on.
        for (int answer : {platform::vbNo, platform::vbYes}) {
            SCOPED_TRACE(std::string(c.what) + (answer == platform::vbYes ? ", go on" : ", quit"));
            // Clears the folder that the first case put in the file's place.
            QDir(IniPath()).removeRecursively();
            WriteIni(old);
            c.spoil(IniPath());
            // Taken before Load, so the end check knows whether a folder or the old bytes must
            // still be there.
            const bool folder = QFileInfo(IniPath()).isDir();
            platform::MsgBoxScript::ClearShown();
            platform::MsgBoxScript::Answer(answer);
            const bool loaded = Load();
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].prompt, LoadResString(tb::MessageId(c.text)) + '\n' + ConfigFile +
                                             '\n' + FileErrorText(c.reason) + "\n\n" +
                                             LoadResString(tb::MessageId(604)));
            EXPECT_EQ(Boxes()[0].style, platform::vbYesNo | platform::vbExclamation);
            if (answer == platform::vbNo) {
                EXPECT_FALSE(loaded);
                EXPECT_FALSE(Form().isVisible());
                // The lock went with the refused start.
                QLockFile lock(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Tobrevin.lock");
                // tryLock(0) succeeds only when no one holds the lock.
                EXPECT_TRUE(lock.tryLock(0));
            } else {
                ASSERT_TRUE(loaded);
                // The file may be readable again by now: what this run holds is still not
                // what the file holds, so nothing is written, and nothing more is said.
                RedateAll(kNew);
                Form().chkSound->setChecked(true);
                Form().SaveBackupData();
                Close();
                EXPECT_EQ(Boxes().size(), 1u);
            }
            platform::ClearFaults();
            form_.reset();
            // In every case the path is as the spoil left it: a folder stays a folder, a file
            // keeps the old bytes.
            if (folder) {
                EXPECT_TRUE(QFileInfo(IniPath()).isDir());
            } else {
                EXPECT_EQ(Ini(), old);
            }
            // The start's refusal state is cleared so the next case begins like a fresh run.
            tb::ConfigWritesRefused = false;
            platform::RefuseProfileWrites({});
        }
    }
}

TEST_F(SaveTest, ReadOnlyProgramFolderIsSaidAtStart) {
    const QByteArray old = MakeFile(kOld);
    const QByteArray dir = QFile::encodeName(HostProgramDir());
    if (::geteuid() != 0 || ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr)) {
        GTEST_SKIP() << "no bind mount here";
    }
    Unmount unmount{dir};
    ASSERT_EQ(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    platform::MsgBoxScript::ClearShown();
    platform::MsgBoxScript::Answer(platform::vbYes);
    ASSERT_TRUE(Load());
    ASSERT_EQ(Boxes().size(), 1u);
    // startsWith, because the prompt goes on with the question whether to go on.
    EXPECT_TRUE(Boxes()[0].prompt.startsWith(LoadResString(tb::MessageId(603)) + '\n' + ConfigFile +
                                             '\n' + FileErrorText(70)));
    RedateAll(kNew);
    Close();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Ini(), old);
}

TEST_F(SaveTest, LeftoversOfAKilledSaveGoAtTheNextStart) {
    const QByteArray old = MakeFile(kOld);
    const QString dir = HostProgramDir();
    const pid_t dead = DeadPid();
    // The writer's own name for a temporary file of the dead pid, with a number after the dash;
    // only this one may go.
    const QString mine = QStringLiteral(".TbConfig.ini.tmp%1-0").arg(dead);
    const QStringList others = {
        QStringLiteral(".TbConfig.ini.tmp%1-x").arg(dead),      // not the writer's pattern
        QStringLiteral(".TbConfig.ini.tmp%1-1.bak").arg(dead),  // a user's file
        QStringLiteral("TbConfig.ini.tmp%1-2").arg(dead),       // no dot
        QStringLiteral(".Other.ini.tmp%1-3").arg(dead),         // another file's
        QStringLiteral(".TbConfig.ini.tmp1-4"),                 // a process that runs
    };
    const QStringList all = QStringList(others) << mine;
    for (const QString& n : all) {
        QFile f(dir + '/' + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[BackupFile]\nhalf");
    }
    // A folder of the pattern is no file of the writer.
    const QString folder = QStringLiteral(".TbConfig.ini.tmp%1-5").arg(dead);
    ASSERT_TRUE(QDir(dir).mkdir(folder));
    // The start must remove `mine` and leave every near-miss name, the folder and the settings
    // file as they were.
    ASSERT_TRUE(Load());
    const QStringList left = Entries(dir);
    EXPECT_FALSE(left.contains(mine));
    for (const QString& n : others) {
        EXPECT_TRUE(left.contains(n)) << n.toStdString();
    }
    EXPECT_TRUE(left.contains(folder));
    EXPECT_EQ(Ini(), old);
}

TEST_F(SaveTest, ProgramFolderOnNoDriveRefusesToStart) {
    // The only drive the map names is D at Root()/d, so this folder lies on no drive.
    const QString dir = Root() + "/elsewhere/Tobrevin";
    ASSERT_TRUE(QDir().mkpath(dir));
    {
        QFile f(dir + "/TbDrives.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Drives]\nD=fixed," + Root() + "/d\n").toUtf8());
    }
    platform::MsgBoxScript::ClearShown();
    EXPECT_FALSE(SetProgramDir(dir));
    EXPECT_TRUE(ProgramDir.isEmpty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].prompt,
              LoadResString(tb::MessageId(605)) + '\n' + dir + '\n' + dir + "/TbDrives.ini");
    EXPECT_TRUE(Boxes()[0].prompt.contains("TbDrives.ini"));
    EXPECT_EQ(Boxes()[0].style, platform::vbOKOnly | platform::vbCritical);

    // The same folder on a drive of the map.
    {
        QFile f(dir + "/TbDrives.ini");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(("E=fixed," + Root() + "/elsewhere\n").toUtf8());
    }
    platform::MsgBoxScript::ClearShown();
    EXPECT_TRUE(SetProgramDir(dir));
    // With E mapped to Root()/elsewhere the folder gets a drive path, ending in a backslash.
    EXPECT_EQ(ProgramDir, "E:\\Tobrevin\\");
    EXPECT_TRUE(Boxes().empty());
    // Loads the map of the fixture's program folder again for what runs after this test.
    platform::DriveMap::Load(HostProgramDir());
}

}  // namespace
