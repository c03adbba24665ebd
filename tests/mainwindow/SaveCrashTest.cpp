#include <signal.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <random>

#include "core/Globals.h"
#include "core/PublicUse.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/Profile.h"

namespace {

// A child saves a 100-entry list in a loop and is killed with SIGKILL at a random moment, again
// and again. After each kill the settings file must be exactly the one before the save that
// was running or the one after it. TB_CRASH_KILLS sets the number of kills (200 by default).
// The children come from the helper's saver factory, one fork each (see SaveChild.cpp).
class SaveCrashTest : public MainWindowTest {
  protected:
    QString Child() const { return QStringLiteral(TB_SAVE_CHILD); }

    // Starts the child; false when it did not come up.
    bool Start(QProcess& p, const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Root() + "/childrun");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A killed child's sanitizer has nothing to say; a leak report at a normal end is noise.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(Child(), QStringList{HostProgramDir()} + extra);
        return p.waitForStarted(10000);
    }

    QByteArray RunOnce() {
        QProcess p;
        EXPECT_TRUE(Start(p, {"once"}));
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return Ini();
    }

    // Reads the factory's output into `out` until one of `ends` comes; answers it, or 0 when
    // nothing came for a minute.
    static char ReadUntil(QProcess& p, QByteArray& out, const char* ends) {
        for (;;) {
            for (const char* e = ends; *e != 0; ++e) {
                if (out.contains(*e)) {
                    return *e;
                }
            }
            if (!p.waitForReadyRead(60000)) {
                return 0;
            }
            out += p.readAllStandardOutput();
        }
    }

    int Leftovers() const {
        int n = 0;
        for (const QString& name :
             QDir(HostProgramDir()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            n += name.startsWith(".TbConfig.ini.tmp") ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SaveCrashTest, KilledAtRandomTheFileIsOldOrNew) {
    ASSERT_TRUE(QDir().mkpath(Root() + "/childrun"));
    QFile::setPermissions(Root() + "/childrun",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The list as the program writes it, with each of the two dates.
    QByteArray ini = "[BackupFile]\n";
    for (int i = 0; i < 100; ++i) {
        ini += QStringLiteral(
                   "f%1.txt=<C:\\Data\\f%1.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\"
                   "Data\\f%1.txt?2024/01/02 03:04:05\n")
                   .arg(i)
                   .toUtf8();
    }
    WriteIni(ini);
    const QByteArray first = RunOnce();
    const QByteArray second = RunOnce();
    ASSERT_EQ(RunOnce(), first) << "a save is not a function of the list";
    ASSERT_NE(first, second);
    const QByteArray states[2] = {second, first};  // first date, second date

    const int kills = qEnvironmentVariableIntValue("TB_CRASH_KILLS") > 0
                          ? qEnvironmentVariableIntValue("TB_CRASH_KILLS")
                          : 200;
    const unsigned seed = qEnvironmentVariableIsSet("TB_CRASH_SEED")
                              ? qEnvironmentVariable("TB_CRASH_SEED").toUInt()
                              : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 100000);

    QProcess factory;
    ASSERT_TRUE(Start(factory, {"serve"}));
    int old = 0, fresh = 0, broken = 0, leftovers = 0, saves = 0;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < kills; ++k) {
        const QByteArray before = Ini();
        const int base = before == states[0] ? 0 : 1;
        ASSERT_EQ(before, states[base]);
        factory.write("s");
        ASSERT_TRUE(factory.waitForBytesWritten(60000));
        QByteArray out;
        ASSERT_EQ(ReadUntil(factory, out, "RX"), 'R') << "the child did not load: " << out.data();
        const qsizetype p = out.indexOf('P'), n = out.indexOf('\n');
        ASSERT_TRUE(p >= 0 && n > p) << out.data();
        const pid_t pid = pid_t(out.mid(p + 1, n - p - 1).toInt());
        ASSERT_GT(pid, 0) << out.data();
        QThread::usleep(unsigned(delayUs(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_EQ(ReadUntil(factory, out, "KX"), 'K') << "the child ended before the kill";
        const int done = int(out.count('.'));
        saves += done;
        // After `done` saves the file holds the list with date (base + done) % 2; the save that
        // was running when the kill came would have made the other.
        const QByteArray after = Ini();
        leftovers += Leftovers();
        if (after == states[(base + done) % 2]) {
            ++old;
        } else if (after == states[(base + done + 1) % 2]) {
            ++fresh;
        } else {
            ++broken;
            const QStringList keys = platform::GetProfileKeys("BackupFile", 32767, tb::ConfigFile);
            ADD_FAILURE() << "kill " << k << " after " << done << " saves: the file holds "
                          << keys.size() << " of 100 entries";
            WriteIni(states[0]);
        }
    }
    const QByteArray line =
        QString::asprintf(
            "[ crash    ] kills %d, old %d, new %d, broken %d; %d saves finished; %d temporary "
            "files left by kills; %.1f s; seed %u\n",
            kills, old, fresh, broken, saves, leftovers, clock.elapsed() / 1000.0, seed)
            .toUtf8();
    std::fputs(line.constData(), stdout);
    // ctest shows the output of a passing test to no one: the test command prints this file.
    QFile result(QStringLiteral(TB_CRASH_RESULT));
    if (result.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.write(line);
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(old + fresh, kills);

    factory.closeWriteChannel();
    EXPECT_TRUE(factory.waitForFinished(60000));
    EXPECT_EQ(factory.exitCode(), 0);

    // The next start removes what the killed saves left.
    RunOnce();
    EXPECT_EQ(Leftovers(), 0);
}

}  // namespace
