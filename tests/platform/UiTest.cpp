/*
 * Exercises the desktop layer through its public calls, including real modal windows driven from
 * inside their own event loops. WhenModal polls for the active modal widget and acts on it once,
 * so a test arms it before a blocking call such as MsgBox or BrowseForFolder and checks what the
 * callback captured after that call returns. Message boxes are mostly answered by MsgBoxScript,
 * which hands out queued answers, then each style's safe answer, and records every box shown.
 * HandlerScope depth ties things together: boxes, the browse script and session-end closes all run
 * inside or wait for a handler scope, and timing checks use qWaitFor capped at 2000 ms.
 */
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Shell.h"
#include "platform_ui/Ui.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

// Runs `act` once on the modal window as soon as one is open.
void WhenModal(std::function<void(QWidget*)> act) {
    // The timer owns itself. It is deleted with deleteLater only once a modal widget appears, so
    // if none ever opens it keeps polling every 20 ms.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        // Polling is needed because the modal window opens only after the caller enters its
        // blocking call, which happens after WhenModal has returned.
        if (QWidget* w = QApplication::activeModalWidget()) {
            // The timer stops before act runs, so act is applied at most once even if act itself
            // spins an event loop in which the timer could fire again.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(20);
}

// Returns the first direct child whose column-0 text matches, or nullptr; deeper levels are not
// searched.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text) {
            return parent->child(i);
        }
    }
    return nullptr;
}

// Keeps the children's tree order, so list comparisons also check ordering.
QStringList ChildTexts(QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) {
        texts << parent->child(i)->text(0);
    }
    return texts;
}

using UiTest = TbTest;

// Queued answers are used first, in order. Once the queue is empty, each box gets its style's safe
// answer: for example, vbYesNo with vbDefaultButton2 gives vbNo, and vbAbortRetryIgnore gives
// vbAbort.
TEST_F(UiTest, ScriptedBoxesTakeQueuedAnswersThenTheirSafeAnswer) {
    SetAppTitle("Tobrevin");
    MsgBoxScript::Answer(vbRetry);
    MsgBoxScript::Answer(vbOK);
    // Without a title of its own, a box takes the one set by SetAppTitle.
    EXPECT_EQ(MsgBox("first", vbRetryCancel | vbCritical), vbRetry);
    EXPECT_EQ(MsgBox("second", vbOKCancel | vbQuestion, "Own title"), vbOK);

    const struct {
        int style;
        int safe;
    } cases[] = {
        {vbOKOnly, vbOK},
        {vbOKCancel, vbCancel},
        {vbAbortRetryIgnore, vbAbort},
        {vbYesNoCancel, vbCancel},
        {vbYesNo | vbDefaultButton2, vbNo},
        {vbRetryCancel, vbCancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MsgBox("safe", c.style | vbExclamation), c.safe) << c.style;
    }

    // There are 2 scripted boxes plus 6 safe-answer boxes, so 8 records. Index 6 is the fifth case
    // (6 - 2 = 4, counting from zero), the vbYesNo | vbDefaultButton2 box answered vbNo.
    const std::vector<ShownBox>& shown = MsgBoxScript::Shown();
    ASSERT_EQ(shown.size(), 2 + std::size(cases));
    EXPECT_EQ(shown[0].prompt, "first");
    EXPECT_EQ(shown[0].style, vbRetryCancel | vbCritical);
    EXPECT_EQ(shown[0].title, "Tobrevin");
    EXPECT_EQ(shown[0].answer, vbRetry);
    EXPECT_EQ(shown[1].title, "Own title");
    EXPECT_EQ(shown[6].answer, vbNo);
    MsgBoxScript::ClearShown();
    EXPECT_TRUE(MsgBoxScript::Shown().empty());
}

TEST_F(UiTest, RealBoxShowsTitleIconButtonsAndAnswersTheClick) {
    // End switches scripting off so a real QMessageBox opens; Begin after the box switches it back
    // on.
    MsgBoxScript::End();
    SetAppTitle("Tobrevin");
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    int depth = -1;
    // Values are captured into locals and asserted after MsgBox returns, because an ASSERT inside
    // the callback only leaves the lambda.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text();
        }
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Depth is read while the box is still open: the box runs in a HandlerScope of its own, so
        // it is 1 here and 0 again afterwards.
        depth = HandlerScope::Depth();
        for (QAbstractButton* b : box->buttons()) {
            // The button is found by its localized text, so the check also covers the No label.
            // Clicking it ends the modal loop with vbNo.
            if (b->text() == QStringLiteral("否(&N)")) {
                b->click();
            }
        }
    });
    EXPECT_EQ(MsgBox("Replace?", vbYesNoCancel | vbQuestion | vbDefaultButton2), vbNo);
    MsgBoxScript::Begin();
    EXPECT_EQ(title, "Tobrevin");
    EXPECT_EQ(icon, QMessageBox::Question);
    // Both lists are sorted so the check does not depend on the order in which the box lays out
    // its buttons.
    buttons.sort();
    QStringList expected{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"),
                         QStringLiteral("取消")};
    expected.sort();
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(defaultButton, QStringLiteral("否(&N)"));
    EXPECT_EQ(depth, 1);  // the box is a handler of its own
    EXPECT_EQ(HandlerScope::Depth(), 0);
}

