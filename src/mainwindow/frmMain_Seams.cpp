// What the subsystems ask of the main window, answered from its controls.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include "colours/ColorModel.h"
#include "mainwindow/frmMain.h"
#include "platform_ui/Ui.h"

using namespace tb;

void frmMain::SetPointer(int pointer) {
    platform::SetMousePointer(this, pointer);
}

// A check box that does not exist counts as unchecked.
MainWindowLink::SettingsValues frmMain::Settings() {
    SettingsValues v;
    v.immediateSave = chkImmediateSave != nullptr && chkImmediateSave->isChecked();
    v.playSound = chkSound != nullptr && chkSound->isChecked();
    v.showNewBackupDir = chkTargetDir != nullptr && chkTargetDir->isChecked();
    return v;
}

QString frmMain::CurrentBackupDir() {
    return cboBackupDirList->currentText();
}

// Focus goes only to a button that is visible.
void frmMain::FocusBackupDirButton() {
    if (cmdBackupDir && cmdBackupDir->isVisible()) {
        cmdBackupDir->setFocus(Qt::OtherFocusReason);
    }
}

// A hidden scroll bar is left where it is.
void frmMain::ScrollList(bool bottom) {
    if (!VScroll1->isHidden()) {
        VScroll1->setValue(bottom ? VScroll1->maximum() : VScroll1->minimum());
    }
}

// An index outside the rows gives no value, which callers can tell apart from an empty name.
std::optional<QString> frmMain::RowName(int i) {
    if (i < 0 || i >= int(txtBackupName.size())) {
        return std::nullopt;
    }
    return txtBackupName[size_t(i)]->text();
}

// Returns false and changes nothing when the row does not exist.
bool frmMain::SetRowName(int i, const QString& name) {
    if (i < 0 || i >= int(txtBackupName.size())) {
        return false;
    }
    txtBackupName[size_t(i)]->setText(name);
    return true;
}

// The pick leaves the widget null for an index outside the chosen array, and neither that case nor
// a hidden control takes the focus.
void frmMain::FocusRow(int i, RowControl control) {
    QWidget* w = nullptr;
    const auto pick = [&](const auto& array) {
        if (i >= 0 && i < int(array.size())) {
            w = array[size_t(i)];
        }
    };
    switch (control) {
        case RowControl::Name:
            pick(txtBackupName);
            break;
        case RowControl::Backup:
            pick(cmdBackup);
            break;
        case RowControl::Restore:
            pick(cmdRestore);
            break;
        case RowControl::Delete:
            pick(cmdDelete);
            break;
    }
    if (w && !w->isHidden()) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

void frmMain::PaintNameColor(int intIndex, qint32 lngColor) {
    if (intIndex >= 0 && intIndex < int(lblBackupName.size())) {
        PaintForeColor(lblBackupName[size_t(intIndex)], lngColor);
    }
}

// With rowZero set, the first row's name label, icon and name box take the colour too; the other
// rows keep theirs until PaintRowColors runs.
void frmMain::PaintListBack(qint32 lngBackColor, bool rowZero) {
    PaintBackColor(picListWindow, lngBackColor);
    if (rowZero && !lblBackupName.empty()) {
        PaintBackColor(lblBackupName[0], lngBackColor);
    }
    PaintBackColor(picContainer, lngBackColor);
    if (rowZero && !picIcon.empty()) {
        PaintBackColor(picIcon[0], lngBackColor);
    }
    if (rowZero && !txtBackupName.empty()) {
        PaintBackColor(txtBackupName[0], lngBackColor);
    }
}

// If any one of the six control arrays is too short for the row, nothing is painted.
void frmMain::PaintRowColors(int i) {
    const size_t k = size_t(i);
    if (i < 0 || k >= picIcon.size() || k >= lblBackupName.size() || k >= txtBackupName.size() ||
        k >= cmdBackup.size() || k >= cmdRestore.size() || k >= cmdDelete.size()) {
        return;
    }
    PaintBackColor(picIcon[k], ListBackColor);
    PaintBackColor(lblBackupName[k], ListBackColor);
    PaintBackColor(txtBackupName[k], ListBackColor);
    PaintBackColor(cmdBackup[k], BackupButtonColor);
    PaintBackColor(cmdRestore[k], RestoreButtonColor);
    PaintBackColor(cmdDelete[k], DeleteButtonColor);
}

void frmMain::SelectSource(int i) {
    cboFileList->setCurrentIndex(i);
}

int frmMain::SourceCount() {
    return cboFileList->count();
}

QString frmMain::SourceAt(int i) {
    return cboFileList->itemText(i);
}

// With signals blocked no Click runs. The selected index number, not the item, is put back, so a
// combo with nothing selected still has nothing selected after the insert.
void frmMain::InsertSource(int i, const QString& source) {
    // A combo selects its first item by itself; adding an item selects nothing here.
    const QSignalBlocker block(cboFileList);
    const int selected = cboFileList->currentIndex();
    cboFileList->insertItem(i, source);
    cboFileList->setCurrentIndex(selected);
}

// Blocked so that the selection change from the removal does not run cboFileList_Click.
void frmMain::RemoveSource(int i) {
    const QSignalBlocker block(cboFileList);
    cboFileList->removeItem(i);
}

// Not blocked: the change runs cboFileList_Click, which returns at once on index -1.
void frmMain::ClearSources() {
    cboFileList->clear();
}

void frmMain::FocusSources() {
    cboFileList->setFocus(Qt::OtherFocusReason);
}
