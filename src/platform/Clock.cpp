/*
 * Holds one process-wide clock that any thread can read. It reads real time plus offsetMs, or
 * frozenMs while frozen. frozenMs is stored before frozen is set with release, so a reader that
 * sees true through acquire also sees the moment.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTime>
#include <atomic>

namespace platform {

namespace {
// Read from the shell's worker thread too. While frozen, frozenMs is the moment read.
std::atomic<qint64> offsetMs{0};
std::atomic<bool> frozen{false};
std::atomic<qint64> frozenMs{0};
}  // namespace

QDateTime Now() {
    if (frozen.load(std::memory_order_acquire)) {
        return QDateTime::fromMSecsSinceEpoch(frozenMs.load(std::memory_order_relaxed));
    }
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() +
                                          offsetMs.load(std::memory_order_relaxed));
}

double SecondsSinceMidnight() {
    return Now().time().msecsSinceStartOfDay() / 1000.0;
}

void SetClockOffset(qint64 msecs) {
    // Unfreezes before changing the offset, so the clock runs again from real time plus msecs.
    frozen.store(false, std::memory_order_release);
    offsetMs.store(msecs, std::memory_order_relaxed);
}

// While frozen, the frozen moment moves and the clock stays frozen; otherwise the offset makes
// real time read localTime now.
void SetClockTo(const QDateTime& localTime) {
    if (frozen.load(std::memory_order_acquire)) {
        frozenMs.store(localTime.toMSecsSinceEpoch(), std::memory_order_relaxed);
        return;
    }
    SetClockOffset(localTime.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

void FreezeClock(const QDateTime& localTime) {
    frozenMs.store(localTime.toMSecsSinceEpoch(), std::memory_order_relaxed);
    frozen.store(true, std::memory_order_release);
}

// Moves whichever value is in use; a negative msecs moves the clock back.
void MoveClock(qint64 msecs) {
    if (frozen.load(std::memory_order_acquire)) {
        frozenMs.fetch_add(msecs, std::memory_order_relaxed);
    } else {
        offsetMs.fetch_add(msecs, std::memory_order_relaxed);
    }
}

bool ClockFrozen() {
    return frozen.load(std::memory_order_acquire);
}

void ResetClock() {
    SetClockOffset(0);
}

// Does nothing before a QCoreApplication exists.
void DoEvents() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

}  // namespace platform
