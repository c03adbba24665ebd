#pragma once

#include <QDateTime>

// The clock every part of the program reads. Tests move it: either it keeps running from the
// moment set, or it is frozen and reads exactly the moment set until a test moves it.
namespace platform {

QDateTime Now();                               // local date and time (Now)
double SecondsSinceMidnight();                 // with fractions (Timer)
void SetClockOffset(qint64 msecs);             // tests: the clock reads real time plus this
void SetClockTo(const QDateTime& localTime);   // tests: the clock reads this now (and runs on
                                               // unless frozen)
void FreezeClock(const QDateTime& localTime);  // tests: the clock reads exactly this
void MoveClock(qint64 msecs);                  // tests: forward (or back) by this much
bool ClockFrozen();
void ResetClock();  // real time again, running

// Lets pending events run once (DoEvents).
void DoEvents();

}  // namespace platform
