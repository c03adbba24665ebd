/*
 * Reads the [Schedule] section into the schedule globals at start and works out when the next
 * scheduled run is due. ReadSchedule reads each key in a fixed order. A key that is missing or out
 * of range calls a chain of Error* repairs, which reset the global to its default and write that
 * default straight back to the file. The repairs cascade: a bad key switches the action off, and
 * every key after Action also resets the once-only date and the kind. NextScheduledRun gives the
 * due moment and caption from the repaired globals, and NextRunAfter gives the following due
 * moment once a periodic run has happened.
 */
#include "schedule/ScheduleSettings.h"

#include "core/ConfigSave.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "schedule/ScheduleState.h"
#include "schedule/ScheduleWindow.h"

namespace tb::schedule {

namespace {

// The settings section every key in this file is read from and written to.
const QString kSection = QStringLiteral("Schedule");

// The integer a numeric text reads as, or nothing when it is too large for one (which counts
// as out of range).
bool ReadInteger(const QString& text, int* value) {
    // ToInteger signals a text too large for an int by throwing a RuntimeError; that becomes false
    // here, and each caller treats false like any out-of-range value.
    try {
        *value = ToInteger(text);
        return true;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// An invalid time, such as a ScheduleTimeOfDay that was never set, puts the moment at midnight of
// the given date.
QDateTime AtTime(const QDate& date, const QTime& time) {
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

// LimitMonthDay caps the day to the month's length, so for a non-leap year MonthDay(year, 2, 31)
// gives the 28th and never an invalid date.
QDate MonthDay(int year, int month, int day) {
    return QDate(year, month, LimitMonthDay(year, month, day));
}

}  // namespace

// Each call builds and commits its own ConfigSave, so every repair reaches the file separately;
// the result is only the quiet commit's success.
bool WriteScheduleKey(const QString& key, const QString& value) {
    ConfigSave save;
    save.WriteString(kSection, key, value);
    return save.CommitQuietly();
}

// Turning the action off is the first step of every repair chain in ReadSchedule, so any bad key
// leaves no scheduled backup until the dialog sets one again.
void ErrorAction() {
    ScheduleAction = NoScheduledBackup;
    WriteScheduleKey(QStringLiteral("Action"), QStringLiteral("0"));
}

// Yesterday at the current time of day, so the once-only moment lies in the past.
void ErrorSaveOnce() {
    ScheduleOnceDate = platform::Now().addDays(-1);
    WriteScheduleKey(QStringLiteral("SaveOnceDate"), DateTimeText(ScheduleOnceDate));
}

void ErrorSchedule() {
    ScheduleKind = ScheduleOnce;
    WriteScheduleKey(QStringLiteral("ScheduleOption"), QStringLiteral("0"));
}

// Falls back to today's weekday in the 1 = Sunday numbering that WeekdayOf gives.
void ErrorWeekday() {
    ScheduleWeekday = qint16(WeekdayOf(platform::Now().date()));
    WriteScheduleKey(QStringLiteral("EveryWeekday"), QString::number(ScheduleWeekday));
}

void ErrorMonthDay() {
    ScheduleMonthDay = qint16(platform::Now().date().day());
    WriteScheduleKey(QStringLiteral("EveryMonthDay"), QString::number(ScheduleMonthDay));
}

int WeekdayOf(const QDate& date) {
    // Qt's Monday (1) becomes 2 and its Sunday (7) becomes 7 % 7 + 1 = 1, so Saturday (6) becomes
    // 7.
    return date.dayOfWeek() % 7 + 1;  // Qt counts Monday 1 to Sunday 7
}

QString ScheduleTimeText(const QTime& time) {
    return TimeText(time);
}

bool IsMidnightText(const QString& text) {
    // Only these two exact texts count as midnight; the first is compared after upper-casing, so
    // "am 12:00:00" matches too.
    return text.toUpper() == QLatin1String("AM 12:00:00") || text == QLatin1String("00:00:00");
}

// Any other ScheduleKind leaves both the moment and the caption empty.
NextRun NextScheduledRun(const QDateTime& now) {
    const QDate today = now.date();
    const QString time = ScheduleTimeText(ScheduleTimeOfDay);
    NextRun r;
    switch (ScheduleKind) {
        case ScheduleOnce:
            r.when = ScheduleOnceDate;
            r.caption = LoadResString(MsgBackupOnce) + u' ' + DateTimeText(ScheduleOnceDate);
            break;
        case ScheduleDaily:
            r.when = AtTime(today, ScheduleTimeOfDay);
            r.caption = LoadResString(MsgDaily) + u' ' + time;
            break;
        case ScheduleWeekly: {
            // The weekday's distance ahead, wrapped into 0 to 6. For example, a Monday (2) seen on
            // a Wednesday (4) gives -2 + 7 = 5 days ahead. A match today gives 0, so today is
            // still due.
            int d = ScheduleWeekday - WeekdayOf(today);
            if (d < 0) {
                d += 7;
            }
            r.when = AtTime(today.addDays(d), ScheduleTimeOfDay);
            // After "week", "day" names Sunday and the numerals one to six Monday to Saturday.
            static constexpr MessageId kDayNames[7] = {
                MsgDay,         MsgNumeralOne,  MsgNumeralTwo, MsgNumeralThree,
                MsgNumeralFour, MsgNumeralFive, MsgNumeralSix};
            // A weekday outside 1 to 7 would index past kDayNames, so it throws the same error a
            // missing resource throws.
            if (ScheduleWeekday < 1 || ScheduleWeekday > 7) {
                throw platform::RuntimeError(platform::errResourceNotFound);
            }
            r.caption = LoadResString(MsgWeekly) + LoadResString(kDayNames[ScheduleWeekday - 1]) +
                        u' ' + time;
            break;
        }
        case ScheduleMonthly: {
            // This month's capped day; once it has passed, the moment moves one month on, and
            // addMonths keeps the day within the next month's length too.
            QDateTime when =
                AtTime(MonthDay(today.year(), today.month(), ScheduleMonthDay), ScheduleTimeOfDay);
            if (when.date() < today) {
                when = when.addMonths(1);
            }
            r.when = when;
            r.caption = LoadResString(MsgMonthly) + QString::number(ScheduleMonthDay) +
                        LoadResString(MsgDay) + u' ' + time;
            break;
        }
        default:
            break;
    }
    return r;
}

// Unlike NextScheduledRun, this never answers today. For weekly, d <= 0 adds 7, so the same
// weekday is due a week later; daily is always tomorrow.
QDateTime NextRunAfter(const QDate& today) {
    switch (ScheduleKind) {
        case ScheduleDaily:
            return AtTime(today.addDays(1), ScheduleTimeOfDay);
        case ScheduleWeekly: {
            int d = ScheduleWeekday - WeekdayOf(today);
            if (d <= 0) {
                d += 7;
            }
            return AtTime(today.addDays(d), ScheduleTimeOfDay);
        }
        case ScheduleMonthly: {
            // The configured day, capped anew for each month: 31 gives 30 April, then 31 May.
            QDate month(today.year(), today.month(), 1);
            // Tries this month and the next two, each with the day capped anew. Because the cap
            // always gives a valid day, the month after today's always yields a day after today.
            for (int i = 0; i < 3; ++i, month = month.addMonths(1)) {
                const QDate due = MonthDay(month.year(), month.month(), ScheduleMonthDay);
                if (due > today) {
                    return AtTime(due, ScheduleTimeOfDay);
                }
            }
            return {};
        }
        default:
            return {};
    }
}

// The order of the steps matters. Step 7 reads the globals that steps 1 to 6 have repaired, and
// each later repair can switch off what an earlier step accepted.
LoadedSchedule ReadSchedule() {
    auto read = [](const char* key) { return ReadConfigString(kSection, QLatin1String(key)); };
    LoadedSchedule out;

    // 1. Action.
    Quiet([&] {
        QString t = read("Action");
        // The raw text is kept, even when out of range. Only a non-numeric text is replaced by
        // "0".
        ScheduleActionText = t;
        int v = 0;
        if (!IsNumeric(t)) {
            ErrorAction();
            t = QStringLiteral("0");
            ScheduleActionText = t;
        }
        // Here ErrorAction has already set ScheduleAction to 0, so returning leaves the global at
        // its repaired value.
        if (!ReadInteger(t, &v) || v < 0 || v > 2) {
            ErrorAction();
            return;
        }
        ScheduleAction = qint16(v);
    });

    // 2. SaveOnceDate.
    Quiet([&] {
        QString t = read("SaveOnceDate");
        // The repair writes yesterday's moment; its text is then parsed back, so the global goes
        // through ToDate whichever way it was found.
        if (!IsDate(t)) {
            ErrorAction();
            ErrorSaveOnce();
            t = DateTimeText(ScheduleOnceDate);
        }
        ScheduleOnceDate = ToDate(t);
    });

    // 3. ScheduleOption.
    Quiet([&] {
        QString t = read("ScheduleOption");
        ScheduleKindText = t;
        int v = 0;
        // A bad kind switches the action off, moves the once-only date back and falls back to
        // once-only.
        auto refuse = [] {
            ErrorAction();
            ErrorSaveOnce();
            ErrorSchedule();
        };
        if (!IsNumeric(t)) {
            refuse();
            t = QStringLiteral("0");
            ScheduleKindText = t;
        }
        if (!ReadInteger(t, &v) || v < 0 || v > 3) {
            refuse();
            return;
        }
        ScheduleKind = qint16(v);
    });

    // 4 and 5. EveryWeekday and EveryMonthDay.
    struct Ranged {
        const char* key;
        qint16* global;
        int low, high;
        void (*repair)();
    };
    // One table drives the two ranged keys; each row names its global, its inclusive range and the
    // repair that puts today's value into that global.
    const Ranged ranged[] = {{"EveryWeekday", &ScheduleWeekday, 1, 7, &ErrorWeekday},
                             {"EveryMonthDay", &ScheduleMonthDay, 1, 31, &ErrorMonthDay}};
    for (const Ranged& r : ranged) {
        Quiet([&] {
            const QString t = read(r.key);
            auto refuse = [&] {
                ErrorAction();
                ErrorSaveOnce();
                ErrorSchedule();
                r.repair();  // sets the global to its new value
            };
            int v = 0;
            // Conditions are tested left to right, so ReadInteger only sees text that IsNumeric
            // accepted.
            if (!IsNumeric(t) || !ReadInteger(t, &v) || v < r.low || v > r.high) {
                refuse();
                return;
            }
            *r.global = qint16(v);
        });
    }

    // 6. ScheduleTime: never midnight.
    Quiet([&] {
        QString t = read("ScheduleTime");
        // A midnight time is refused like an unreadable one. The repair writes 00:01, so the
        // global always ends up holding a time other than midnight.
        if (!IsDate(t) || IsMidnightText(t)) {
            ErrorAction();
            ErrorSaveOnce();
            ErrorSchedule();
            t = QStringLiteral("00:01:00");
            WriteScheduleKey(QStringLiteral("ScheduleTime"), t);
        }
        // ToDate parses the time text into a date-time, and only its time part is kept.
        ScheduleTimeOfDay = ToDate(t).time();
    });

    // 7. The next run and the label.
    Quiet([&] { out.next = NextScheduledRun(platform::Now()); });

    // 8. BackupDate: a missing or bad one counts as a scheduled run today.
    Quiet([&] {
        QString t = read("BackupDate");
        // Setting the last run to now makes the timer see a run already done today, so a file with
        // no BackupDate never backs up on the day it is repaired.
        if (!IsDate(t)) {
            out.lastRun = platform::Now();
            t = DateTimeText(out.lastRun);
            WriteScheduleKey(QStringLiteral("BackupDate"), t);
        }
        out.lastRunText = t;
        // The written text is parsed back, so lastRun holds exactly what the file now holds.
        out.lastRun = ToDate(t);
    });
    return out;
}

}  // namespace tb::schedule