// Outside any scope, RunWhenIdle runs the action at once. Inside one, actions wait until the
// outermost scope ends and then run through the event loop in the order they were queued.
TEST_F(UiTest, HandlerScopeDefersActionsUntilTheOutermostHandlerHasReturned) {
    std::vector<std::string> log;
    std::vector<int> depths;
    auto note = [&](const char* what) {
        return [&, what] {
            log.emplace_back(what);
            depths.push_back(HandlerScope::Depth());
        };
    };
    // At depth 0 this runs immediately and records depth 0.
    HandlerScope::RunWhenIdle(note("now"));
    EXPECT_EQ(log, std::vector<std::string>{"now"});
    {
        HandlerScope outer;
        {
            HandlerScope inner;
            EXPECT_EQ(HandlerScope::Depth(), 2);
            HandlerScope::RunWhenIdle(note("a"));
        }
        EXPECT_EQ(log.size(), 1u);  // the inner end is not the outermost
        HandlerScope::RunWhenIdle(note("b"));
        // MsgBox opens and closes its own scope (depth goes to 2, then back to 1), and that inner
        // end must not release the waiting actions.
        MsgBox("a box inside the handler");  // its own scope ends inside ours
        EXPECT_EQ(log.size(), 1u);
    }
    // Not under the returning handler's frames: through the event loop.
    EXPECT_EQ(log.size(), 1u);
    // Depth is 0 here, but a and b are still pending, so c must not jump ahead of them.
    HandlerScope::RunWhenIdle(note("c"));  // queued behind the waiting ones
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 4; }, 2000));
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b", "c"}));
    // Every action saw depth 0, so none ran inside a handler.
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 0, 0}));

    // An event loop turn inside a handler does not run them.
    {
        HandlerScope scope;
        HandlerScope::RunWhenIdle(note("d"));
        // qWait spins the event loop for 50 ms; d still waits because the scope is open.
        QTest::qWait(50);
        EXPECT_EQ(log.size(), 4u);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 5; }, 2000));
}

TEST_F(UiTest, MousePointerIsAPropertyOfTheWindow) {
    QWidget w;
    EXPECT_EQ(GetMousePointer(&w), vbDefault);
    // The pointer is stored per window with no count, so setting it twice needs only one reset.
    SetMousePointer(&w, vbHourglass);
    SetMousePointer(&w, vbHourglass);  // no stack: one default undoes both
    EXPECT_EQ(GetMousePointer(&w), vbHourglass);
    EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
    SetMousePointer(&w, vbDefault);
    EXPECT_EQ(GetMousePointer(&w), vbDefault);
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    // A null window reads as vbDefault rather than failing.
    EXPECT_EQ(GetMousePointer(nullptr), vbDefault);
}

TEST_F(UiTest, SingleInstanceLockRefusesASecondHolder) {
    const QString lockPath = Root() + "/run/Tobrevin.lock";
    ASSERT_TRUE(SingleInstance::Acquire());
    // A second Acquire by the same holder succeeds rather than refusing itself.
    EXPECT_TRUE(SingleInstance::Acquire());  // already ours
    EXPECT_TRUE(QFile::exists(lockPath));
    QLockFile other(lockPath);
    // A stale lock time of 0 means the held lock is never treated as stale, so the refusal depends
    // only on its being held.
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0));
    SingleInstance::Release();
    EXPECT_FALSE(QFile::exists(lockPath));

    // The reverse case: a lock held elsewhere makes Acquire fail until it is released.
    ASSERT_TRUE(other.tryLock(0));  // another copy runs
    EXPECT_FALSE(SingleInstance::Acquire());
    other.unlock();
    EXPECT_TRUE(SingleInstance::Acquire());
    SingleInstance::Release();

    // Without a runtime folder the user's own lock goes to the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(SingleInstance::Acquire());
    EXPECT_TRUE(
        QFile::exists(QDir::tempPath() + QStringLiteral("/Tobrevin-%1.lock").arg(getuid())));
    SingleInstance::Release();
}

