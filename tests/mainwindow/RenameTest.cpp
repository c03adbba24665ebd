#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "colours/ColorModel.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "mainwindow/ListFixture.h"
#include "platform/Profile.h"
#include "platform_ui/Ui.h"

// The window manager's close (its close button, its window menu, its keys) reaches Qt through
// the window-system interface, which has no public header: declared here as the library
// exports it.
class QWindowSystemInterface {
  public:
    class SynchronousDelivery {};
    template <typename Delivery>
    static bool handleCloseEvent(QWindow* window);
};

using namespace tb;

namespace {

// Closes a window as the user does through the window manager.
void CloseByWindowManager(QWidget* w) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        w->windowHandle());
    QApplication::processEvents();
}

QString R(int id) {
    return LoadResString(tb::MessageId(id));
}

class RenameTest : public ListTest {
  protected:
    // Three entries; the last one is marked for the schedule.
    bool LoadThree() {
        if (!LoadWith({{"a.txt", "C:\\Data\\a.txt"},
                       {"Other.TXT", "C:\\Data\\other.txt"},
                       {"m.txt", "C:\\Data\\m.txt", "D:\\Backup", "D:\\Backup\\C\\Data\\m.txt",
                        "2026/12/01 10:00:00@"}})) {
            return false;
        }
        Form().activateWindow();
        return QTest::qWaitForWindowActive(&Form());
    }

    // Types `name` into row i's box over what it holds, then leaves the box for another control.
    void Rename(int i, const QString& name) {
        QLineEdit* box = Form().txtBackupName[size_t(i)];
        box->setFocus(Qt::MouseFocusReason);
        box->setText(name);
        platform::MsgBoxScript::ClearShown();
        Form().cmdRemoveAll->setFocus(Qt::MouseFocusReason);
    }

    QString RecordOf(int i) { return Form().lstHiddenList.Record(i); }

    // The three marks of a refused name waiting: the toolbar, the close button, the close.
    void ExpectLocked(bool locked) {
        frmMain& f = Form();
        EXPECT_EQ(f.CloseLocked(), locked);
        EXPECT_EQ(f.Toolbar1->isEnabled(), !locked);
        EXPECT_EQ(f.cmdMinimize->isEnabled(), !locked);
        ASSERT_NE(f.windowHandle(), nullptr);
        EXPECT_EQ(bool(f.windowHandle()->flags() & Qt::WindowCloseButtonHint), !locked);
    }
};

}  // namespace

TEST_F(RenameTest, NamesAreJudgedWhenTheBoxIsLeft) {
    ASSERT_TRUE(LoadThree());
    frmMain& f = Form();
    const QString chars = QStringLiteral("\r\n\\ / : * ? \" < > |");
    struct Case {
        QString typed;
        QString prompt;  // empty: committed without a message
        int style;
    };
    std::vector<Case> cases = {
        {"OTHER.txt", R(279), platform::vbExclamation},
        {"", R(276), platform::vbCritical},
        {"   ", R(276), platform::vbCritical},
        {" lead.txt", R(278), platform::vbExclamation},
        {"trail.txt ", R(278), platform::vbExclamation},
        {"\ttab.txt", R(278), platform::vbExclamation},
        {"a=b", R(278), platform::vbExclamation},
        {"=", R(278), platform::vbExclamation},
        {"[section]", R(278), platform::vbExclamation},
        {";comment", R(278), platform::vbExclamation},
        {"in\tside", R(278), platform::vbExclamation},
        {"line\nbreak", R(278), platform::vbExclamation},
        // Its own name in other letters, and names the file keeps as they are.
        {"A.TXT", {}, 0},
        {"x[y];z _ v", {}, 0},
        {"_", {}, 0},
        {"a.txt", {}, 0},
    };
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) {
        cases.push_back(
            {QStringLiteral("x") + c + QStringLiteral("y"), R(277) + chars, platform::vbCritical});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString before = RecordOf(0);
        Rename(0, c.typed);
        const auto& shown = platform::MsgBoxScript::Shown();
        if (c.prompt.isEmpty()) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(RecordOf(0), c.typed + before.mid(before.indexOf(u'<')));
            EXPECT_EQ(f.txtBackupName[0]->text(), c.typed);
            EXPECT_EQ(BackColorOf(f.txtBackupName[0]), f.ListBackColor);
            EXPECT_TRUE(f.cmdRemoveAll->hasFocus());
            ExpectLocked(false);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].prompt, c.prompt);
        EXPECT_EQ(shown[0].style, c.style);
        EXPECT_EQ(shown[0].title, "Tobrevin");
        // The record keeps its name; the box shows it again, selected, and keeps the focus.
        EXPECT_EQ(RecordOf(0), before);
        const QString old = before.left(before.indexOf(u'<'));
        EXPECT_EQ(f.txtBackupName[0]->text(), old);
        EXPECT_EQ(f.txtBackupName[0]->selectedText(), old);
        EXPECT_TRUE(f.txtBackupName[0]->hasFocus());
        EXPECT_EQ(BackColorOf(f.txtBackupName[0]), SystemColor(COLOR_WINDOW));
        ExpectLocked(true);
        // Leaving it again without typing commits the old name and ends the wait.
        platform::MsgBoxScript::ClearShown();
        f.cmdRemoveAll->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
        EXPECT_EQ(RecordOf(0), before);
        EXPECT_EQ(BackColorOf(f.txtBackupName[0]), f.ListBackColor);
        ExpectLocked(false);
    }
    // Nothing of this reached the settings file.
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile),
              QStringList({"a.txt", "Other.TXT", "m.txt"}));
}

