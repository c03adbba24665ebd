/*
 * Covers the toolbar buttons and the tray menu items of the main window, using the CommandsTest
 * fixture's dialog gate and factories. The tests check how each route opens its window: modal or
 * modeless, with the timer stopped and its state saved, then restored. Further checks cover
 * refusals, help opening, the mouse pointer during long steps, retries through the file-error box,
 * and the exit button. Modal windows block inside trigger, so the work to run while they are open
 * is queued with Soon before the trigger. Each loop iteration closes the form and clears form_ and
 * made_ so the next case starts clean.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include "core/Resources.h"
#include "mainwindow/CommandsFixture.h"
#include "platform/Profile.h"
#include "schedule/ScheduleState.h"

using namespace tb;

namespace {

// Fires the toolbar action at the given index, as a click on that button would.
void Click(frmMain& f, int button) {
    f.Toolbar1Buttons[button]->trigger();
}

}  // namespace

// One timer slot across two open windows: it is saved when the first opens and put back only
// when the last one closes, whichever that is; a timer that was off stays off.
TEST_F(CommandsTest, TimerIsStoppedFromTheFirstWindowOpenedUntilTheLastClosed) {
    // Eight runs: either window opened first, either closed first, and the timer on or off
    // beforehand.
    for (const DialogKind first : {DialogKind::Modify, DialogKind::Schedule}) {
        for (const bool firstClosesFirst : {true, false}) {
            for (const bool timerWasOn : {true, false}) {
                SCOPED_TRACE(testing::Message() << "first " << int(first) << ", first closes first "
                                                << firstClosesFirst << ", timer " << timerWasOn);
                // A factory for the first window and for About; the About box is opened while the
                // first is still up.
                Register(first);
                Register(DialogKind::About);
                ASSERT_TRUE(LoadWith(Numbered(1)));
                if (timerWasOn) {
                    Form().Timer1->start();
                } else {
                    Form().Timer1->stop();
                }
                ToTray();
                // The defaults would fail the checks below, so a state never recorded cannot pass.
                struct Seen {
                    bool timer = true;
                    int open = -1;
                };
                Seen bothOpen, oneOpen;
                bool aboutShown = false;
                QAction* firstItem =
                    first == DialogKind::Modify ? Form().mnuModification : Form().mnuSchedule;
                // Records the state with one window still open, then closes the first window.
                auto closeFirst = [&] {
                    oneOpen = {TimerOn(), Gate().OpenCount()};
                    ASSERT_NE(Gate().Window(first), nullptr);
                    Gate().Window(first)->close();
                };
                // With both open: close in the order of the case.
                auto inBoth = [&] {
                    // Runs inside the modal About box's loop: it records both windows open and
                    // closes them in the case's order.
                    Soon([&] {
                        aboutShown = Gate().Window(DialogKind::About)->isVisible();
                        bothOpen = {TimerOn(), Gate().OpenCount()};
                        if (firstClosesFirst) {
                            Gate().Window(first)->close();
                            oneOpen = {TimerOn(), Gate().OpenCount()};
                        }
                        Gate().Window(DialogKind::About)->close();
                    });
                    Form().mnuAbout->trigger();  // returns when the About box has closed
                    if (!firstClosesFirst) {
                        closeFirst();
                    }
                };
                // Modify opens modeless, so trigger returns with it open and inBoth can run
                // directly. Schedule is modal, so inBoth must be queued to run inside its loop.
                if (first == DialogKind::Modify) {
                    firstItem->trigger();
                    EXPECT_FALSE(TimerOn());
                    // The saved state is the one from before the first opening.
                    EXPECT_EQ(SavedTimerEnabled, timerWasOn);
                    inBoth();
                } else {
                    Soon(inBoth);
                    firstItem->trigger();  // returns when the schedule dialog has closed
                }
                EXPECT_TRUE(aboutShown);
                EXPECT_FALSE(bothOpen.timer);
                EXPECT_EQ(bothOpen.open, 2);
                EXPECT_FALSE(oneOpen.timer);
                EXPECT_EQ(oneOpen.open, 1);
                EXPECT_EQ(Gate().OpenCount(), 0);
                // Only after the last window closes is the timer put back as it was.
                EXPECT_EQ(TimerOn(), timerWasOn);
                EXPECT_EQ(SavedTimerEnabled, timerWasOn);
                // Opened from the tray, the window stays there throughout.
                EXPECT_TRUE(InTray);
                EXPECT_TRUE(Form().isHidden());
                Close();
                form_.reset();
                made_.clear();
            }
        }
    }
}

// Each route opens its window the way the window needs: modal with the timer stopped, the
// tool modeless with the main window hidden unless it sits in the tray.
TEST_F(CommandsTest, EveryRouteOpensItsWindowAndPutsTheTimerBack) {
    const struct {
        const char* route;
        DialogKind kind;
        bool fromTray;
        // A pointer to the frmMain member holding the tray action, so one loop covers both kinds
        // of route.
        QAction* frmMain::*item;  // tray item; null for a toolbar button
        int button;
    } cases[] = {
        {"button 5", DialogKind::Modify, false, nullptr, 5},
        {"button 6", DialogKind::Schedule, false, nullptr, 6},
        {"button 7", DialogKind::ColorSet, false, nullptr, 7},
        {"button 9", DialogKind::About, false, nullptr, 9},
        {"mnuModification", DialogKind::Modify, true, &frmMain::mnuModification, 0},
        {"mnuSchedule", DialogKind::Schedule, true, &frmMain::mnuSchedule, 0},
        {"mnuColor", DialogKind::ColorSet, true, &frmMain::mnuColor, 0},
        {"mnuAbout", DialogKind::About, true, &frmMain::mnuAbout, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        Register(c.kind);
        ASSERT_TRUE(LoadWith(Numbered(1)));
        Form().Timer1->start();
        if (c.fromTray) {
            ToTray();
        }
        // Modify is the only modeless window.
        const bool modal = c.kind != DialogKind::Modify;
        bool timerDuring = true, mainHidden = false, windowModal = false, shown = false;
        auto whileOpen = [&] {
            QWidget* w = Gate().Window(c.kind);
            ASSERT_NE(w, nullptr);
            shown = w->isVisible();
            windowModal = w->isModal();
            timerDuring = TimerOn();
            mainHidden = Form().isHidden();
            w->close();
        };
        // A modal window blocks the trigger until closed, so its checks are queued in advance.
        if (modal) {
            Soon(whileOpen);
        }
        if (c.item) {
            (Form().*(c.item))->trigger();
        } else {
            Click(Form(), c.button);
        }
        // The modeless tool is still open here, so the checks run directly after the second
        // opening.
        if (!modal) {
            // A second opening brings the open tool to the front instead.
            QWidget* tool = Gate().Window(c.kind);
            if (c.item) {
                (Form().*(c.item))->trigger();
            } else {
                Click(Form(), c.button);
            }
            EXPECT_EQ(Gate().Window(c.kind), tool);
            EXPECT_EQ(Gate().OpenCount(), 1);
            whileOpen();
        }
        // The second opening of the tool created no new window.
        EXPECT_EQ(Made(c.kind), 1);
        EXPECT_TRUE(shown);
        EXPECT_EQ(windowModal, modal);
        EXPECT_FALSE(timerDuring);
        // The main window hides for the tool, or because it sits in the tray.
        EXPECT_EQ(mainHidden, c.fromTray || !modal);
        EXPECT_TRUE(TimerOn());
        EXPECT_EQ(Form().isHidden(), c.fromTray);
        EXPECT_EQ(InTray, c.fromTray);
        // Lets the closed window be torn down, so the gate no longer reports it.
        QApplication::processEvents();
        EXPECT_EQ(Gate().Window(c.kind), nullptr);
        Close();
        form_.reset();
        made_.clear();
        // Drops the factory so it does not carry over into later cases.
        DialogGate::SetFactory(c.kind, {});
    }
}

TEST_F(CommandsTest, AModalWindowAlreadyOpenIsNotOpenedTwice) {
    Register(DialogKind::Schedule);
    ASSERT_TRUE(LoadWith(Numbered(1)));
    ToTray();
    int openAgain = -1;
    Soon([&] {
        // The gate sees the dialog already open and returns without opening a second one.
        Form().mnuSchedule->trigger();  // returns at once
        openAgain = Gate().OpenCount();
        Gate().Window(DialogKind::Schedule)->close();
    });
    Form().mnuSchedule->trigger();
    EXPECT_EQ(openAgain, 1);
    EXPECT_EQ(Made(DialogKind::Schedule), 1);
}

TEST_F(CommandsTest, ScheduleButtonOnAnEmptyListRefusesWithText201AndTouchesNothing) {
    Register(DialogKind::Schedule);
    // A BackupDir section alone gives an empty file list.
    WriteIni("[BackupDir]\nD:\\Backup=\n");
    ASSERT_TRUE(Load());
    Form().Timer1->start();
    const QByteArray before = Ini();
    Click(Form(), 6);
    ASSERT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
    const platform::ShownBox& box = platform::MsgBoxScript::Shown()[0];
    EXPECT_EQ(box.prompt, LoadResString(tb::MessageId(201)));
    EXPECT_EQ(box.style, platform::vbCritical | platform::vbOKOnly);
    EXPECT_EQ(box.title, "Tobrevin");
    EXPECT_EQ(Made(DialogKind::Schedule), 0);
    EXPECT_TRUE(TimerOn());
    // The refusal comes before the timer is saved, and the ini is left byte for byte as it was.
    EXPECT_FALSE(SavedTimerEnabled);
    EXPECT_EQ(Ini(), before);

    // The tray's item opens the dialog whatever the list holds.
    ToTray();
    Soon([&] { Gate().Window(DialogKind::Schedule)->close(); });
    Form().mnuSchedule->trigger();
    EXPECT_EQ(Made(DialogKind::Schedule), 1);
    // The tray route shows no box, so the count stays at one.
    EXPECT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
}

TEST_F(CommandsTest, ScheduleDialogOpensAfterTheListsAreSaved) {
    Register(DialogKind::Schedule);
    ASSERT_TRUE(LoadWith(Numbered(2)));
    // Removing the ini shows that the lists are written again before the dialog opens.
    QFile::remove(IniPath());
    QStringList keysDuring;
    int pointerDuring = -1;
    Soon([&] {
        keysDuring = platform::GetProfileKeys("BackupFile", 32767, ConfigFile);
        pointerDuring = platform::GetMousePointer(&Form());
        Gate().Window(DialogKind::Schedule)->close();
    });
    Click(Form(), 6);
    EXPECT_EQ(keysDuring, QStringList({"f0.txt", "f1.txt"}));
    // The pointer is back to normal before the dialog shows.
    EXPECT_EQ(pointerDuring, platform::vbDefault);
}

// Until the windows exist, their routes do their own steps and open nothing; the timer is left
// as it was, also when a step before the opening fails.
TEST_F(CommandsTest, RoutesWithoutTheirWindowLeaveTheTimerAsItWas) {
    // A probe form with no registered windows, so these routes run their own steps and open
    // nothing.
    ProbeForm& f = LoadProbe(Numbered(1));
    Form().Timer1->start();
    for (int button : {5, 6, 7, 9}) {
        Click(Form(), button);
        EXPECT_TRUE(TimerOn()) << button;
        EXPECT_TRUE(Form().isVisible()) << button;
    }
    // Button 6 still saved the lists although no dialog opened.
    EXPECT_TRUE(platform::GetProfileKeys("BackupFile", 32767, ConfigFile).contains("f0.txt"));

    // The save before the schedule dialog fails: the dialog stays shut, the timer runs on.
    Register(DialogKind::Schedule);
    // A disk-full error from the save stops the route before the dialog and leaves the timer and
    // pointer as they were.
    f.onSave = [] { throw platform::RuntimeError(platform::errDiskFull); };
    Click(Form(), 6);
    f.onSave = nullptr;
    EXPECT_EQ(Made(DialogKind::Schedule), 0);
    EXPECT_TRUE(TimerOn());
    EXPECT_EQ(Gate().OpenCount(), 0);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
}

TEST_F(CommandsTest, HelpOpensOnlyAFileBesideTheProgram) {
    const QString help = HostProgramDir() + "/help.html";
    for (const char* what : {"missing", "file", "folder"}) {
        SCOPED_TRACE(what);
        QFile::remove(help);
        // Clears a folder of that name left by an earlier case.
        QDir(help).removeRecursively();
        if (QString(what) == "file") {
            // The program folder's help.html is the file at help on the host.
            WriteFile("C:\\Program\\Tobrevin\\help.html", "<html></html>");
        } else if (QString(what) == "folder") {
            MakeDirs("C:\\Program\\Tobrevin\\help.html");
        }
        ASSERT_TRUE(LoadWith(Numbered(1)));
        UrlCatcher catcher;
        // The toolbar button first, then the tray item; each opens the file once.
        Click(Form(), 8);
        ToTray();
        Form().mnuHelp->trigger();
        if (QString(what) == "file") {
            ASSERT_EQ(catcher.opened.size(), 2);
            EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(help));
            EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile(help));
        } else {
            // A folder named help.html counts as no help file at all.
            EXPECT_TRUE(catcher.opened.isEmpty());
        }
        EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
        Close();
        form_.reset();
    }
}

TEST_F(CommandsTest, BackUpAllButtonShowsTheHourglassWhileItRuns) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        ProbeForm& f = LoadProbe(Numbered(1));
        int pointerDuring = -1;
        // Records the pointer while the step runs; in the failing case the error is thrown from
        // inside the step.
        f.onBackupAll = [&] {
            pointerDuring = platform::GetMousePointer(&f);
            if (fails) {
                throw platform::RuntimeError(platform::errPermissionDenied);
            }
        };
        Click(f, 2);
        EXPECT_EQ(f.backupAllCalls, 1);
        EXPECT_EQ(pointerDuring, platform::vbHourglass);
        EXPECT_EQ(platform::GetMousePointer(&f), platform::vbDefault);
        // The failure shows no box and still puts the pointer back.
        EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
        Close();
        form_.reset();
    }
}

// Buttons 1, 3 and 4: an error goes to the file-error box, whose Retry runs the step again; a
// missing resource skips the step without a box.
TEST_F(CommandsTest, BrowseRestoreAndDeleteAllRetryThroughTheFileErrorBox) {
    // Button 1 browses, 3 restores all and 4 deletes all. An answer of 0 scripts no reply, and
    // calls counts how often the step ran.
    const struct {
        int button;
        int error;
        int answer;  // of the first box
        int calls;
        size_t boxes;
    } cases[] = {
        {1, platform::errDiskNotReady, platform::vbRetry, 2, 1},
        {1, platform::errDiskNotReady, platform::vbCancel, 1, 1},
        {1, platform::errResourceNotFound, 0, 1, 0},
        {3, platform::errBadFileName, platform::vbRetry, 2, 1},
        {3, platform::errPathNotFound, 0, 1, 1},  // OK only
        {4, platform::errDiskNotReady, platform::vbRetry, 2, 1},
        {4, platform::errControlArrayElement, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << ", error " << c.error);
        ProbeForm& f = LoadProbe(Numbered(3));
        f.SetIndex(0);
        bool thrown = false;
        // Throws only on the first call, so the step run by Retry succeeds.
        auto failOnce = [&] {
            if (!thrown) {
                thrown = true;
                throw platform::RuntimeError(c.error);
            }
        };
        f.onBrowseIntake = f.onRestoreAll = f.onDeleteAll = failOnce;
        if (c.answer) {
            platform::MsgBoxScript::Answer(c.answer);
        }
        Click(f, c.button);
        const int calls = c.button == 1   ? f.browseCalls
                          : c.button == 3 ? f.restoreAllCalls
                                          : f.deleteAllCalls;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(platform::MsgBoxScript::Shown().size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(platform::MsgBoxScript::Shown()[0].title, LoadResString(tb::MessageId(396)));
        }
        // Browsing given up: the list is shown again with its last entry selected.
        const bool gaveUp = c.button == 1 && c.answer == platform::vbCancel;
        EXPECT_EQ(f.cboFileList->currentIndex(), gaveUp ? 2 : 0);
        EXPECT_EQ(platform::GetMousePointer(&f), platform::vbDefault);
        // The shown boxes are cleared so the next case counts from zero.
        platform::MsgBoxScript::ClearShown();
        Close();
        form_.reset();
    }
}

TEST_F(CommandsTest, ExitButtonClosesAndButtonsOutsideTheToolbarDoNothing) {
    ProbeForm& f = LoadProbe(Numbered(1));
    f.Timer1->start();
    for (int index : {0, 11, -1}) {
        // Indexes 0, 11 and -1 are outside the buttons handled here and must run nothing.
        f.Toolbar1_ButtonClick(index);
    }
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.backupAllCalls + f.browseCalls + f.restoreAllCalls + f.deleteAllCalls, 0);
    Click(f, 10);
    // The unload happens once pending events run, so they are processed before checking.
    QApplication::processEvents();
    EXPECT_TRUE(f.Unloaded());
}
