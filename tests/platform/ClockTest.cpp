#include <gtest/gtest.h>

#include <QThread>

#include "platform/Clock.h"

using namespace platform;

TEST(ClockTest, MovedClockKeepsRunning) {
    const QDateTime target(QDate(2001, 12, 31), QTime(23, 59, 59, 900));
    SetClockTo(target);
    const qint64 lag = target.msecsTo(Now());
    EXPECT_GE(lag, 0);
    EXPECT_LT(lag, 1000);
    EXPECT_NEAR(SecondsSinceMidnight(), 86399.9, 1.0);
    QThread::msleep(150);
    EXPECT_GE(target.msecsTo(Now()), 150);
    EXPECT_EQ(Now().date(), QDate(2002, 1, 1));  // past midnight
    EXPECT_LT(SecondsSinceMidnight(), 10.0);

    SetClockOffset(-3600 * 1000);
    EXPECT_NEAR(QDateTime::currentDateTime().msecsTo(Now()), -3600 * 1000, 1000);
    ResetClock();
    EXPECT_NEAR(QDateTime::currentDateTime().msecsTo(Now()), 0, 1000);
}

// Frozen, the clock reads exactly the moment set, also after a wait, until it is moved; a
// running clock set or offset afterwards runs again.
TEST(ClockTest, FrozenClockReadsExactlyTheMomentUntilMoved) {
    const QDateTime moment(QDate(2024, 2, 28), QTime(23, 59, 59, 500));
    FreezeClock(moment);
    EXPECT_TRUE(ClockFrozen());
    QThread::msleep(30);
    EXPECT_EQ(Now(), moment);
    EXPECT_DOUBLE_EQ(SecondsSinceMidnight(), 86399.5);

    MoveClock(500);  // into the leap day
    EXPECT_EQ(Now(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    MoveClock(qint64(31) * 86400 * 1000);
    EXPECT_EQ(Now(), QDateTime(QDate(2024, 3, 31), QTime(0, 0)));
    MoveClock(-1000);
    EXPECT_EQ(Now(), QDateTime(QDate(2024, 3, 30), QTime(23, 59, 59)));
    SetClockTo(moment);  // stays frozen
    EXPECT_TRUE(ClockFrozen());
    EXPECT_EQ(Now(), moment);

    ResetClock();
    EXPECT_FALSE(ClockFrozen());
    EXPECT_NEAR(QDateTime::currentDateTime().msecsTo(Now()), 0, 1000);
    FreezeClock(moment);
    SetClockOffset(0);  // an offset runs the clock again
    EXPECT_FALSE(ClockFrozen());
    ResetClock();
}
