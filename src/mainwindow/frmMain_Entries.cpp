// The operations on entries as methods of the main window: the checks, the intake and the
// backups are kept in entries/ and work on the window through MainWindowLink.

#include <QLabel>

#include "colours/ColorModel.h"
#include "entries/Backup.h"
#include "entries/BrowseIntake.h"
#include "entries/Checks.h"
#include "entries/Delete.h"
#include "entries/Intake.h"
#include "entries/Restore.h"
#include "mainwindow/frmMain.h"

// Unlike the three device checks below, this one passes the window itself, so the folder check can
// reach it; the device checks get only the path.
bool frmMain::CheckBackupDir(const QString& strFolder) {
    return tb::CheckBackupDir(*this, strFolder);
}

bool frmMain::CheckSoruceDeviceB(const QString& strSourcePath) {
    return tb::CheckSoruceDeviceB(strSourcePath);
}

bool frmMain::CheckBackupDevieceR(const QString& strBackupPath) {
    return tb::CheckBackupDevieceR(strBackupPath);
}

bool frmMain::CheckSourceDeviceR(const QString& strSourcePath) {
    return tb::CheckSourceDeviceR(strSourcePath);
}

// files is nullopt when the drag held no file list; an entry in it is an empty text for a file
// under no drive.
void frmMain::DropOperation(const std::optional<QStringList>& files) {
    tb::DropOperation(*this, files);
}

void frmMain::GetDropFiles(const QString& strFileDropped) {
    tb::GetDropFiles(*this, strFileDropped);
}

// tb::GetFinalBackupDir yields a path object; Text() hands its text back as the QString this
// method returns.
QString frmMain::GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir) {
    return tb::GetFinalBackupDir(strSourcePath, strBackupDir).Text();
}

void frmMain::BackupAll() {
    tb::BackupAll(*this);
}

// Index is the row whose button was clicked, as bound in ConnectRow; the restore and delete
// buttons below pass their row the same way.
void frmMain::cmdBackup_Click(int Index) {
    tb::cmdBackup_Click(*this, Index);
}

void frmMain::cmdRestore_Click(int Index) {
    tb::cmdRestore_Click(*this, Index);
}

void frmMain::RestoreAll() {
    tb::RestoreAll(*this);
}

void frmMain::Delete(int intIndex, const QString& strFileName, const QString& strSourcePath,
                     const QString& strBackupDir, const QString& strFinalBackupDir,
                     const QString& strBackupPath) {
    tb::Delete(*this, intIndex, strFileName, strSourcePath, strBackupDir, strFinalBackupDir,
               strBackupPath);
}

void frmMain::DeleteAll() {
    tb::DeleteAll(*this);
}

void frmMain::cmdDelete_Click(int Index) {
    tb::cmdDelete_Click(*this, Index);
}

// No row index is passed: tb::cmdRemoveOne_Click works from the window alone to find the entry to
// remove.
void frmMain::cmdRemoveOne_Click() {
    tb::cmdRemoveOne_Click(*this);
}

void frmMain::cmdRemoveAll_Click() {
    tb::cmdRemoveAll_Click(*this);
}

void frmMain::BrowseIntake() {
    tb::BrowseIntake(*this);
}