// Every sound the program plays is one of its wave resources; a name without one is silence
// and is not counted as played.
TEST_F(UiTest, SoundsAreRecordedOnlyWhenTheirResourceIsThere) {
    const struct {
        const char* name;
        bool played;
    } cases[] = {{"BACKUP", true},
                 {"RESTORE", true},
                 {"DELETE", true},
                 {"DING", true},
                 {"NO_SUCH_SOUND", false}};
    for (const auto& c : cases) {
        // Comparing only what was added after the old length means a played sound adds exactly its
        // own name and a missing resource adds nothing.
        const qsizetype before = PlayedSounds().size();
        EXPECT_EQ(PlayWaveResource(c.name), c.played) << c.name;
        EXPECT_EQ(PlayedSounds().mid(before), c.played ? QStringList{c.name} : QStringList{})
            << c.name;
    }
    QTest::qWait(50);
}

TEST_F(UiTest, TrayAnswerCanBeForced) {
    ForceSystemTrayAvailable(true);
    EXPECT_TRUE(SystemTrayAvailable());
    ForceSystemTrayAvailable(false);
    EXPECT_FALSE(SystemTrayAvailable());
    // nullopt drops the forced answer, so later tests get the real one.
    ForceSystemTrayAvailable(std::nullopt);
}

TEST_F(UiTest, TerminationSignalsCloseOnTheUiThreadOnce) {
    int closes = 0;
    std::thread::id closedOn;
    // The handler counts closes and records the thread each one ran on.
    InstallSessionEndHandler([&] {
        ++closes;
        closedOn = std::this_thread::get_id();
    });
    raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 2000));
    // The close must come on the thread running the event loop, not in signal context.
    EXPECT_EQ(closedOn, std::this_thread::get_id());

    raise(SIGINT);
    // Two signals raised before the loop runs merge into one close; the later 50 ms wait shows no
    // second close arrives late.
    raise(SIGTERM);  // arriving together: one close
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes == 2; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(closes, 2);

    // While a handler runs, the close waits for it.
    {
        // A signal that arrives while a handler scope is open is held until the scope ends.
        HandlerScope scope;
        raise(SIGTERM);
        QTest::qWait(100);
        EXPECT_EQ(closes, 2);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes == 3; }, 2000));
    // An empty handler leaves nothing bound to this test's locals.
    InstallSessionEndHandler({});
}

TEST_F(UiTest, BrowseScriptAnswersInsteadOfTheDialog) {
    BrowseRequest seen;
    // The script replaces the dialog and still runs inside a handler scope, so depth is 1.
    SetBrowseScript([&](const BrowseRequest& r) -> std::optional<BrowseResult> {
        seen = r;
        EXPECT_EQ(HandlerScope::Depth(), 1);
        return BrowseResult{"C:\\Data", "Data"};
    });
    const auto answer = BrowseForFolder(nullptr, {"pick", true, {}});
    // The script is cleared before the assertions, so a failing ASSERT cannot leave it installed.
    SetBrowseScript({});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, "C:\\Data");
    EXPECT_EQ(seen.title, "pick");
    EXPECT_TRUE(seen.includeFiles);
}

