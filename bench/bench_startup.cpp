// Times the program's start as the user makes it: a new process of the program, in a program
// folder whose settings file holds 100 entries on real folders standing in for two fixed
// drives (50 files and 50 folders, every one with its copy, half of them up to date), up to
// the main window shown with its rows painted.
//
// The splash's required wait is left out in two ways, each in its own runs:
//   after the wait    the wait is real; the time runs from its end (the main window's creation
//                     begins) to the window shown. This is the figure the program is held to.
//   wait stood still  the clock is frozen, so the wait lets the pending events in once and
//                     takes no time; the time runs from the process's start (just before it is
//                     spawned) to the window shown, with the program's own start-up included.
// A usual start finds the settings file as the program's close left it. A first start finds it
// without its colours and schedule, which the start writes. The kinds of runs take turns after
// one warm-up start; each figure is a median. Every run checks what the window shows (100 rows
// with their names, the state colours, Restore enabled), so that a fast wrong start cannot
// count.
//
//   bench_startup [--runs R]     R runs of each kind; 11 by default
//   bench_startup --prepare DIR  lays the folders out in DIR and prints the command of one
//                                usual start (for a profiler or strace); runs nothing more
//   bench_startup --help         prints the options and runs nothing
// The platform is Qt's: offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb). The
// user's runtime folder lies on /dev/shm, a RAM file system as on a desktop, where there is one.

#include <linux/magic.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Start.h"
#include "colours/ColorModel.h"
#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Files.h"

extern char** environ;

namespace {

constexpr int kEntries = 100;
constexpr const char* kChildVariable = "TB_BENCH_STARTUP_CHILD";
constexpr const char* kFrozenVariable = "TB_BENCH_STARTUP_FROZEN";
// Beside the settings file: its content at a first start and at a usual one.
constexpr const char* kFirstFile = "TbConfig.ini.first";
constexpr const char* kUsualFile = "TbConfig.ini.usual";

qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "WRONG RESULT: %s\n", what);
    std::exit(3);
}

void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

QString EntryName(int i) {
    return i % 2 == 1 ? QStringLiteral("Folder%1").arg(i) : QStringLiteral("file%1.txt").arg(i);
}

// Entries 0, 1, 4, 5, ... have their archive bit clear (up to date); the others have it set.
bool UpToDate(int i) {
    return i % 4 < 2;
}

// ---- The program's side ----------------------------------------------------------------------

// Notes when the main window's creation begins (the end of the splash's wait) and when the main
// window is first painted.
class Watcher : public QObject {
  public:
    qint64 created = 0;
    bool painted = false;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (created == 0 && qobject_cast<frmMain*>(o) != nullptr) {
            created = NowNs();
        }
        if (e->type() == QEvent::Paint && qobject_cast<frmMain*>(o) != nullptr &&
            static_cast<QWidget*>(o)->isVisible()) {
            painted = true;
        }
        return false;
    }
};

void CheckWindow(const frmMain& form) {
    if (!form.isVisible()) {
        Fail("the main window is not shown");
    }
    if (form.RowCount() != kEntries || form.lstHiddenList.count() != kEntries) {
        Fail("the main window does not show 100 rows");
    }
    for (int i = 0; i < kEntries; ++i) {
        const size_t r = size_t(i);
        if (form.txtBackupName[r]->text() != EntryName(i) || form.cmdBackup[r]->isHidden() ||
            !form.cmdRestore[r]->isEnabled() || !form.cmdDelete[r]->isEnabled()) {
            Fail("a row does not show its entry with its copy");
        }
        const qint32 want = UpToDate(i) ? form.NormalNameColor : form.ModifiedNameColor;
        if (tb::ForeColorOf(form.lblBackupName[r], ~want) != want) {
            Fail("a row shows the wrong state");
        }
    }
}

int Child(int argc, char** argv) {
    QApplication app(argc, argv);
    Watcher watcher;
    app.installEventFilter(&watcher);
    if (qEnvironmentVariableIsSet(kFrozenVariable)) {
        platform::FreezeClock(QDateTime::currentDateTime());
    }
    if (!StartProgram()) {
        Fail("the program ended at its start");
    }
    const qint64 loaded = NowNs();
    const qint64 giveUp = loaded + 10'000'000'000;
    while (!watcher.painted && NowNs() < giveUp) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    const qint64 shown = NowNs();
    if (!watcher.painted) {
        Fail("the main window was never painted");
    }
    frmMain* form = MainForm();
    if (form == nullptr) {
        Fail("no main window");
    }
    CheckWindow(*form);
    std::printf("%lld %lld %lld\n", static_cast<long long>(watcher.created),
                static_cast<long long>(loaded), static_cast<long long>(shown));
    std::fflush(stdout);
    form->close();
    QApplication::processEvents();
    return 0;
}

