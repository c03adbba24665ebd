/*
 * Runs the program's start. StartProgram installs the prompts, the shell UI and a session-end
 * handler, then calls Main. Main sets the module globals in order, resolves the program folder
 * through the drive map, shows the splash and loads frmMain. Order matters: ConfigFile is built
 * from ProgramDir, so Main returns false before that when the folder lies on no drive. Each global
 * is set in its own Step, which passes it to Quiet.
 */
#include "app/Start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include "app/MessageBoxPrompts.h"
#include "app/frmLogo.h"
#include "colours/frmColorSet.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "core/SystemDirs.h"
#include "mainwindow/DialogGate.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmMain.h"
#include "modifytool/frmModify.h"
#include "platform/Drives.h"
#include "platform_ui/Ui.h"
#include "schedule/frmSchedule.h"

using namespace tb;

namespace {
template <typename F>
void Step(F&& f) {
    Quiet(f);
}
}  // namespace

void RegisterWindows() {
    DialogGate::SetFactory(DialogKind::ColorSet, [](QWidget* owner) -> QWidget* {
        // The dialog reaches the main window only to have it repaint after a save.
        QPointer<frmMain> main = qobject_cast<frmMain*>(owner);
        return new frmColorSet(owner, [main] {
            if (main) {
                main->RefreshColors();
            }
        });
    });
    DialogGate::SetFactory(DialogKind::About,
                           [](QWidget* owner) -> QWidget* { return new frmAbout(owner); });
    DialogGate::SetFactory(DialogKind::Modify, &frmModify::Create);
    DialogGate::SetFactory(DialogKind::Schedule, [](QWidget* owner) -> QWidget* {
        // The schedule dialog needs the main window itself, so any other owner makes this factory
        // yield nullptr.
        auto* main = qobject_cast<frmMain*>(owner);
        return main ? new tb::schedule::frmSchedule(*main, owner) : nullptr;
    });
}

bool SetProgramDir(const QString& hostDir) {
    platform::DriveMap::Load(hostDir);
    const std::optional<QString> dir = platform::DriveMap::ToDrive(hostDir);
    if (!dir) {
        // On failure ProgramDir is left empty rather than holding a value from an earlier call.
        ProgramDir.clear();
        const QString drives = QDir(hostDir).filePath(QStringLiteral("TbDrives.ini"));
        platform::MsgBox(LoadResString(MsgProgramDirOnNoDrive) + u'\n' + hostDir + u'\n' + drives,
                         platform::vbOKOnly | platform::vbCritical);
        return false;
    }
    ProgramDir = *dir;
    if (!ProgramDir.endsWith(QLatin1Char('\\'))) {
        ProgramDir += QLatin1Char('\\');
    }
    return true;
}

bool Main() {
    Step([] {
        VersionText = QStringLiteral("%1.%2.%3")
                          .arg(TB_VERSION_MAJOR)
                          .arg(TB_VERSION_MINOR)
                          .arg(TB_VERSION_REVISION);
    });
    Step([] {
        VersionDigits = QStringLiteral("%1%2%3")
                            .arg(TB_VERSION_MAJOR)
                            .arg(TB_VERSION_MINOR)
                            .arg(TB_VERSION_REVISION);
    });
    // VersionDigits joins the numbers without dots, so major 1, minor 0 and revision 4 give
    // tb104.exe.
    Step([] { OwnExeName = QStringLiteral("tb") + VersionDigits + QStringLiteral(".exe"); });
    Step([] { platform::SetAppTitle(QStringLiteral("Tobrevin")); });
    // This starts true, so only a false answer from SetProgramDir itself stops the start.
    bool onDrive = true;
    Step([&] { onDrive = SetProgramDir(QCoreApplication::applicationDirPath()); });
    if (!onDrive) {
        return false;
    }
    Step([] { ConfigFile = ProgramDir + QStringLiteral("TbConfig.ini"); });
    Step([] { WindowsFolder = GetWindowsDir(); });
    Step([] { ProgramFilesFolder = GetProgramFilesDir(); });
    Step([] { MyPicturesFolder = GetShellFolder(QStringLiteral("My Pictures")); });
    Step([] { PersonalFolder = GetShellFolder(QStringLiteral("Personal")); });
    Step([] { DesktopFolder = GetShellFolder(QStringLiteral("DeskTop")); });

    // Held through a QPointer because the splash deletes itself on close and may already be gone
    // when the load fails.
    QPointer<frmLogo> logo = new frmLogo;
    logo->show();
    Delay(1);

    // The factories must exist before frmMain loads, since its toolbar and tray open their dialogs
    // through the gate.
    RegisterWindows();
    auto* main = new frmMain;
    // When the load fails, the window is deleted and the splash closed, and main returns 0 without
    // entering the event loop.
    if (!main->Form_Load()) {
        delete main;
        if (logo) {
            logo->close();
        }
        return false;
    }
    // deleteLater defers the deletion to the event loop, so the window is not destroyed while its
    // own unload callback runs; quit then ends exec in main.
    main->onUnloaded = [main] {
        main->deleteLater();
        QCoreApplication::quit();
    };
    return true;
}

bool StartProgram() {
    // The program ends with the main window's unload only.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallMessageBoxPrompts();
    platform::InstallShellUi();
    platform::InstallSessionEndHandler([] {
        // MainForm may be null when no main window exists yet, and then the session's end does
        // nothing here.
        if (frmMain* f = MainForm()) {
            f->close();
        }
    });
    return Main();
}
