// Times the main window's start with 100 entries: from the start of its load to the window
// shown with its rows drawn (the splash's required wait is not part of it), on the offscreen
// platform, a fresh window each run.
//
//   bench_startup [--runs R]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "platform/Drives.h"
#include "platform_ui/Ui.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int runs = 11;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs") {
            runs = std::max(1, args[i + 1].toInt());
        }
    }
    QTemporaryDir temp(QDir::tempPath() + "/tb-start-XXXXXX");
    const QString root = temp.path();
    for (const char* sub : {"c/Program/Tobrevin", "d/Backup", "config", "data", "run"}) {
        QDir().mkpath(root + "/" + sub);
    }
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));
    const QString program = root + "/c/Program/Tobrevin";
    Write(program + "/TbDrives.ini",
          ("[Drives]\nC=fixed," + root + "/c\nD=fixed," + root + "/d\n").toUtf8());
    platform::DriveMap::Load(program);

    // 100 entries: half files, half folders, each with a copy and a date.
    QByteArray ini =
        "[Settings]\nImmediateSave=0\nPlaySound=0\n[BackupDir]\nDir0=D:\\Backup\n"
        "[BackupFile]\n";
    for (int i = 0; i < 100; ++i) {
        const bool folder = i % 2 == 1;
        const QString name =
            folder ? QStringLiteral("Folder%1").arg(i) : QStringLiteral("file%1.txt").arg(i);
        const QString source = QStringLiteral("C:\\Data\\") + name;
        const QString copy = QStringLiteral("D:\\Backup\\Data\\") + name;
        if (folder) {
            Write(root + "/c/Data/" + name + "/inside.txt", "x");
            Write(root + "/d/Backup/Data/" + name + "/inside.txt", "x");
        } else {
            Write(root + "/c/Data/" + name, "x");
            Write(root + "/d/Backup/Data/" + name, "x");
        }
        QString key, rest;
        tb::SplitListRecord(tb::BuildListRecord(name, source, "D:\\Backup", "D:\\Backup\\Data",
                                                copy, "2024/01/02 03:04:05"),
                            key, rest);
        ini += (key + u'=' + rest + u'\n').toUtf8();
    }
    tb::ProgramDir = QStringLiteral("C:\\Program\\Tobrevin\\");
    tb::ConfigFile = tb::ProgramDir + QStringLiteral("TbConfig.ini");
    tb::FileOpFlags = 80;
    tb::VersionText = QStringLiteral("1.0.4");
    tb::VersionDigits = QStringLiteral("104");
    tb::OwnExeName = QStringLiteral("tb104.exe");
    platform::MsgBoxScript::Begin();

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        Write(program + "/TbConfig.ini", ini);
        const auto start = std::chrono::steady_clock::now();
        auto* form = new frmMain;
        const bool loaded = form->Form_Load();
        QApplication::processEvents();
        const auto shown = std::chrono::steady_clock::now();
        if (!loaded || !form->isVisible()) {
            std::fprintf(stderr, "WRONG RESULT: the main window did not come up\n");
            return 3;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        form->close();
        QApplication::processEvents();
        delete form;
    }
    std::printf(
        "main window with 100 entries shown %.1f ms after its load began (median of %d, "
        "offscreen, %u cores)\n",
        Median(ms), runs, std::thread::hardware_concurrency());
    return 0;
}
