/*
 * Exercises the file-error box, the string-table and picture lookups, and Delay. The box tests
 * either script the message box's answers through MsgBoxScript or leave them unscripted, then read
 * back what was shown. The Delay tests use Qt timers and the program clock to show that a wait
 * keeps events running, carries across midnight, defers idle work and returns at once under a
 * frozen clock.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

#include "core/PublicUse.h"
#include "core/Resources.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "support/TestEnv.h"

using namespace tb;

// Each error number maps to a prompt id and a button set. 52 and 64 share text 381, and numbers
// with no text of their own, such as 9, 0 and 326, fall back to 395.
TEST_F(TbTest, ShowFileErrorTextsAndButtons) {
    using platform::vbOKOnly;
    using platform::vbRetryCancel;
    const struct {
        int number, text, buttons;
    } cases[] = {
        {52, 381, vbRetryCancel}, {64, 381, vbRetryCancel}, {71, 391, vbRetryCancel},
        {53, 382, vbOKOnly},      {54, 383, vbOKOnly},      {55, 384, vbOKOnly},
        {57, 385, vbOKOnly},      {58, 386, vbOKOnly},      {61, 387, vbOKOnly},
        {62, 388, vbOKOnly},      {68, 389, vbOKOnly},      {70, 390, vbOKOnly},
        {75, 392, vbOKOnly},      {76, 393, vbOKOnly},      {1026, 394, vbOKOnly},
        {9, 395, vbOKOnly},       {0, 395, vbOKOnly},       {326, 395, vbOKOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        platform::MsgBoxScript::ClearShown();
        // Unanswered boxes take their safe answer: Cancel or OK.
        const int answer = ShowFileError(c.number);
        EXPECT_EQ(answer, c.buttons == vbRetryCancel ? platform::vbCancel : platform::vbOK);
        const auto& shown = platform::MsgBoxScript::Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].prompt, LoadResString(tb::MessageId(c.text)));
        // In every case the critical icon is added to the buttons, and the title is 396 whatever
        // the number.
        EXPECT_EQ(shown[0].style, c.buttons | platform::vbCritical);
        EXPECT_EQ(shown[0].title, LoadResString(tb::MessageId(396)));
    }
    // A scripted answer is passed back unchanged, so Retry on error 71 returns vbRetry.
    platform::MsgBoxScript::Answer(platform::vbRetry);
    EXPECT_EQ(ShowFileError(71), platform::vbRetry);
}

TEST_F(TbTest, StringTableLookups) {
    EXPECT_FALSE(LoadResString(tb::MessageId(101)).isEmpty());
    EXPECT_EQ(LoadResString(tb::MessageId(396)), QString::fromUtf16(u"檔案或存取裝置錯誤"));
    // ADD_FAILURE is reached only if the lookup returns normally. Both a missing text and a
    // missing picture must raise run-time error 326.
    try {
        LoadResString(tb::MessageId(99999));
        ADD_FAILURE() << "no error for a missing text";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 326);
    }
    try {
        LoadResPicture("no such picture");
        ADD_FAILURE() << "no error for a missing picture";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 326);
    }
    EXPECT_FALSE(LoadResPicture("app").isNull());
}

TEST_F(TbTest, DelayWaitsWithEventsRunning) {
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    QElapsedTimer wall;
    wall.start();
    // CPU time is measured beside wall time, so a wait that spins is caught even when it lasts the
    // right length.
    const std::clock_t cpu0 = std::clock();
    Delay(0.3);
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_TRUE(fired);
    // The lower bound leaves 10 ms of slack under the 0.3 s asked for. The 50 ms timer having
    // fired shows that events ran during the wait.
    EXPECT_GE(wall.elapsed(), 290);
    EXPECT_LT(wall.elapsed(), 2000);
    // It rests between passes instead of spinning a core.
    EXPECT_LT(cpu, 0.2);
}

TEST_F(TbTest, DelayAcrossMidnight) {
    // The clock is set 100 ms before midnight. The 0.2 s wait therefore has to carry across the
    // point where seconds since midnight wrap back toward zero, without ending early or waiting
    // forever.
    platform::SetClockTo(QDateTime(QDate::currentDate(), QTime(23, 59, 59, 900)));
    QElapsedTimer wall;
    wall.start();
    Delay(0.2);
    EXPECT_GE(wall.elapsed(), 180);
    EXPECT_LT(wall.elapsed(), 2000);
    EXPECT_LT(platform::SecondsSinceMidnight(), 10.0);  // the clock did pass midnight
}

TEST_F(TbTest, DelayDefersAClose) {
    bool closed = false;
    bool closedInside = true;
    // The timer fires inside Delay, and RunWhenIdle must not run the action there, so closedInside
    // stays false. The action runs only when the loop below processes events after Delay has
    // returned.
    QTimer::singleShot(20, [&] {
        platform::HandlerScope::RunWhenIdle([&] { closed = true; });
        closedInside = closed;
    });
    Delay(0.1);
    EXPECT_FALSE(closedInside);
    EXPECT_FALSE(closed);  // not under the wait, and not before the caller is done
    QElapsedTimer wall;
    wall.start();
    while (!closed && wall.elapsed() < 1000) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(closed);
}

// With the clock frozen a wait lets pending events in and returns at once, leaving the
// clock where it was.
TEST(DelayTest, WaitUnderAFrozenClockRunsEventsAndMovesNothing) {
    const QDateTime moment(QDate(2025, 1, 31), QTime(12, 0));
    platform::FreezeClock(moment);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    tb::Delay(5);
    EXPECT_TRUE(ran);
    EXPECT_EQ(platform::Now(), moment);
    // This plain TEST puts the clock back itself. EXPECT failures do not end the test, so this
    // reset still runs.
    platform::ResetClock();
}
