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
