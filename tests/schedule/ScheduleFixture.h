/*
 * Test fixtures for the scheduled backup runner. RunProbe is a real main window that counts each
 * call of CheckandBackup and can run a hook before the real backup. ScheduleTest builds on
 * EntriesTest. LoadPlan writes three source files and the backup folder, composes a settings file
 * with [Settings], a [Schedule] section taken from a Plan and the [BackupFile] records, and then
 * loads a RunProbe as the form. A test freezes the clock with At before loading, drives the runner
 * through Tick, and reads back the stored schedule keys and the picture on display.
 */
#pragma once

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "backupdirs/FileManager.h"
#include "core/Globals.h"
#include "entries/EntriesFixture.h"
#include "mainwindow/TrayIcon.h"
#include "mainwindow/frmMain.h"
#include "platform/Clock.h"
#include "schedule/ScheduleRunner.h"

// A real main window that lets a test look in while an entry is backed up.
class RunProbe : public frmMain {
  public:
    std::function<void(int)> onBackup;
    int backups = 0;
    void CheckandBackup(int intIndex, const QString& strFileName,
                        const tb::EntryPath& strSourcePath, const tb::EntryPath& strBackupDir,
                        const tb::EntryPath& strFinalBackupDir, const tb::EntryPath& strBackupPath,
                        const QString& strBackupdate) override {
        // The call is counted before the hook runs, so a hook that throws still counts as one
        // attempted backup.
        ++backups;
        if (onBackup) {
            // The hook runs before the real backup. A test can use it to look at the tray mid-run,
            // tick again, or throw to break off the run.
            onBackup(intIndex);
        }
        frmMain::CheckandBackup(intIndex, strFileName, strSourcePath, strBackupDir,
                                strFinalBackupDir, strBackupPath, strBackupdate);
    }
};

// The main window over real files with a [Schedule], the clock frozen.
class ScheduleTest : public EntriesTest {
  protected:
    // The defaults are strings, so a test can write malformed values such as "0.4". They give
    // ScheduleOption 1 at 10:00, with a last run on 2025/03/09, the day before the tests' Monday.
    struct Plan {
        QString action = QStringLiteral("2");
        QString kind = QStringLiteral("1");
        QString weekday = QStringLiteral("2");
        QString monthDay = QStringLiteral("15");
        QString time = QStringLiteral("10:00:00");
        QString once = QStringLiteral("2025/01/01 08:00:00");
        QString lastRun = QStringLiteral("2025/03/09 10:00:00");
        bool sound = false;
    };

    void TearDown() override {
        tb::SetFileManagerHook({});
        EntriesTest::TearDown();
    }

    // The arg call fills %1 to %7 in the order given, so once goes to SaveOnceDate and kind goes
    // to ScheduleOption, which differs from the order of the Plan's fields.
    static QByteArray ScheduleSection(const Plan& p) {
        return QStringLiteral(
                   "[Schedule]\nAction=%1\nSaveOnceDate=%2\nScheduleOption=%3\nEveryWeekday=%4\n"
                   "EveryMonthDay=%5\nScheduleTime=%6\nBackupDate=%7\n")
            .arg(p.action, p.once, p.kind, p.weekday, p.monthDay, p.time, p.lastRun)
            .toUtf8();
    }

    // Sources a.txt (marked), b.txt and c.txt on C:, backed up into D:\Backup.
    QStringList Sources() const {
        return {QStringLiteral("C:\\Data\\a.txt"), QStringLiteral("C:\\Data\\b.txt"),
                QStringLiteral("C:\\Data\\c.txt")};
    }
    // Makes one record per mark, in the order of Sources(), so marks must hold no more than three
    // values.
    QStringList ThreeRecords(std::initializer_list<bool> marks = {true, false, false}) const {
        QStringList r;
        int i = 0;
        for (bool marked : marks) {
            const QString source = Sources()[i++];
            r << EntryRecord(tb::ExtractFileName(source), source, QStringLiteral("D:\\Backup"), {},
                             {}, marked);
        }
        return r;
    }
    // The path where a backup of source is expected: its mirror folder under D:\Backup, then the
    // file name.
    static QString CopyOf(const QString& source) {
        return tb::MirrorFolderOf(source, QStringLiteral("D:\\Backup")).Text() + u'\\' +
               tb::ExtractFileName(source);
    }

    RunProbe& LoadPlan(const Plan& plan, const QStringList& records) {
        for (const QString& s : Sources()) {
            WriteFile(s, "content");
        }
        MakeDirs(QStringLiteral("D:\\Backup"));
        QByteArray ini = "[Settings]\nPlaySound=";
        ini += plan.sound ? "1\n" : "0\n";
        ini += ScheduleSection(plan);
        ini += "[BackupDir]\nDir0=D:\\Backup\n[BackupFile]\n";
        for (const QString& r : records) {
            QString key, rest;
            // Splits each record into its key and the rest, which are written as one key=rest line
            // of [BackupFile].
            tb::SplitListRecord(r, key, rest);
            ini += (key + u'=' + rest + u'\n').toUtf8();
        }
        WriteIni(ini);
        auto probe = std::make_unique<RunProbe>();
        // Keeps the raw pointer before ownership moves into form_, so the returned reference stays
        // valid for as long as form_ holds the window.
        RunProbe* p = probe.get();
        form_ = std::move(probe);
        // Form_Load reads the schedule against the frozen clock, so At must be called before
        // LoadPlan.
        EXPECT_TRUE(form_->Form_Load());
        return *p;
    }

    tb::schedule::ScheduleRunner& Runner() { return form_->Schedule(); }
    // Calls the timer handler directly, n times, without waiting for the real timer's interval.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            Runner().Timer1_Timer();
        }
    }
    static void At(const QDateTime& moment) { platform::FreezeClock(moment); }
    QString StoredSchedule(const char* key) const {
        return platform::GetProfileString("Schedule", key, "<none>", 1024, tb::ConfigFile);
    }
    QString Picture() const { return form_->imgDisplay->property("picture").toString(); }
};
