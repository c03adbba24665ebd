#include <QTest>
#include <new>
#include <stdexcept>

#include "platform/RuntimeError.h"
#include "schedule/ScheduleFixture.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduleState.h"

using namespace tb;

namespace {
const QDate kMonday(2025, 3, 10);
QDateTime On(const QDate& d, int h, int m = 0, int s = 0) {
    return QDateTime(d, QTime(h, m, s));
}
}  // namespace

// Daily at 10:00, kept running: nothing in the first three ticks, one run on the day with
// only the marked entry backed up, and the next run at 10:00 the day after, not at midnight.
TEST_F(ScheduleTest, DailyRunsMarkedEntriesOnceADayAtItsTime) {
    At(On(kMonday, 9));
    RunProbe& f = LoadPlan({}, ThreeRecords({true, false, true}));
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(Picture(), "imgSchedule");
    EXPECT_EQ(f.imgDisplay->toolTip(), Text(189));
    EXPECT_EQ(f.lblSchedule->text(), Text(177) + " 10:00:00");
    EXPECT_EQ(Runner().NextScheduledRun, On(kMonday, 10));

    At(On(kMonday, 10, 30));
    Tick(3);
    EXPECT_EQ(f.backups, 0);
    EXPECT_FALSE(Exists(CopyOf(Sources()[0])));
    Tick();
    EXPECT_EQ(f.backups, 2);
    EXPECT_TRUE(Exists(CopyOf(Sources()[0])));
    EXPECT_FALSE(Exists(CopyOf(Sources()[1])));
    EXPECT_TRUE(Exists(CopyOf(Sources()[2])));
    EXPECT_EQ(StoredSchedule("BackupDate"), "2025/03/10 10:30:00");
    EXPECT_EQ(Runner().LastScheduledRun, On(kMonday, 10, 30));
    EXPECT_EQ(Picture(), "imgSaveDone");
    EXPECT_EQ(f.imgDisplay->toolTip(), Text(188));
    EXPECT_EQ(f.lblSchedule->toolTip(), Text(114));
    EXPECT_EQ(f.cboFileList->currentIndex(), 2);  // the last entry selected
    EXPECT_EQ(f.lblSchedule->text(), Text(177) + " 10:00:00");

    // The rest of the day: no second run.
    for (const QDateTime& t : {On(kMonday, 10, 31), On(kMonday, 23, 59, 59)}) {
        At(t);
        Tick();
    }
    EXPECT_EQ(f.backups, 2);
    // Just after midnight the next day is not due yet; at its time it is.
    At(On(kMonday.addDays(1), 0, 0, 5));
    Tick();
    EXPECT_EQ(f.backups, 2);
    At(On(kMonday.addDays(1), 10));
    Tick();
    EXPECT_EQ(f.backups, 4);
    EXPECT_EQ(StoredSchedule("BackupDate"), "2025/03/11 10:00:00");
    EXPECT_EQ(Runner().NextScheduledRun, On(kMonday.addDays(2), 10));
}

// Weekly on Wednesday: the run comes on the Wednesday at the time, not on the Thursday, and
// again a week on. Started after the time on the day itself, the run comes with the 4th tick.
TEST_F(ScheduleTest, WeeklyRunsOnItsDayAndNotTheNext) {
    const QDate wednesday(2025, 3, 12);
    Plan p;
    p.kind = "2";
    p.weekday = "4";
    At(On(kMonday, 9));
    RunProbe& f = LoadPlan(p, ThreeRecords());
    EXPECT_EQ(Runner().NextScheduledRun, On(wednesday, 10));
    EXPECT_EQ(f.lblSchedule->text(), Text(185) + Text(181) + " 10:00:00");
    Tick(4);
    At(On(wednesday, 9, 59, 59));
    Tick();
    EXPECT_EQ(f.backups, 0);
    At(On(wednesday, 10));
    Tick();
    EXPECT_EQ(f.backups, 1);
    for (int day = 1; day < 7; ++day) {
        At(On(wednesday.addDays(day), 10, 30));
        Tick();
    }
    EXPECT_EQ(f.backups, 1);
    At(On(wednesday.addDays(7), 10));
    Tick();
    EXPECT_EQ(f.backups, 2);
}

// A once-only schedule in the past runs with the fourth tick, switches itself off in memory
// and in the file, and the next tick stops the timer; the label keeps the date. The kind is
// tested by its value: "0.4" is once as well.
TEST_F(ScheduleTest, OnceOnlyRunsOnceAndSwitchesOff) {
    for (const char* kind : {"0", "0.4"}) {
        SCOPED_TRACE(kind);
        Plan p;
        p.action = "1";
        p.kind = kind;
        p.once = "2025/03/01 08:00:00";
        At(On(kMonday, 9));
        RunProbe& f = LoadPlan(p, ThreeRecords());
        EXPECT_EQ(Picture(), "imgOnce");
        EXPECT_EQ(f.imgDisplay->toolTip(), Text(112));
        Tick(4);
        EXPECT_EQ(f.backups, 1);
        EXPECT_EQ(ScheduleAction, 0);
        EXPECT_EQ(StoredSchedule("Action"), "0");
        EXPECT_TRUE(f.Timer1->isActive());
        Tick();
        EXPECT_FALSE(f.Timer1->isActive());
        EXPECT_EQ(f.lblSchedule->text(), Text(176) + " 2025/03/01 08:00:00");
        At(On(kMonday.addDays(1), 9));
        Tick();
        EXPECT_EQ(f.backups, 1);
        Close();
        form_.reset();
    }
}

