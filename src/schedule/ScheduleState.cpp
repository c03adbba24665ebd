/*
 * Defines the schedule globals with their empty and zero start values. ResetScheduleState sets
 * each one back to exactly those values, so any new global belongs in both places.
 */
#include "schedule/ScheduleState.h"

namespace tb {

qint16 ScheduleAction = 0;
qint16 ScheduleKind = 0;
qint16 ScheduleWeekday = 0;
qint16 ScheduleMonthDay = 0;
QTime ScheduleTimeOfDay;
QDateTime ScheduleOnceDate;
QString ScheduleActionText;
QString ScheduleKindText;
bool SavedTimerEnabled = false;

void ResetScheduleState() {
    ScheduleAction = 0;
    ScheduleKind = 0;
    ScheduleWeekday = 0;
    ScheduleMonthDay = 0;
    ScheduleTimeOfDay = QTime();
    ScheduleOnceDate = QDateTime();
    ScheduleActionText.clear();
    ScheduleKindText.clear();
    SavedTimerEnabled = false;
}

}  // namespace tb
