#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// [Schedule] of the settings file: reading it at start with its repairs, and when the next
// scheduled run is due.
namespace tb::schedule {

// Writes one key of [Schedule] at once, silently: the repairs and the timer's stamps pass over
// a file that cannot be written (the next start repairs again). True when written.
bool WriteScheduleKey(const QString& key, const QString& value);

// The repairs: each sets one schedule value to its default and writes it into [Schedule] at
// once, silently.
void ErrorAction();
void ErrorSaveOnce();
void ErrorSchedule();
void ErrorWeekday();
void ErrorMonthDay();

// Today's day of the week, 1 = Sunday to 7 = Saturday.
int WeekdayOf(const QDate& date);

// The due moment and the label's caption for the schedule held in the globals, seen at `now`.
struct NextRun {
    QDateTime when;
    QString caption;
};
NextRun NextScheduledRun(const QDateTime& now);

// The first due moment of a periodic schedule on a calendar day after `today` (daily: the
// next day; weekly: the next such weekday; monthly: the configured day of the next month that
// has it after today, capped to that month's length). Invalid for a once-only schedule.
QDateTime NextRunAfter(const QDate& today);

// Reads and repairs [Schedule] into the globals; gives the next run and the last run.
struct LoadedSchedule {
    NextRun next;
    QDateTime lastRun;    // LastScheduledRun
    QString lastRunText;  // LastScheduledRunText
};
LoadedSchedule ReadSchedule();

// The text a time of day is written as, and the refused midnight texts.
QString ScheduleTimeText(const QTime& time);
bool IsMidnightText(const QString& text);

}  // namespace tb::schedule