TEST_F(RenameTest, ARefusedNameLocksTheWindowUntilAValidNameIsCommitted) {
    ASSERT_TRUE(LoadThree());
    frmMain& f = Form();
    Rename(1, "a.TXT");
    ExpectLocked(true);

    // The user's closes are refused: the window manager's close and the tray menu's Exit.
    CloseByWindowManager(&f);
    EXPECT_FALSE(f.Unloaded());
    EXPECT_TRUE(f.isVisible());
    f.mnuExit_Click();
    QApplication::processEvents();
    EXPECT_FALSE(f.Unloaded());

    // Refused again: still locked. A valid name typed meanwhile releases everything at once.
    Rename(1, "b<c");
    ExpectLocked(true);
    EXPECT_EQ(f.txtBackupName[1]->text(), "Other.TXT");
    Rename(1, "b.txt");
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
    ExpectLocked(false);
    EXPECT_TRUE(RecordOf(1).startsWith("b.txt<C:\\Data\\other.txt>"));

    // The close button works again and saves the new name.
    CloseByWindowManager(&f);
    EXPECT_TRUE(f.Unloaded());
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile),
              QStringList({"a.txt", "b.txt", "m.txt"}));
}

TEST_F(RenameTest, TheSessionsEndClosesEvenWhileANameWaits) {
    ASSERT_TRUE(LoadThree());
    Rename(0, "");
    ExpectLocked(true);
    // The program's own close, as at the end of the session: the unload runs and saves.
    Form().close();
    QApplication::processEvents();
    EXPECT_TRUE(Form().Unloaded());
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile),
              QStringList({"a.txt", "Other.TXT", "m.txt"}));
}

TEST_F(RenameTest, EnterCommitsAndTheFileTakesTheNewKeyWithTheMark) {
    ASSERT_TRUE(LoadThree());
    frmMain& f = Form();
    const QByteArray iniBefore = Ini();
    QLineEdit* box = f.txtBackupName[2];
    const QString rest = RecordOf(2).mid(RecordOf(2).indexOf(u'<'));
    ASSERT_TRUE(rest.endsWith("10:00:00@"));

    // Enter on a refused name keeps the focus in the box.
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, "x|y");
    platform::MsgBoxScript::ClearShown();
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text(), "m.txt");
    ExpectLocked(true);

    // Typed over the selected old name, Enter commits and moves on to the row's Backup button.
    QTest::keyClicks(box, "Monthly report");
    EXPECT_EQ(box->text(), "Monthly report");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(f.cmdBackup[2]->hasFocus());
    ExpectLocked(false);
    EXPECT_EQ(RecordOf(2), "Monthly report" + rest);
    // Kept in memory only until the lists are saved.
    EXPECT_EQ(Ini(), iniBefore);

    Close();
    EXPECT_EQ(platform::GetProfileKeys("BackupFile", 32767, ConfigFile),
              QStringList({"a.txt", "Other.TXT", "Monthly report"}));
    EXPECT_EQ(platform::GetProfileString("BackupFile", "Monthly report", "", 1024, ConfigFile),
              rest);

    // The next start knows the entry by its new name, still marked.
    form_.reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(Form().txtBackupName[2]->text(), "Monthly report");
    EXPECT_TRUE(Form().lstHiddenList.at(2).marked);
}
