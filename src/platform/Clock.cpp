#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTime>
#include <atomic>

namespace platform {

namespace {
// Read from the shell's worker thread too.
std::atomic<qint64> offsetMs{0};
}  // namespace

QDateTime Now() {
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() +
                                          offsetMs.load(std::memory_order_relaxed));
}

double SecondsSinceMidnight() {
    return Now().time().msecsSinceStartOfDay() / 1000.0;
}

void SetClockOffset(qint64 msecs) {
    offsetMs.store(msecs, std::memory_order_relaxed);
}

void SetClockTo(const QDateTime& localTime) {
    SetClockOffset(localTime.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

void ResetClock() {
    SetClockOffset(0);
}

void DoEvents() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

}  // namespace platform