// A BackupDate of today at start means no run that day, whatever the due moment; no schedule
// at all leaves the timer off with text 187.
TEST_F(ScheduleTest, ARunTodayOrNoScheduleMeansNoRun) {
    Plan p;
    p.lastRun = "2025/03/10 08:00:00";
    At(On(kMonday, 11));
    RunProbe& f = LoadPlan(p, ThreeRecords());
    EXPECT_EQ(Picture(), "imgSaveDone");
    Tick(10);
    EXPECT_EQ(f.backups, 0);
    Close();
    form_.reset();

    p.action = "0";
    RunProbe& g = LoadPlan(p, ThreeRecords());
    EXPECT_FALSE(g.Timer1->isActive());
    EXPECT_EQ(g.lblSchedule->text(), Text(187));
    EXPECT_EQ(Picture(), "imgNoSchedule");
    EXPECT_EQ(g.imgDisplay->toolTip(), Text(113));
}

// A tick while another operation (or its message box) is under way, or while the scheduled
// run itself waits, does nothing; the run comes with the first idle tick. In the tray the run
// shows the busy icon and tip, and the program's afterwards; the BACKUP sound plays.
TEST_F(ScheduleTest, BusyTicksWaitAndTheTrayShowsTheRun) {
    platform::ForceSystemTrayAvailable(true);
    Plan p;
    p.sound = true;
    At(On(kMonday, 11));
    RunProbe& f = LoadPlan(p, ThreeRecords({true, true, false}));
    Tick(3);
    {
        platform::HandlerScope operation;
        Tick(5);
    }
    EXPECT_EQ(f.backups, 0);

    f.cmdMinimize->click();
    ASSERT_TRUE(InTray);
    QString tipDuring;
    f.onBackup = [&](int) {
        tipDuring = Tray().SystemTrayIcon()->toolTip();
        Tick();  // inside the run
    };
    Tick();
    EXPECT_EQ(f.backups, 2);
    EXPECT_EQ(tipDuring, Text(240));
    EXPECT_EQ(Tray().SystemTrayIcon()->toolTip(), "Tobrevin");
    EXPECT_TRUE(platform::PlayedSounds().contains("BACKUP"));
    platform::ForceSystemTrayAvailable(std::nullopt);
}

// Once through the real timer: after three ticks of the handler the next tick of Timer1 runs
// the schedule.
TEST_F(ScheduleTest, RealTimerTickRunsTheSchedule) {
    At(On(kMonday, 11));
    RunProbe& f = LoadPlan({}, ThreeRecords());
    Tick(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.backups == 1; }, 3000));
    EXPECT_TRUE(Exists(CopyOf(Sources()[0])));
}

// An error in the tick past the run switches the schedule off, in the file too, and the window
// says so at once: text 187 and the no-schedule picture.
TEST_F(ScheduleTest, AnErrorInTheTickSwitchesTheScheduleOffAndSaysSo) {
    At(On(kMonday, 11));
    RunProbe& f = LoadPlan({}, ThreeRecords());
    delete f.imgSaveDone;  // the picture the run would show is gone
    f.imgSaveDone = nullptr;
    Tick(4);
    EXPECT_EQ(f.backups, 1);
    EXPECT_EQ(ScheduleAction, 0);
    EXPECT_EQ(StoredSchedule("Action"), "0");
    EXPECT_EQ(f.lblSchedule->text(), Text(187));
    EXPECT_EQ(Picture(), "imgNoSchedule");
    EXPECT_EQ(platform::GetMousePointer(&f), platform::vbDefault);
    Tick();
    EXPECT_FALSE(f.Timer1->isActive());
}

// A run-time error in a scheduled backup abandons the rest of the run and the tick ends as
// after a whole run; anything else is a fault that no step passes over: it leaves the tick
// with the schedule on, in memory and in the file.
TEST_F(ScheduleTest, ARunTimeErrorAbandonsTheRunAFaultIsNotPassedOver) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        bool fault;
    };
    const Case cases[] = {
        {"run-time error", [] { throw platform::RuntimeError(platform::errDiskNotReady); }, false},
        {"logic error", [] { throw std::logic_error("broken invariant"); }, true},
        {"out of memory", [] { throw std::bad_alloc(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        At(On(kMonday, 11));
        RunProbe& f = LoadPlan({}, ThreeRecords({true, true, false}));
        f.onBackup = [&](int) { c.fail(); };
        Tick(3);
        if (c.fault) {
            EXPECT_ANY_THROW(Tick());
            EXPECT_EQ(StoredSchedule("BackupDate"), "2025/03/09 10:00:00");
        } else {
            Tick();
            EXPECT_EQ(StoredSchedule("BackupDate"), "2025/03/10 11:00:00");
            EXPECT_EQ(Picture(), "imgSaveDone");
        }
        EXPECT_EQ(f.backups, 1);  // the second marked entry is not tried
        EXPECT_EQ(ScheduleAction, 2);
        EXPECT_EQ(StoredSchedule("Action"), "2");
        f.onBackup = {};
        Close();
        form_.reset();
    }
}
