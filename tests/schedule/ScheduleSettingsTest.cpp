/*
 * Tests how the [Schedule] settings are read, repaired and turned into a next due moment. The
 * fixture freezes the clock at kNow, so every default derived from the current time is fixed. A
 * repaired SaveOnceDate becomes one day earlier, 2025/03/11 09:30:00. A repaired EveryWeekday
 * becomes 4, Wednesday counted from Sunday as 1. A repaired EveryMonthDay becomes 12, and a
 * missing BackupDate becomes kNow. Each table case resets the global state and writes a fresh
 * file, so no repair carries over into the next case.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/Convert.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduleState.h"
#include "schedule/ScheduleWindow.h"
#include "support/TestEnv.h"

using namespace tb;
using namespace tb::schedule;

namespace {

// Wednesday, 12 March 2025.
const QDateTime kNow(QDate(2025, 3, 12), QTime(9, 30));

// kKeys and kValid are parallel arrays: index i names a key and its valid value. The keys are
// listed in the order in which ReadSchedule writes a whole section.
const char* const kKeys[] = {"Action",        "SaveOnceDate", "ScheduleOption", "EveryWeekday",
                             "EveryMonthDay", "ScheduleTime", "BackupDate"};
// The valid BackupDate is two days before kNow, so the valid section on its own records no run
// today.
const char* const kValid[] = {"1",        "2025/04/01 08:00:00", "1", "6", "15",
                              "10:00:00", "2025/03/10 10:00:00"};

class ScheduleSettingsTest : public TbTest {
  protected:
    void SetUp() override {
        TbTest::SetUp();
        // Freezing after the base SetUp makes kNow the time seen by every read in the test.
        platform::FreezeClock(kNow);
    }
    QString IniPath() const { return HostProgramDir() + "/TbConfig.ini"; }
    void WriteIni(const QByteArray& text) const {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Returns the file's exact bytes, so tests can compare the key order; it returns an empty
    // array when the file cannot be opened.
    QByteArray Ini() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString Stored(const char* key) {
        return platform::GetProfileString("Schedule", key, "<none>", 1024, ConfigFile);
    }
};

}  // namespace

// With no [Schedule] at all, every key is refused and the section is written whole, in the
// order of the keys, with the schedule off.
TEST_F(ScheduleSettingsTest, FirstStartWritesTheWholeSectionInKeyOrder) {
    // An empty file has no [Schedule] section at all, so every key is refused and written with its
    // default.
    WriteIni("");
    const LoadedSchedule s = ReadSchedule();
    EXPECT_EQ(Ini(),
              "[Schedule]\nAction=0\nSaveOnceDate=2025/03/11 09:30:00\nScheduleOption=0\n"
              "EveryWeekday=4\nEveryMonthDay=12\nScheduleTime=00:01:00\n"
              "BackupDate=2025/03/12 09:30:00\n");
    EXPECT_EQ(ScheduleAction, 0);
    EXPECT_EQ(ScheduleKind, ScheduleOnce);
    EXPECT_EQ(ScheduleWeekday, 4);
    EXPECT_EQ(ScheduleMonthDay, 12);
    EXPECT_EQ(ScheduleTimeOfDay, QTime(0, 1));
    // The schedule kind is once, so the next due moment is the repaired once date, one day before
    // kNow.
    EXPECT_EQ(s.lastRun, kNow);  // a missing BackupDate counts as a run today
    EXPECT_EQ(s.next.when, kNow.addDays(-1));
}

// One key at a time made bad in an otherwise valid section: which values are put back, and
// what the schedule becomes.
TEST_F(ScheduleSettingsTest, RepairTable) {
    // One row of the repair table: which single key is bad, how it is bad, and what should follow
    // from it.
    struct Case {
        const char* key;
        const char* text;     // null: the key is missing
        bool off;             // the whole schedule is switched off (Action, SaveOnceDate, ...)
        const char* written;  // what the key itself reads afterwards
    };
    // A bad value switches the schedule off. Some odd values are accepted and kept as written:
    // "1.5" for Action and "0.4" for ScheduleOption. "00:00:00" is refused while "00:01:00" is
    // accepted. A missing or unreadable BackupDate is rewritten as now without switching anything
    // off.
    const Case cases[] = {
        {"Action", nullptr, true, "0"},
        {"Action", "x", true, "0"},
        {"Action", "3", true, "0"},
        {"Action", "-1", true, "0"},
        {"Action", "99999", true, "0"},   // too large for a number of the schedule
        {"Action", "1.5", false, "1.5"},  // rounds to 2
        {"SaveOnceDate", nullptr, true, "2025/03/11 09:30:00"},
        {"SaveOnceDate", "2025/02/30", true, "2025/03/11 09:30:00"},
        {"ScheduleOption", "4", true, "0"},
        {"ScheduleOption", "daily", true, "0"},
        {"ScheduleOption", "0.4", false, "0.4"},
        {"EveryWeekday", "9", true, "4"},
        {"EveryWeekday", "0", true, "4"},
        {"EveryWeekday", nullptr, true, "4"},
        {"EveryMonthDay", "32", true, "12"},
        {"EveryMonthDay", "", true, "12"},
        {"ScheduleTime", "00:00:00", true, "00:01:00"},
        {"ScheduleTime", "am 12:00:00", true, "00:01:00"},
        {"ScheduleTime", "Am 12:00:00", true, "00:01:00"},
        {"ScheduleTime", "25:00", true, "00:01:00"},
        {"ScheduleTime", nullptr, true, "00:01:00"},
        {"ScheduleTime", "00:01:00", false, "00:01:00"},
        {"BackupDate", nullptr, false, "2025/03/12 09:30:00"},
        {"BackupDate", "yesterday", false, "2025/03/12 09:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.text ? c.text : "<missing>"));
        // Resets both the globals and the schedule state, so the previous case's repair cannot
        // leak into this one.
        ResetGlobals();
        ResetScheduleState();
        // After the reset the configuration path is set again, so ReadSchedule reads the file just
        // written.
        ProgramDir = QStringLiteral("C:\\Program\\Tobrevin\\");
        ConfigFile = ProgramDir + QStringLiteral("TbConfig.ini");
        QByteArray ini = "[Schedule]\n";
        // Writes the valid value for every other key. For the bad key it writes the case's text,
        // or drops the key when the text is null.
        for (int i = 0; i < 7; ++i) {
            if (qstrcmp(kKeys[i], c.key) != 0) {
                ini += QByteArray(kKeys[i]) + "=" + kValid[i] + "\n";
            } else if (c.text) {
                ini += QByteArray(kKeys[i]) + "=" + c.text + "\n";
            }
        }
        WriteIni(ini);
        const LoadedSchedule s = ReadSchedule();

        // Checks the bad key itself first, since this is the one key that every case rewrites or
        // keeps.
        EXPECT_EQ(Stored(c.key), QString::fromLatin1(c.written));
        const bool actionKey = qstrcmp(c.key, "Action") == 0;
        // When the schedule goes off, Action is always 0. If the bad key is not Action,
        // SaveOnceDate is also reset to yesterday. If it is neither of those two, ScheduleOption
        // is reset to once as well.
        if (c.off) {
            EXPECT_EQ(ScheduleAction, 0);
            EXPECT_EQ(Stored("Action"), "0");
            if (!actionKey) {
                EXPECT_EQ(Stored("SaveOnceDate"), "2025/03/11 09:30:00");
                EXPECT_EQ(ScheduleOnceDate, kNow.addDays(-1));
            }
            if (!actionKey && qstrcmp(c.key, "SaveOnceDate") != 0) {
                EXPECT_EQ(Stored("ScheduleOption"), "0");
                EXPECT_EQ(ScheduleKind, ScheduleOnce);
            }
        } else {
            // A case that does not switch the schedule off leaves every other key exactly as
            // written.
            for (int i = 0; i < 7; ++i) {
                if (qstrcmp(kKeys[i], c.key) != 0) {
                    EXPECT_EQ(Stored(kKeys[i]), QString::fromLatin1(kValid[i])) << kKeys[i];
                }
            }
        }
        // Keys outside the repair keep their values.
        if (qstrcmp(c.key, "EveryWeekday") != 0) {
            EXPECT_EQ(Stored("EveryWeekday"), "6");
            EXPECT_EQ(ScheduleWeekday, 6);
        }
        // lastRun comes from BackupDate, 2025/03/10 10:00, unless BackupDate is the bad key, in
        // which case it counts as a run at kNow.
        if (qstrcmp(c.key, "BackupDate") != 0) {
            EXPECT_EQ(s.lastRun, QDateTime(QDate(2025, 3, 10), QTime(10, 0)));
        } else {
            EXPECT_EQ(s.lastRun, kNow);
        }
    }
    // The accepted oddities read as their numbers.
    ResetGlobals();
    ResetScheduleState();
    ConfigFile = QStringLiteral("C:\\Program\\Tobrevin\\TbConfig.ini");
    WriteIni(
        "[Schedule]\nAction=1.5\nSaveOnceDate=2025/04/01\nScheduleOption=0.4\nEveryWeekday=6\n"
        "EveryMonthDay=15\nScheduleTime=下午 01:05:00\nBackupDate=2025/03/10\n");
    ReadSchedule();
    EXPECT_EQ(ScheduleAction, 2);
    EXPECT_EQ(ScheduleKind, ScheduleOnce);
    EXPECT_EQ(ScheduleKindText, "0.4");
    EXPECT_EQ(ScheduleTimeOfDay, QTime(13, 5));
}

// The due moment and the label for each kind, around month ends, leap days and a time
// already past today.
TEST_F(ScheduleSettingsTest, NextRunAndLabelForEachKind) {
    struct Case {
        const char* what;
        int kind, weekday, monthDay;
        QDateTime now;
        QDateTime expected;
        QString caption;
    };
    const QTime t(10, 0);
    // The parts of each label are loaded from the resources, and each expected caption is built
    // from them.
    const QString once = LoadResString(tb::MessageId(176)),
                  daily = LoadResString(tb::MessageId(177)),
                  weekly = LoadResString(tb::MessageId(185)),
                  monthly = LoadResString(tb::MessageId(186)),
                  day = LoadResString(tb::MessageId(178));
    // A periodic kind keeps today's time even after it has passed, for example daily at 11:00 is
    // still due at 10:00 today. A monthly day past the month's end is moved to the last day: 31 in
    // April gives 30 April, and 30 from 31 January gives 28 February, or 29 February in 2024. A
    // day already past moves on to the next month: 10 from 12 March gives 10 April.
    const Case cases[] = {
        {"once in the past", 0, 1, 1, kNow, QDateTime(QDate(2025, 3, 1), QTime(8, 0)),
         once + " 2025/03/01 08:00:00"},
        {"daily before the time", 1, 1, 1, QDateTime(QDate(2025, 3, 12), QTime(9, 0)),
         QDateTime(QDate(2025, 3, 12), t), daily + " 10:00:00"},
        {"daily after the time", 1, 1, 1, QDateTime(QDate(2025, 3, 12), QTime(11, 0)),
         QDateTime(QDate(2025, 3, 12), t), daily + " 10:00:00"},
        {"weekly today after the time", 2, 4, 1, QDateTime(QDate(2025, 3, 12), QTime(11, 0)),
         QDateTime(QDate(2025, 3, 12), t),
         weekly + LoadResString(tb::MessageId(181)) + " 10:00:00"},
        {"weekly on Monday from Wednesday", 2, 2, 1, kNow, QDateTime(QDate(2025, 3, 17), t),
         weekly + LoadResString(tb::MessageId(179)) + " 10:00:00"},
        {"weekly on Sunday from Saturday", 2, 1, 1, QDateTime(QDate(2025, 3, 15), QTime(9, 0)),
         QDateTime(QDate(2025, 3, 16), t), weekly + day + " 10:00:00"},
        {"monthly 31 in April", 3, 1, 31, QDateTime(QDate(2025, 4, 10), QTime(9, 0)),
         QDateTime(QDate(2025, 4, 30), t), monthly + "31" + day + " 10:00:00"},
        {"monthly 30 on 31 January", 3, 1, 30, QDateTime(QDate(2025, 1, 31), QTime(9, 0)),
         QDateTime(QDate(2025, 2, 28), t), monthly + "30" + day + " 10:00:00"},
        {"monthly 30 on 31 January of a leap year", 3, 1, 30,
         QDateTime(QDate(2024, 1, 31), QTime(9, 0)), QDateTime(QDate(2024, 2, 29), t),
         monthly + "30" + day + " 10:00:00"},
        {"monthly 29 in February of a leap year", 3, 1, 29,
         QDateTime(QDate(2024, 2, 10), QTime(9, 0)), QDateTime(QDate(2024, 2, 29), t),
         monthly + "29" + day + " 10:00:00"},
        {"monthly 29 in February of a common year", 3, 1, 29,
         QDateTime(QDate(2025, 2, 10), QTime(9, 0)), QDateTime(QDate(2025, 2, 28), t),
         monthly + "29" + day + " 10:00:00"},
        {"monthly 15 on the 15th after the time", 3, 1, 15,
         QDateTime(QDate(2025, 3, 15), QTime(11, 0)), QDateTime(QDate(2025, 3, 15), t),
         monthly + "15" + day + " 10:00:00"},
        {"monthly 10 after the 10th", 3, 1, 10, kNow, QDateTime(QDate(2025, 4, 10), t),
         monthly + "10" + day + " 10:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleKind = qint16(c.kind);
        ScheduleWeekday = qint16(c.weekday);
        ScheduleMonthDay = qint16(c.monthDay);
        ScheduleTimeOfDay = t;
        // Only the once case reads ScheduleOnceDate; it is set anyway so every case starts from
        // the same state.
        ScheduleOnceDate = QDateTime(QDate(2025, 3, 1), QTime(8, 0));
        const NextRun r = NextScheduledRun(c.now);
        EXPECT_EQ(r.when, c.expected);
        EXPECT_EQ(r.caption, c.caption);
    }
}

// After a periodic run the next one is due on the schedule's next day, not on every day.
TEST_F(ScheduleSettingsTest, NextRunAfterADayOfRunning) {
    struct Case {
        const char* what;
        int kind, weekday, monthDay;
        QDate today;
        QDateTime expected;
    };
    const QTime t(10, 0);
    // NextRunAfter gives the first scheduled day strictly after today: daily goes from 28 February
    // to 1 March, and weekly goes on seven days. The day is fitted to each month on its own, so 31
    // after 30 April gives 31 May, and 29 after 28 February 2025 gives 29 March.
    const Case cases[] = {
        {"daily", 1, 1, 1, QDate(2025, 2, 28), QDateTime(QDate(2025, 3, 1), t)},
        {"weekly on its day", 2, 4, 1, QDate(2025, 3, 12), QDateTime(QDate(2025, 3, 19), t)},
        {"monthly 31 after 30 April", 3, 1, 31, QDate(2025, 4, 30),
         QDateTime(QDate(2025, 5, 31), t)},
        {"monthly 31 after 31 January of a leap year", 3, 1, 31, QDate(2024, 1, 31),
         QDateTime(QDate(2024, 2, 29), t)},
        {"monthly 29 after 28 February", 3, 1, 29, QDate(2025, 2, 28),
         QDateTime(QDate(2025, 3, 29), t)},
        {"monthly 31 after 31 December", 3, 1, 31, QDate(2025, 12, 31),
         QDateTime(QDate(2026, 1, 31), t)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleKind = qint16(c.kind);
        ScheduleWeekday = qint16(c.weekday);
        ScheduleMonthDay = qint16(c.monthDay);
        ScheduleTimeOfDay = t;
        EXPECT_EQ(NextRunAfter(c.today), c.expected);
    }
    ScheduleKind = ScheduleOnce;
    // A once schedule has no next day, so the result is an invalid QDateTime.
    EXPECT_FALSE(NextRunAfter(QDate(2025, 1, 1)).isValid());
}
