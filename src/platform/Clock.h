#pragma once

#include <QDateTime>

// The clock every part of the program reads. Tests move it; it keeps running while moved.
namespace platform {

QDateTime Now();                              // local date and time (Now)
double SecondsSinceMidnight();                // with fractions (Timer)
void SetClockOffset(qint64 msecs);            // tests: the clock reads real time plus this
void SetClockTo(const QDateTime& localTime);  // tests: the clock reads this now and runs on
void ResetClock();

// Lets pending events run once (DoEvents).
void DoEvents();

}  // namespace platform
