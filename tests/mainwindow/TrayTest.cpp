/*
 * Tests of the main window's tray behaviour, run through the CommandsTest fixture: hiding to the
 * tray and coming back by a left click, the order of the tray menu and its restore item, the
 * fallback to minimising when no tray exists, what happens when the tray goes away, the busy icon
 * during a tray backup, and exit from the tray. Each test loads the form with LoadWith or
 * LoadProbe and sends it to the tray with ToTray. It then reads the outcome through Tray(), Form()
 * and the global InTray flag. Icons are compared by their pixels through the Picture helper.
 */
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "core/Resources.h"
#include "mainwindow/CommandsFixture.h"
#include "platform/Profile.h"

using namespace tb;

namespace {

// Renders the icon at 32 by 32 and converts it to ARGB32, so two icons built from the same picture
// compare equal pixel for pixel whatever format each pixmap had.
QImage Picture(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST_F(CommandsTest, HideToTrayAndBackByLeftClickAgainAndAgain) {
    ASSERT_TRUE(LoadWith(Numbered(2)));
    // Two rounds show that the hide-and-restore cycle can repeat; SCOPED_TRACE tags any failure
    // with its round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ToTray();
        QSystemTrayIcon* icon = Tray().SystemTrayIcon();
        EXPECT_TRUE(Form().isHidden());
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->toolTip(), "Tobrevin");
        // The tray shows the window's own icon, compared as rendered images.
        EXPECT_EQ(Picture(icon->icon()), Picture(Form().windowIcon()));
        // The tray menu is the form's own mnuSelection menu object.
        EXPECT_EQ(icon->contextMenu(), Form().mnuSelection);

        // The right button's menu and the mouse passing over leave everything as it was.
        Q_EMIT icon->activated(QSystemTrayIcon::Context);
        // Context and MiddleClick activations must have no effect: the form stays hidden and the
        // same icon object stays in place.
        Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
        EXPECT_TRUE(InTray);
        EXPECT_TRUE(Form().isHidden());
        EXPECT_EQ(Tray().SystemTrayIcon(), icon);

        // A QPointer turns null once its object is deleted, which lets the test see the icon's
        // deferred deletion.
        QPointer<QSystemTrayIcon> gone(icon);
        // Trigger, a left click, restores the window and clears the icon pointer at once, while
        // the icon object itself goes only when deferred deletes run.
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(InTray);
        EXPECT_TRUE(Form().isVisible());
        EXPECT_EQ(Tray().SystemTrayIcon(), nullptr);
        // Runs pending deleteLater requests, so the null check below proves the icon object was
        // destroyed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
        // Taking it down again changes nothing.
        Tray().DelTrayIcon();
        EXPECT_FALSE(InTray);
        EXPECT_TRUE(Form().isVisible());
    }
}

TEST_F(CommandsTest, TrayMenuHoldsItsItemsInOrderAndItsRestoreItemBringsTheWindowBack) {
    ASSERT_TRUE(LoadWith(Numbered(1)));
    ToTray();
    const QMenu* menu = Tray().SystemTrayIcon()->contextMenu();
    ASSERT_EQ(menu, Form().mnuSelection);
    // Each menu entry with the message id of its caption; captions are compared through
    // LoadResString, never as literal text.
    const struct {
        QAction* item;
        int caption;
    } expected[] = {{Form().mnuMaxWindow, 168},    {Form().mnuBackupAll, 169},
                    {Form().mnuSchedule, 170},     {Form().mnuColor, 171},
                    {Form().mnuModification, 115}, {Form().mnuHelp, 109},
                    {Form().mnuAbout, 172},        {Form().mnuExit, 173}};
    const QList<QAction*> actions = menu->actions();
    // Exactly eight entries, so an added entry fails here before the order check.
    ASSERT_EQ(actions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(actions[i], expected[i].item) << i;
        EXPECT_EQ(actions[i]->text(), LoadResString(tb::MessageId(expected[i].caption))) << i;
        EXPECT_TRUE(actions[i]->isEnabled()) << i;
    }
    // mnuMaxWindow is the restore item; triggering it undoes the tray state as a left click does.
    Form().mnuMaxWindow->trigger();
    EXPECT_FALSE(InTray);
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Tray().SystemTrayIcon(), nullptr);
}

TEST_F(CommandsTest, WithoutATrayTheWindowIsMinimisedInstead) {
    // Makes the platform layer report no system tray before loading, so the minimise button must
    // fall back to minimising.
    platform::ForceSystemTrayAvailable(false);
    ASSERT_TRUE(LoadWith(Numbered(1)));
    Form().cmdMinimize->click();
    EXPECT_FALSE(InTray);
    EXPECT_EQ(Tray().SystemTrayIcon(), nullptr);
    EXPECT_TRUE(Form().isMinimized());
    EXPECT_FALSE(Form().isHidden());
    // The taskbar brings it back.
    Form().showNormal();
    EXPECT_FALSE(Form().isMinimized());
    EXPECT_TRUE(Form().isVisible());
}

