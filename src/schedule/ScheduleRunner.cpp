#include "schedule/ScheduleRunner.h"

#include "core/BackupList.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "entries/EntrySteps.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduleState.h"
#include "schedule/ScheduleWindow.h"

namespace tb::schedule {

namespace {

// A step of the tick: a type mismatch or a missing resource is passed over; anything else
// ends the tick.
template <typename F>
void TickStep(F&& f) {
    try {
        f();
    } catch (const platform::RuntimeError& e) {
        if (e.number() != errTypeMismatch && e.number() != platform::errResourceNotFound) {
            throw;
        }
    }
}

}  // namespace

void ScheduleRunner::LoadSchedule() {
    const LoadedSchedule s = ReadSchedule();
    NextScheduledRun = s.next.when;
    LastScheduledRun = s.lastRun;
    LastScheduledRunText = s.lastRunText;
    Quiet([&] { w_.ShowScheduleCaption(s.next.caption); });
}

void ScheduleRunner::StartTimer() {
    Quiet([&] { w_.SetScheduleTimer(true); });
    if (ScheduleAction == NoScheduledBackup) {
        Quiet([&] { w_.SetScheduleTimer(false); });
        Quiet([&] { w_.ShowScheduleCaption(LoadResString(MsgNoSchedule)); });
        Quiet([&] {
            w_.ShowSchedulePicture(SchedulePicture::imgNoSchedule, LoadResString(MsgScheduleState));
        });
    } else if (LastScheduledRun.date() == platform::Now().date()) {
        Quiet([&] {
            w_.ShowSchedulePicture(SchedulePicture::imgSaveDone,
                                   LoadResString(MsgTodaysBackupDone));
        });
    } else if (ScheduleKind != ScheduleOnce) {
        Quiet([&] {
            w_.ShowSchedulePicture(SchedulePicture::imgSchedule, LoadResString(MsgRecurringBackup));
        });
    } else {
        Quiet([&] {
            w_.ShowSchedulePicture(SchedulePicture::imgOnce, LoadResString(MsgOnceOnADate));
        });
    }
}

void ScheduleRunner::SwitchOff() {
    Quiet([&] { platform::SetMousePointer(w_.Window(), platform::vbDefault); });
    ScheduleAction = NoScheduledBackup;
    Quiet([&] { WriteScheduleKey(QStringLiteral("Action"), QStringLiteral("0")); });
    // The window says so at once instead of promising a run that will not come.
    Quiet([&] { w_.ShowScheduleCaption(LoadResString(MsgNoSchedule)); });
    Quiet([&] {
        w_.ShowSchedulePicture(SchedulePicture::imgNoSchedule, LoadResString(MsgScheduleState));
    });
}

void ScheduleRunner::Timer1_Timer() {
    // A tick that comes while a run, another operation or one of its boxes waits does nothing:
    // the run comes with the first tick after it.
    if (running_ || platform::HandlerScope::Depth() > 0) {
        return;
    }
    platform::HandlerScope scope;
    try {
        if (ScheduleAction == NoScheduledBackup) {
            w_.SetScheduleTimer(false);
            return;
        }
        if (StartupTicks < 5) {
            ++StartupTicks;
            if (StartupTicks <= 3) {
                return;
            }
            StartupTicks = 5;
        }
        const QDateTime now = platform::Now();
        if (LastScheduledRun.date() == now.date()) {
            return;  // at most one scheduled run a calendar day
        }
        if (now < NextScheduledRun) {
            return;
        }

        TickStep([&] { platform::SetMousePointer(w_.Window(), platform::vbHourglass); });
        running_ = true;
        TimeBackup();
        running_ = false;
        const QDateTime done = platform::Now();
        LastScheduledRun = done;
        TickStep([&] {
            w_.ShowSchedulePicture(SchedulePicture::imgSaveDone,
                                   LoadResString(MsgTodaysBackupDone));
        });
        TickStep([&] { w_.ShowScheduleTip(LoadResString(MsgScheduleTime)); });
        TickStep([&] {
            LastScheduledRunText = DateTimeText(done);
            WriteScheduleKey(QStringLiteral("BackupDate"), LastScheduledRunText);
        });
        if (ScheduleKind == ScheduleOnce) {
            ScheduleAction = NoScheduledBackup;
            TickStep([&] { WriteScheduleKey(QStringLiteral("Action"), QStringLiteral("0")); });
        } else {
            // A periodic schedule is next due on its next day, not on every day from now on.
            NextScheduledRun = NextRunAfter(done.date());
        }
        TickStep([&] {
            if (w_.SoundOn()) {
                platform::PlayWaveResource(QStringLiteral("BACKUP"));
            }
        });
        TickStep([&] { platform::SetMousePointer(w_.Window(), platform::vbDefault); });
    } catch (const platform::RuntimeError&) {
        running_ = false;
        SwitchOff();
    }
}

void ScheduleRunner::TimeBackup() {
    const bool busy = InTray;
    // A run-time error past those the steps pass over abandons the rest of the run.
    Quiet([&] {
        if (busy) {
            TickStep([&] { w_.ShowTrayBusy(true); });
        }
        BackupList& list = w_.EntryList();
        const int n = list.count();
        for (int i = 0; i < n; ++i) {
            // Entries may go while a backup waits and lets events in: only those still there.
            if (!list.contains(i)) {
                break;
            }
            const BackupEntry e = list.at(i);
            if (e.marked) {
                try {
                    w_.CheckandBackup(i, e.name, e.source, e.dir, e.finalDir, e.path,
                                      e.DateField());
                } catch (const entries::GiveUp&) {
                }
            }
            TickStep([&] { w_.SetBackup(i); });
            TickStep([&] { w_.MoveScrollBar(i); });
        }
        TickStep([&] { w_.SetIndex(w_.EntryList().count() - 1); });
    });
    if (InTray) {
        Quiet([&] { w_.ShowTrayBusy(false); });
    }
}

}  // namespace tb::schedule
