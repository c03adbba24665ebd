#pragma once

#include <QDateTime>
#include <QString>

namespace tb::schedule {

class ScheduleWindow;

// The main window's side of the scheduled backups: the schedule read at start, the timer's
// tick and the scheduled run.
class ScheduleRunner {
  public:
    explicit ScheduleRunner(ScheduleWindow& window) : w_(window) {}

    // The load steps: [Schedule] read and repaired with the next run and the label (before
    // [BackupFile]); the timer and the status picture (after the rows are built).
    void LoadSchedule();
    void StartTimer();

    // The Timer event of Timer1.
    void Timer1_Timer();
    // The scheduled run: backs up every entry whose record carries the schedule mark, redraws
    // every row and selects the last entry. Always returns normally.
    void TimeBackup();

    QDateTime NextScheduledRun;
    QDateTime LastScheduledRun;
    QString LastScheduledRunText;
    // Ticks that found a schedule set, up to 5; never reset.
    qint16 StartupTicks = 0;
    // True while a scheduled run is under way.
    bool Running() const { return running_; }

  private:
    void SwitchOff();

    ScheduleWindow& w_;
    bool running_ = false;
};

}  // namespace tb::schedule
