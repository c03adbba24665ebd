/*
 * Gives each test a throwaway tree under a temporary root: the program folder, private XDG folders
 * and one host folder per drive letter, named in a drive map file that the platform layer loads.
 * SetUp also clears faults, the clock and globals and scripts message boxes, and TearDown drains
 * background removals before undoing the same state. The file helpers reach the host through Host.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/MessageBoxPrompts.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Removals.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "schedule/ScheduleState.h"

namespace {
// Each letter's host folder is its lowercase name under the root; SetUp and MapDrive both write
// the map in this order.
const char* const kDrives[][2] = {{"C", "fixed"},  {"D", "fixed"}, {"E", "removable"},
                                  {"F", "remote"}, {"G", "cdrom"}, {"H", "ramdisk"}};
}

void TbTest::SetUp() {
    ASSERT_TRUE(root_.isValid());
    QDir r(root_.path());
    for (const char* sub : {"c/Program/Tobrevin", "config", "data", "run"}) {
        ASSERT_TRUE(r.mkpath(sub));
    }
    // XDG runtime folders are meant to be owner-only.
    QFile::setPermissions(r.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", r.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", r.filePath("data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", r.filePath("run").toUtf8());

    QByteArray ini = "[Drives]\n";
    for (const auto& d : kDrives) {
        const QString folder = r.filePath(QString::fromLatin1(d[0]).toLower());
        ASSERT_TRUE(r.mkpath(folder));
        // Each line reads like E=removable,<root>/e.
        ini += QByteArray(d[0]) + "=" + d[1] + "," + folder.toUtf8() + "\n";
    }
    {
        QFile f(HostProgramDir() + "/TbDrives.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // Loaded only after the block closed the file, so the map sees all of it.
    platform::DriveMap::Load(HostProgramDir());
    platform::ClearFaults();
    platform::ResetClock();
    platform::MsgBoxScript::Begin();
    tb::InstallMessageBoxPrompts();

    // The globals that start-up would fix for this program folder.
    tb::ResetGlobals();
    tb::ResetScheduleState();
    tb::ProgramDir = QStringLiteral("C:\\Program\\Tobrevin\\");
    tb::ConfigFile = tb::ProgramDir + QStringLiteral("TbConfig.ini");
    tb::FileOpFlags = 80;
    tb::VersionText = QStringLiteral("1.0.4");
    tb::VersionDigits = QStringLiteral("104");
    tb::OwnExeName = QStringLiteral("tb104.exe");
}

void TbTest::TearDown() {
    // A removal still under way in this test's folders ends with it.
    platform::WaitForBackgroundRemovals(60000);
    // Stopped and unhooked only after the wait, so no removal runs on into the next test's
    // folders.
    platform::StopBackgroundRemovals();
    platform::SetBackgroundRemovalHook({});
    tb::ResetGlobals();
    tb::ResetScheduleState();
    platform::MsgBoxScript::End();
    platform::ClearFaults();
    platform::ResetClock();
}

// Takes the letter, drops the first two characters and turns backslashes into slashes, so
// E:\Backup\a.txt becomes <root>/e/Backup/a.txt.
QString TbTest::Host(const QString& drivePath) const {
    const QString letter = drivePath.left(1).toLower();
    QString rest = drivePath.mid(2);
    rest.replace('\\', '/');
    return QDir(root_.path()).filePath(letter) + rest;
}

void TbTest::WriteFile(const QString& drivePath, const QByteArray& content) const {
    const QString h = Host(drivePath);
    QDir().mkpath(QFileInfo(h).absolutePath());
    QFile f(h);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << h.toStdString();
    f.write(content);
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray TbTest::ReadFile(const QString& drivePath) const {
    QFile f(Host(drivePath));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void TbTest::MakeDirs(const QString& drivePath) const {
    QDir().mkpath(Host(drivePath));
}

bool TbTest::Exists(const QString& drivePath) const {
    // The second check keeps a dangling symlink counting as present, since exists() follows links.
    return QFileInfo(Host(drivePath)).exists() || QFileInfo(Host(drivePath)).isSymLink();
}

QString TbTest::HostProgramDir() const {
    return QDir(root_.path()).filePath("c/Program/Tobrevin");
}

void TbTest::MapDrive(QChar letter, const QString& kind, const QString& hostFolder) {
    QByteArray ini = "[Drives]\n";
    QDir r(root_.path());
    // Every letter is rebuilt from the table with only the matching one changed, compared in upper
    // case, so earlier MapDrive calls are undone and an unknown letter leaves every drive at its
    // default.
    for (const auto& d : kDrives) {
        QString k = QString::fromLatin1(d[1]);
        QString folder = r.filePath(QString::fromLatin1(d[0]).toLower());
        if (QChar::fromLatin1(d[0][0]) == letter.toUpper()) {
            k = kind;
            folder = hostFolder;
        }
        ini += QByteArray(d[0]) + "=" + k.toUtf8() + "," + folder.toUtf8() + "\n";
    }
    QFile f(HostProgramDir() + "/TbDrives.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini);
    // Closed before the reload so the written map is flushed to disk.
    f.close();
    platform::DriveMap::Load(HostProgramDir());
}
