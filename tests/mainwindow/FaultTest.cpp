#include <QDir>
#include <QFile>
#include <QProcess>

#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"

namespace {

// The program's event loop, in a child process: a handler that throws something other than a
// run-time error ends the program with one box and a line on standard error, and nothing is
// saved, though the main window was about to close and save; a run-time error that no trap
// met is told in the file-error box and the program goes on to its normal close, which saves.
class FaultTest : public MainWindowTest {};

TEST_F(FaultTest, AFaultEndsTheProgramWithoutSavingARunTimeErrorDoesNot) {
    struct Case {
        const char* how;
        bool fault;
    };
    const Case cases[] = {{"logic", true}, {"memory", true}, {"runtime", false}};
    ASSERT_TRUE(QDir().mkpath(Root() + "/childrun"));
    QFile::setPermissions(Root() + "/childrun",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray ini =
        "[BackupFile]\na.txt=<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\"
        "a.txt?2024/01/02 03:04:05\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        WriteIni(ini);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Root() + "/childrun");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TB_FAULT_CHILD), {HostProgramDir(), c.how});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        while (!out.contains('R') && p.state() == QProcess::Running) {
            p.waitForReadyRead(60000);
            out += p.readAllStandardOutput();
        }
        // The file as the load left it (its repairs written): only the unload writes after that.
        const QByteArray before = Ini();
        ASSERT_TRUE(p.waitForFinished(60000));
        out += p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        ASSERT_TRUE(out.startsWith('R')) << out.constData() << err.constData();
        EXPECT_EQ(out.count('B'), 1) << "one box";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        if (c.fault) {
            EXPECT_EQ(p.exitCode(), 70);
            EXPECT_TRUE(err.contains("internal fault")) << err.constData();
            EXPECT_EQ(Ini(), before) << "the settings file stays as it was";
        } else {
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_FALSE(err.contains("internal fault")) << err.constData();
            EXPECT_TRUE(Ini().contains("2030/01/01 00:00:00")) << "the close saved";
        }
    }
}

}  // namespace