// ---- The user's side -------------------------------------------------------------------------

struct Run {
    qint64 spawned = 0;
    qint64 created = 0;
    qint64 loaded = 0;
    qint64 shown = 0;
};

// One start of the program from a fresh copy of the settings file `file`.
Run Start(const std::string& program, const QString& programDir, const char* file, bool frozen) {
    QFile::remove(programDir + "/TbConfig.ini");
    if (!QFile::copy(programDir + "/" + file, programDir + "/TbConfig.ini")) {
        Fail("cannot lay the settings file");
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind(kFrozenVariable, 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back(std::string(kChildVariable) + "=1");
    if (frozen) {
        env.push_back(std::string(kFrozenVariable) + "=1");
    }
    std::vector<char*> envp;
    for (std::string& v : env) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        Fail("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    Run run;
    pid_t pid = 0;
    run.spawned = NowNs();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        Fail("the program cannot be started");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            text.append(buffer, size_t(n));
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long created = 0, loaded = 0, shown = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lld %lld %lld", &created, &loaded, &shown) != 3) {
        Fail("the program did not report its start");
    }
    run.created = created;
    run.loaded = loaded;
    run.shown = shown;
    return run;
}

double Ms(qint64 from, qint64 to) {
    return double(to - from) / 1e6;
}

// Lays out the program folder, the drives and the private XDG folders under `root`, and sets
// the environment the program is started with. Answers the program file.
QString Prepare(const QString& root, const QString& runtime) {
    for (const char* sub : {"c/Program/Tobrevin", "d/Backup", "config", "data"}) {
        QDir().mkpath(root + "/" + sub);
    }
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString programDir = root + "/c/Program/Tobrevin";
    Write(programDir + "/TbDrives.ini",
          ("[Drives]\nC=fixed," + root + "/c\nD=fixed," + root + "/d\n").toUtf8());
    platform::DriveMap::Load(programDir);

    // The program file: this one, in the program folder under the program's name.
    const QString program = programDir + "/tb104";
    QFile::remove(program);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program)) {
        Fail("cannot copy the program into its folder");
    }

    QByteArray ini =
        "[Settings]\nAutoStart=0\nImmediateSave=0\nPlaySound=0\nRecycle=0\nTargetDir=0\n"
        "DeleteDir=0\n[BackupDir]\nDir0=D:\\Backup\n[BackupFile]\n";
    for (int i = 0; i < kEntries; ++i) {
        const QString name = EntryName(i);
        const QString source = QStringLiteral("C:\\Data\\") + name;
        const QString copy = QStringLiteral("D:\\Backup\\Data\\") + name;
        if (i % 2 == 1) {
            Write(root + "/c/Data/" + name + "/inside.txt", "x");
            Write(root + "/d/Backup/Data/" + name + "/inside.txt", "x");
        } else {
            Write(root + "/c/Data/" + name, "x");
            Write(root + "/d/Backup/Data/" + name, "x");
        }
        platform::SetAttributes(source,
                                UpToDate(i) ? 0u : quint32{platform::FILE_ATTRIBUTE_ARCHIVE});
        QString key, rest;
        tb::SplitListRecord(tb::BuildListRecord(name, source, "D:\\Backup", "D:\\Backup\\Data",
                                                copy, "2024/01/02 03:04:05"),
                            key, rest);
        ini += (key + u'=' + rest + u'\n').toUtf8();
    }
    // The settings file of a first start; the program's close then leaves the usual one.
    Write(programDir + "/" + kFirstFile, ini);
    Start(QFile::encodeName(program).toStdString(), programDir, kFirstFile, false);
    QFile::remove(programDir + "/" + kUsualFile);
    if (!QFile::copy(programDir + "/TbConfig.ini", programDir + "/" + kUsualFile)) {
        Fail("cannot keep the settings file");
    }
    return program;
}

