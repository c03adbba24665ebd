#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

// The schedule's module-level values. Start-up reads and repairs them from [Schedule]; the
// schedule dialog writes the file and leaves them alone, so a new schedule takes effect at the
// next start; the timer changes them after a run.
namespace tb {

extern qint16 ScheduleAction;       // a ScheduleActionCode
extern qint16 ScheduleKind;         // a ScheduleKindCode
extern qint16 ScheduleWeekday;      // 1 = Sunday to 7 = Saturday
extern qint16 ScheduleMonthDay;     // 1 to 31; beyond a month's length, its last day
extern QTime ScheduleTimeOfDay;     // never midnight once repaired
extern QDateTime ScheduleOnceDate;  // the once-only moment
extern QString ScheduleActionText;  // Action as read, "0" when it was no number
extern QString ScheduleKindText;    // ScheduleOption as read, "0" when it was no number
// The schedule timer's enabled state while a dialog is open.
extern bool SavedTimerEnabled;

// Puts every value above back to its state before the start (empty, 0, false).
void ResetScheduleState();

}  // namespace tb
