#pragma once

#include <QString>

#include "core/EntryPath.h"

class QWidget;

namespace tb {
class BackupList;
}

// What the scheduled backups need of the main window. frmMain is the one implementation.
namespace tb::schedule {

enum ScheduleActionCode : qint16 {
    NoScheduledBackup = 0,
    BackupAllEntries = 1,
    BackupMarkedEntries = 2,
};

enum ScheduleKindCode : qint16 {
    ScheduleOnce = 0,
    ScheduleDaily = 1,
    ScheduleWeekly = 2,
    ScheduleMonthly = 3,
};

// The four hidden pictures that imgDisplay copies.
enum class SchedulePicture { imgNoSchedule, imgSaveDone, imgSchedule, imgOnce };

class ScheduleWindow {
  public:
    virtual ~ScheduleWindow() = default;

    // Owner of message boxes and of the mouse pointer.
    virtual QWidget* Window() = 0;

    // Timer1.
    virtual void SetScheduleTimer(bool enabled) = 0;
    virtual bool ScheduleTimerEnabled() = 0;
    // lblSchedule's caption and tooltip; imgDisplay's picture and tooltip.
    virtual void ShowScheduleCaption(const QString& caption) = 0;
    virtual void ShowScheduleTip(const QString& tip) = 0;
    virtual void ShowSchedulePicture(SchedulePicture picture, const QString& tip) = 0;
    // chkSound.
    virtual bool SoundOn() = 0;
    // The tray icon and tip while a scheduled run goes on (only while the window is in the tray).
    virtual void ShowTrayBusy(bool busy) = 0;

    // The backup list (lstHiddenList).
    virtual BackupList& EntryList() = 0;

    // What the main window does with its entries and rows.
    virtual void CheckandBackup(int intIndex, const QString& strFileName,
                                const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                                const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath,
                                const QString& strBackupdate) = 0;
    virtual void SetBackup(int intIndex) = 0;
    virtual void MoveScrollBar(int intIndex) = 0;
    virtual void SetIndex(int intIndex) = 0;
    virtual void RefreshAllList() = 0;
    virtual void RefreshControls() = 0;
    // Selects item 0 of the source combo (nothing when it is empty).
    virtual void SelectFirstEntry() = 0;
};

}  // namespace tb::schedule