const char kUsage[] =
    "usage: bench_startup [--runs R]     times the program's start with 100 entries, R runs of\n"
    "                                     each kind (11 by default)\n"
    "       bench_startup --prepare DIR  lays the folders out in DIR and prints the command of\n"
    "                                     one start; runs nothing more\n"
    "       bench_startup --help\n";

int Parent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 11;
    QString keep;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); i += 2) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args[i] != "--runs" && args[i] != "--prepare") {
            std::fprintf(stderr, "bench_startup: unknown option %s\n%s", qPrintable(args[i]),
                         kUsage);
            return 2;
        }
        if (i + 1 == args.size()) {
            std::fprintf(stderr, "bench_startup: no value after %s\n%s", qPrintable(args[i]),
                         kUsage);
            return 2;
        }
        if (args[i] == "--runs") {
            runs = std::max(1, args[i + 1].toInt());
        } else {
            keep = QDir(args[i + 1]).absolutePath();
        }
    }
    // The user's runtime folder (the single-instance lock) is a RAM file system on a desktop,
    // where the lock's flush costs nothing; so it is here where there is one.
    const QString shm = QStringLiteral("/dev/shm");
    struct statfs fs {};
    const bool ram =
        ::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && QFileInfo(shm).isWritable();
    if (!keep.isEmpty()) {
        // For a profiler or strace: one start of the program, by hand.
        const QString runtime =
            ram ? shm + "/tb-start-run-" + QFileInfo(keep).fileName() : keep + "/run";
        const QString program = Prepare(keep, runtime);
        std::printf(
            "cp %s/%s %s/TbConfig.ini && env %s=1 QT_QPA_PLATFORM=%s "
            "XDG_CONFIG_HOME=%s/config XDG_DATA_HOME=%s/data XDG_RUNTIME_DIR=%s %s\n",
            qPrintable(QFileInfo(program).path()), kUsualFile,
            qPrintable(QFileInfo(program).path()), kChildVariable,
            qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(keep), qPrintable(keep),
            qPrintable(runtime), qPrintable(program));
        return 0;
    }
    QTemporaryDir temp(QDir::tempPath() + "/tb-start-XXXXXX");
    QTemporaryDir runtimeTemp(ram ? shm + "/tb-start-run-XXXXXX" : temp.path() + "/run-XXXXXX");
    const QString program = Prepare(temp.path(), runtimeTemp.path());
    const QString programDir = QFileInfo(program).path();
    const std::string exe = QFile::encodeName(program).toStdString();
    // Three kinds of runs, in turn: a usual start, after the wait and with the wait standing
    // still, and a first start, whose repairs write the sections the file lacks.
    std::vector<double> afterWait, frozenTotal, realTotal, loadPart, paintPart, firstAfterWait;
    for (int run = 0; run < 3 * runs; ++run) {
        const int kind = run % 3;
        const Run r = Start(exe, programDir, kind == 2 ? kFirstFile : kUsualFile, kind == 1);
        if (kind == 0) {
            afterWait.push_back(Ms(r.created, r.shown));
            realTotal.push_back(Ms(r.spawned, r.shown));
            loadPart.push_back(Ms(r.created, r.loaded));
            paintPart.push_back(Ms(r.loaded, r.shown));
        } else if (kind == 1) {
            frozenTotal.push_back(Ms(r.spawned, r.shown));
        } else {
            firstAfterWait.push_back(Ms(r.created, r.shown));
        }
    }
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
            load[0] = load[1] = load[2] = 0;
        }
        std::fclose(f);
    }
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    std::printf(
        "start-up, %d entries, %s, %u cores, load %.2f %.2f %.2f, median of %d runs each:\n"
        "  main window shown %.1f ms after the splash's wait ends (load %.1f ms, first paint "
        "%.1f ms)\n"
        "  program start to main window shown, the wait standing still: %.1f ms\n"
        "  program start to main window shown, the wait real: %.1f ms\n"
        "  first start (the file without its colours and schedule): shown %.1f ms after the "
        "wait ends\n",
        kEntries, platformName.constData(), std::thread::hardware_concurrency(), load[0], load[1],
        load[2], runs, Median(afterWait), Median(loadPart), Median(paintPart), Median(frozenTotal),
        Median(realTotal), Median(firstAfterWait));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        return Child(argc, argv);
    }
    return Parent(argc, argv);
}