TEST_F(UiTest, BrowseDialogShowsDrivesAndListsFoldersWhenOpened) {
    // C:\Data gets one file and one nested folder, so its listing differs with includeFiles.
    WriteFile("C:\\Data\\a.txt");
    MakeDirs("C:\\Data\\Docs\\Inner");
    for (const bool includeFiles : {false, true}) {
        SCOPED_TRACE(includeFiles);
        QStringList drives, cBefore, dataChildren;
        WhenModal([&](QWidget* w) {
            auto* tree = w->findChild<QTreeWidget*>("browseTree");
            ASSERT_NE(tree, nullptr);
            ASSERT_EQ(tree->topLevelItemCount(), 1);
            QTreeWidgetItem* desktop = tree->topLevelItem(0);
            EXPECT_EQ(desktop->text(0), QStringLiteral("桌面"));
            QTreeWidgetItem* computer = Child(desktop, QStringLiteral("我的電腦"));
            ASSERT_NE(computer, nullptr);
            drives = ChildTexts(computer);
            QTreeWidgetItem* c = Child(computer, QStringLiteral("本機磁碟 (C:)"));
            ASSERT_NE(c, nullptr);
            // Read before expanding: a drive's children are filled in only when it is opened, so
            // this list is empty.
            cBefore = ChildTexts(c);
            c->setExpanded(true);
            QTreeWidgetItem* data = Child(c, "Data");
            ASSERT_NE(data, nullptr);
            data->setExpanded(true);
            dataChildren = ChildTexts(data);
            tree->setCurrentItem(Child(data, "Docs"));
            // OK with Docs selected should give path C:\Data\Docs and display name Docs.
            w->findChild<QDialogButtonBox*>("browseButtons")->button(QDialogButtonBox::Ok)->click();
        });
        const auto answer = BrowseForFolder(nullptr, {"請指定備份資料夾", includeFiles, {}});
        EXPECT_EQ(drives, (QStringList{"本機磁碟 (C:)", "本機磁碟 (D:)", "卸除式磁碟 (E:)",
                                       "網路磁碟機 (F:)", "光碟機 (G:)", "RAM 磁碟 (H:)"}));
        EXPECT_TRUE(cBefore.isEmpty());  // listed only when opened
        EXPECT_EQ(dataChildren,
                  (includeFiles ? QStringList{"Docs", "a.txt"} : QStringList{"Docs"}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->path, "C:\\Data\\Docs");
        EXPECT_EQ(answer->displayName, "Docs");
    }

    // My Computer has no path; Cancel answers nothing.
    WhenModal([](QWidget* w) {
        auto* tree = w->findChild<QTreeWidget*>("browseTree");
        tree->setCurrentItem(Child(tree->topLevelItem(0), QStringLiteral("我的電腦")));
        w->findChild<QDialogButtonBox*>("browseButtons")->button(QDialogButtonBox::Ok)->click();
    });
    const auto computer = BrowseForFolder(nullptr, {"x", false, {}});
    ASSERT_TRUE(computer);
    EXPECT_TRUE(computer->path.isEmpty());
    EXPECT_EQ(computer->displayName, QStringLiteral("我的電腦"));

    WhenModal([](QWidget* w) {
        w->findChild<QDialogButtonBox*>("browseButtons")->button(QDialogButtonBox::Cancel)->click();
    });
    // Cancel gives an empty optional.
    EXPECT_FALSE(BrowseForFolder(nullptr, {"x", false, {}}));
}

TEST_F(UiTest, ShellProgressWindowAppearsAfterASecondAndCancels) {
    InstallShellUi();
    for (int i = 0; i < 60; ++i) {
        WriteFile(QStringLiteral("C:\\Big\\f%1.txt").arg(i));
    }
    // Each step sleeps 50 ms, so 60 files take about 3 s, well past the roughly one-second delay
    // before the progress window shows.
    SetShellStepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration shownAfter{};
    QTimer poll;
    // Every 20 ms this scans the top-level windows for the visible ShellProgress dialog, records
    // when it appeared and clicks its button to cancel.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (progress && progress->objectName() == "ShellProgress" && progress->isVisible()) {
                shownAfter = std::chrono::steady_clock::now() - start;
                poll.stop();
                progress->findChild<QPushButton*>()->click();
            }
        }
    });
    poll.start(20);
    SHFILEOPSTRUCT op;
    op.wFunc = FO_COPY;
    op.pFrom = "C:\\Big";
    op.pTo = "D:\\Bk";
    op.fFlags = 16;
    // Cancelling returns ERROR_CANCELLED and sets fAnyOperationsAborted on the operation.
    EXPECT_EQ(SHFileOperation(op), ERROR_CANCELLED);
    SetShellStepHook({});
    EXPECT_TRUE(op.fAnyOperationsAborted);
    // The window must not appear noticeably before one second.
    EXPECT_GE(shownAfter, std::chrono::milliseconds(900));
    // After one event loop turn, no progress dialog may still be visible.
    QTest::qWait(20);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
    }
    EXPECT_TRUE(MsgBoxScript::Shown().empty());  // a cancel is no error

    // The shell's error box goes through the message boxes.
    op.pFrom = "C:\\missing.txt";
    EXPECT_NE(SHFileOperation(op), 0);
    ASSERT_EQ(MsgBoxScript::Shown().size(), 1u);
    EXPECT_TRUE(
        MsgBoxScript::Shown()[0].prompt.startsWith(QStringLiteral("無法複製 C:\\missing.txt：")));
    EXPECT_EQ(MsgBoxScript::Shown()[0].style, vbOKOnly | vbCritical);
    SetShellUi({});
}

}  // namespace