// A tray that goes away (the panel ends) while the window hides behind it must not take the
// window with it: the window comes back minimised, the icon goes, and the tray works again once
// the desktop has one.
TEST_F(CommandsTest, WindowHiddenInTheTrayComesBackMinimisedWhenTheTrayGoes) {
    ASSERT_TRUE(LoadWith(Numbered(1)));
    ToTray();
    // Runs the event loop for 1.2 seconds with the tray present; the window must stay hidden in
    // the tray the whole time.
    QTest::qWait(1200);
    EXPECT_TRUE(InTray);  // while the tray is there nothing changes
    EXPECT_TRUE(Form().isHidden());

    platform::ForceSystemTrayAvailable(false);
    // The window comes back later, not during the call that removes the tray, so this polls for up
    // to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().isHidden(); }, 5000));
    EXPECT_FALSE(InTray);
    EXPECT_TRUE(Form().isMinimized());
    EXPECT_EQ(Tray().SystemTrayIcon(), nullptr);

    // Restoring the tray and the window, then hiding again, shows the tray works after it was
    // lost.
    platform::ForceSystemTrayAvailable(true);
    Form().showNormal();
    ToTray();
    EXPECT_TRUE(Form().isHidden());
}

// The tray's back up all shows the busy picture and tip while it runs, and the normal ones
// afterwards, also when the run ends on an error.
TEST_F(CommandsTest, TrayBackupAllShowsTheBusyIconAndTipWhileItRuns) {
    // One round where the backup succeeds and one where it throws, so the normal icon, tip and
    // pointer must come back on both paths.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        ProbeForm& f = LoadProbe(Numbered(2));
        ToTray();
        QSystemTrayIcon* icon = Tray().SystemTrayIcon();
        const QImage normal = Picture(f.windowIcon());
        // The busy picture is the one in the form's Image2 label; the assert makes sure the
        // comparisons below can tell busy from normal.
        const QImage busy = Picture(QIcon(f.Image2->pixmap()));
        ASSERT_NE(normal, busy);
        QString tipDuring;
        QImage pictureDuring;
        // Stays -1 if the backup hook never ran.
        int pointerDuring = -1;
        // onBackupAll is the probe's hook, called inside the backup run; it records the tray tip,
        // tray picture and mouse pointer at that moment.
        f.onBackupAll = [&] {
            tipDuring = icon->toolTip();
            pictureDuring = Picture(icon->icon());
            pointerDuring = platform::GetMousePointer(&f);
            if (fails) {
                // Throwing from inside the run covers the error path; the trigger call below must
                // still return to the test normally.
                throw platform::RuntimeError(platform::errDiskFull);
            }
        };
        f.mnuBackupAll->trigger();
        EXPECT_EQ(f.backupAllCalls, 1);
        EXPECT_EQ(tipDuring, LoadResString(tb::MessageId(240)));
        EXPECT_EQ(pictureDuring, busy);
        EXPECT_EQ(pointerDuring, platform::vbHourglass);
        EXPECT_EQ(icon->toolTip(), "Tobrevin");
        EXPECT_EQ(Picture(icon->icon()), normal);
        EXPECT_EQ(platform::GetMousePointer(&f), platform::vbDefault);
        EXPECT_TRUE(InTray);
        EXPECT_TRUE(f.isHidden());
        // Each round closes and drops the form, so the next LoadProbe starts with a fresh form.
        Close();
        form_.reset();
    }
}

TEST_F(CommandsTest, ExitFromTheTrayTakesTheIconDownClosesTheToolAndSaves) {
    // Registers the Modify dialog kind, so mnuModification can open a tool window.
    Register(DialogKind::Modify);
    ASSERT_TRUE(LoadWith(Numbered(2)));
    ToTray();
    QPointer<QSystemTrayIcon> icon(Tray().SystemTrayIcon());
    Form().mnuModification->trigger();
    QPointer<QWidget> tool(Gate().Window(DialogKind::Modify));
    ASSERT_TRUE(tool);
    // Changes a setting and deletes the ini file, so the profile checks below can pass only if
    // exit writes the file anew.
    Form().chkSound->setChecked(true);
    QFile::remove(IniPath());

    Form().mnuExit->trigger();
    // Two passes of the event loop let the queued close and the deletions it posts both run.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(Form().Unloaded());
    EXPECT_FALSE(InTray);
    EXPECT_TRUE(icon.isNull());
    EXPECT_TRUE(tool.isNull());
    // The tool's closing does not bring the closing window back.
    EXPECT_FALSE(Form().isVisible());
    // The backup list and the PlaySound value are read back from the ini file that exit wrote.
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile),
              QStringList({"f0.txt", "f1.txt"}));
    EXPECT_EQ(platform::GetProfileString("Settings", "PlaySound", "?", 1024, ConfigFile), "1");
}
