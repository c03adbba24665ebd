// The main window's commands: the ten toolbar buttons, the items of the tray menu, and the
// button that hides the window behind the tray icon.

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "mainwindow/DialogGate.h"
#include "mainwindow/TrayIcon.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// A command's steps: a missing resource (or control-array element) skips the step and the
// command goes on.
constexpr StepPolicy kCommandSteps{
    {platform::errResourceNotFound, platform::errControlArrayElement}, 2};

// One step of a command: a skipped error passes; any other error ends the command through its
// error path.
template <typename F>
void Step(F&& f, bool arraysToo = true) {
    try {
        f();
    } catch (const platform::RuntimeError& e) {
        if (!kCommandSteps.Passes(e.number()) ||
            (!arraysToo && e.number() == platform::errControlArrayElement)) {
            throw;
        }
    }
}

// Runs `run` under the file-error box: Retry runs it again. False when the user gave up.
template <typename F>
bool WithFileError(F&& run) {
    return Proceed(kCommandSteps, run);
}

void Pointer(frmMain& f, int pointer) {
    platform::SetMousePointer(&f, pointer);
}

// The help file beside the program, when it is a file; any failure ends quietly.
void OpenHelp() {
    try {
        const QString help = ProgramDir + QStringLiteral("help.html");
        if (GetPathType(help) == PathFile) {
            platform::OpenDocument(help);
        }
    } catch (const platform::RuntimeError&) {
    }
}

// The schedule dialog's route: the lists are saved before it opens.
void OpenSchedule(frmMain& f) {
    f.Dialogs().Open(DialogKind::Schedule, [&f] {
        Step([&] { Pointer(f, platform::vbHourglass); });
        Step([&] { f.SaveBackupData(); });
        Step([&] { Pointer(f, platform::vbDefault); });
    });
}

}  // namespace

DialogGate& frmMain::Dialogs() {
    if (!dialogGate_) {
        dialogGate_ = new DialogGate(*this);
    }
    return *dialogGate_;
}

void frmMain::ConnectCommands() {
    struct Item {
        QAction* action;
        void (frmMain::*click)();
    };
    const Item items[] = {
        {mnuMaxWindow, &frmMain::mnuMaxWindow_Click},
        {mnuBackupAll, &frmMain::mnuBackupAll_Click},
        {mnuSchedule, &frmMain::mnuSchedule_Click},
        {mnuColor, &frmMain::mnuColor_Click},
        {mnuModification, &frmMain::mnuModification_Click},
        {mnuHelp, &frmMain::mnuHelp_Click},
        {mnuAbout, &frmMain::mnuAbout_Click},
        {mnuExit, &frmMain::mnuExit_Click},
    };
    for (const Item& item : items) {
        connect(item.action, &QAction::triggered, this,
                [this, click = item.click] { (this->*click)(); });
    }
    connect(cmdMinimize, &QPushButton::clicked, this, [this] { cmdMinimize_Click(); });
}

void frmMain::Toolbar1_ButtonClick(int index) {
    platform::HandlerScope scope;
    try {
        switch (index) {
            case 1:
                if (!WithFileError([&] { BrowseIntake(); })) {
                    Quiet([&] { Pointer(*this, platform::vbHourglass); });
                    Quiet([&] { RefreshAllList(); });
                    Quiet([&] { RefreshControls(); });
                    Quiet([&] { SetIndex(lstHiddenList.count() - 1); });
                    Quiet([&] { Pointer(*this, platform::vbDefault); });
                }
                break;
            case 2:
                Step([&] { Pointer(*this, platform::vbHourglass); });
                Step([&] { BackupAll(); });
                Step([&] { Pointer(*this, platform::vbDefault); });
                break;
            case 3:
                WithFileError([&] { RestoreAll(); });
                break;
            case 4:
                WithFileError([&] { DeleteAll(); });
                break;
            case 5:
                Dialogs().Open(DialogKind::Modify, {}, true);
                break;
            case 6:
                if (lstHiddenList.count() == 0) {
                    // Nothing to schedule: the timer and the settings file stay as they are.
                    Step([&] {
                        platform::MsgBox(LoadResString(MsgNoEntriesForSchedule),
                                         platform::vbCritical);
                    });
                    break;
                }
                OpenSchedule(*this);
                break;
            case 7:
                Dialogs().Open(DialogKind::ColorSet);
                break;
            case 8:
                OpenHelp();
                break;
            case 9:
                Dialogs().Open(DialogKind::About);
                break;
            case 10:
                close();
                break;
            default:
                break;
        }
    } catch (const platform::RuntimeError&) {
        switch (index) {
            case 2:
            case 5:
            case 6:
                Quiet([&] { Pointer(*this, platform::vbDefault); });
                break;
            case 10:
                Quiet([&] { close(); });
                break;
            default:
                break;
        }
    }
}

void frmMain::mnuMaxWindow_Click() {
    platform::HandlerScope scope;
    Quiet([] { RestoreFromTray(); });
}

void frmMain::mnuBackupAll_Click() {
    platform::HandlerScope scope;
    // The tray shows that a backup runs, and afterwards what it showed before, also after an
    // error.
    try {
        Step([&] { Tray().SetTrayIcon(QIcon(Image2->pixmap())); }, false);
        Step([&] { Tray().SetTrayTips(LoadResString(MsgBackingUp)); }, false);
        Step([&] { Pointer(*this, platform::vbHourglass); }, false);
        Step([&] { BackupAll(); }, false);
        Step([&] { Pointer(*this, platform::vbDefault); }, false);
        Step([&] { Tray().SetTrayIcon(windowIcon()); }, false);
        Step([&] { Tray().SetTrayTips(QStringLiteral("Tobrevin")); }, false);
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Pointer(*this, platform::vbDefault); });
        Quiet([&] { Tray().SetTrayIcon(windowIcon()); });
        Quiet([&] { Tray().SetTrayTips(QStringLiteral("Tobrevin")); });
    }
}

void frmMain::mnuSchedule_Click() {
    platform::HandlerScope scope;
    try {
        OpenSchedule(*this);
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Pointer(*this, platform::vbDefault); });
    }
}

void frmMain::mnuColor_Click() {
    platform::HandlerScope scope;
    Quiet([&] { Dialogs().Open(DialogKind::ColorSet); });
}

void frmMain::mnuModification_Click() {
    platform::HandlerScope scope;
    // From the tray the window stays where it is, hidden behind the icon.
    Quiet([&] { Dialogs().Open(DialogKind::Modify, {}, !InTray); });
}

void frmMain::mnuHelp_Click() {
    platform::HandlerScope scope;
    OpenHelp();
}

void frmMain::mnuAbout_Click() {
    platform::HandlerScope scope;
    Quiet([&] { Dialogs().Open(DialogKind::About); });
}

void frmMain::mnuExit_Click() {
    platform::HandlerScope scope;
    if (closeLocked_) {
        return;  // a refused name waits for correction
    }
    Quiet([&] { close(); });
}

void frmMain::cmdMinimize_Click() {
    platform::HandlerScope scope;
    Quiet([&] { Tray().AddTrayIcon(this); });
}
