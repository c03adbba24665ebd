// What the scheduled backups see of the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "core/MessageIds.h"
#include "core/Resources.h"
#include "entries/Backup.h"
#include "mainwindow/TrayIcon.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"

using tb::schedule::SchedulePicture;

// Starts or stops Timer1, which paces the scheduled backups.
void frmMain::SetScheduleTimer(bool enabled) {
    if (enabled) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

// Reports whether Timer1 is running, not whether a schedule exists.
bool frmMain::ScheduleTimerEnabled() {
    return Timer1->isActive();
}

void frmMain::ShowScheduleCaption(const QString& caption) {
    lblSchedule->setText(caption);
}

void frmMain::ShowScheduleTip(const QString& tip) {
    lblSchedule->setToolTip(tip);
}

// The enum's value is used directly as an index into these four labels, so the enum's order must
// follow this array; an entry without a label raises a control-array error.
void frmMain::ShowSchedulePicture(SchedulePicture picture, const QString& tip) {
    QLabel* const sources[] = {imgNoSchedule, imgSaveDone, imgSchedule, imgOnce};
    QLabel* source = sources[static_cast<int>(picture)];
    if (source == nullptr) {
        throw platform::RuntimeError(platform::errControlArrayElement);  // no such picture
    }
    imgDisplay->setPixmap(source->pixmap());
    // Tests and the tooltip read which picture it is.
    imgDisplay->setProperty("picture", source->objectName());
    imgDisplay->setToolTip(tip);
}

bool frmMain::SoundOn() {
    return chkSound->isChecked();
}

// While busy the tray shows Image2 and the backing-up text; otherwise it shows the window's icon
// and the program name.
void frmMain::ShowTrayBusy(bool busy) {
    if (busy) {
        Tray().SetTrayIcon(QIcon(Image2->pixmap()));
        Tray().SetTrayTips(tb::LoadResString(tb::MsgBackingUp));
    } else {
        Tray().SetTrayIcon(windowIcon());
        Tray().SetTrayTips(QStringLiteral("Tobrevin"));
    }
}

// An empty combo selects nothing. Setting the index it already has fires no change, so
// cboFileList_Click is called directly to show the entry.
void frmMain::SelectFirstEntry() {
    if (cboFileList->count() == 0) {
        return;
    }
    if (cboFileList->currentIndex() == 0) {
        cboFileList_Click();  // choosing the item that is chosen runs its Click all the same
    } else {
        cboFileList->setCurrentIndex(0);
    }
}

// Passes the call on to the backup routine with this window as its link.
void frmMain::CheckandBackup(int intIndex, const QString& strFileName,
                             const tb::EntryPath& strSourcePath, const tb::EntryPath& strBackupDir,
                             const tb::EntryPath& strFinalBackupDir,
                             const tb::EntryPath& strBackupPath, const QString& strBackupdate) {
    tb::CheckandBackup(*this, intIndex, strFileName, strSourcePath, strBackupDir, strFinalBackupDir,
                       strBackupPath, strBackupdate);
}
