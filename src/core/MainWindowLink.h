#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/BackupList.h"

class QComboBox;
class QWidget;

// What the subsystems see of the main window: the backup list, the current backup folder, the
// rows and the selection, the settings pane's values, the colour fields, and the window as the
// owner of message boxes and the mouse pointer. frmMain is the one implementation; its controls
// stay its own.
class MainWindowLink {
  public:
    virtual ~MainWindowLink() = default;

    // --- The window. ---
    // The owner of message boxes and dialogs.
    virtual QWidget* Window() = 0;
    // The mouse pointer over the window (platform::vbDefault, vbHourglass, ...).
    virtual void SetPointer(int pointer) = 0;

    // --- The settings file. ---
    // [BackupFile] and [BackupDir] rewritten whole from the lists.
    virtual void SaveBackupData() = 0;

    // --- The backup list; its current row is the selected entry. ---
    tb::BackupList lstHiddenList;

    // --- The settings pane, as the values its controls hold now. ---
    struct SettingsValues {
        bool immediateSave = false;     // chkImmediateSave: back up a new entry at once
        bool playSound = false;         // chkSound
        bool showNewBackupDir = false;  // chkTargetDir: show a new backup folder
    };
    virtual SettingsValues Settings() = 0;

    // --- The backup folders. ---
    // The current backup folder: the text of cboBackupDirList.
    virtual QString CurrentBackupDir() = 0;
    // The backup-folder list itself, for the subsystem that keeps it.
    virtual QComboBox* BackupDirList() = 0;
    // Moves the focus to the backup-folder browse button cmdBackupDir when it is shown.
    virtual void FocusBackupDirButton() = 0;

    // --- The rows. ---
    // Rebuilds cboFileList from lstHiddenList and empties the properties pane.
    virtual void RefreshAllList() = 0;
    // Makes the rows match the records, sizes the canvas and sets the scroll bar.
    virtual void RefreshControls() = 0;
    // Redraws one row from its record and the disk; -1 does nothing.
    virtual void SetBackup(int intIndex) = 0;
    // Focuses the row's Backup button and scrolls the row into view.
    virtual void MoveScrollBar(int intIndex) = 0;
    // Scrolls the list to its first row, or to its last when `bottom`.
    virtual void ScrollList(bool bottom) = 0;
    // The rows that exist (at least one, row 0 hidden while the list is empty).
    virtual int RowCount() const = 0;
    // The text of row i's name box; nothing when there is no row i.
    virtual std::optional<QString> RowName(int i) = 0;
    // Writes row i's name box; false when there is no row i.
    virtual bool SetRowName(int i, const QString& name) = 0;
    // The controls of a row that take the focus.
    enum class RowControl { Name, Backup, Restore, Delete };
    // Gives the control of row i the focus when the row exists and the control is shown.
    virtual void FocusRow(int i, RowControl control) = 0;
    // Paints the name label of row i in a colour value (an entry's state colour).
    virtual void PaintNameColor(int intIndex, qint32 lngColor) = 0;
    // Paints the list area (and, with `rowZero`, row 0's icon, label and name box) in a back
    // colour; paints row i's six controls in the colour fields.
    virtual void PaintListBack(qint32 lngBackColor, bool rowZero) = 0;
    virtual void PaintRowColors(int i) = 0;

    // --- The selection and the source-path combo cboFileList. ---
    virtual void SetIndex(int intIndex) = 0;
    virtual void EmptyProperties() = 0;
    virtual void FillProperties(const QString& path) = 0;
    // Selects item i of the combo (-1: none), running its Click as a pick does.
    virtual void SelectSource(int i) = 0;
    virtual int SourceCount() = 0;
    virtual QString SourceAt(int i) = 0;
    // Inserts or removes an item without changing which entry is selected.
    virtual void InsertSource(int i, const QString& source) = 0;
    virtual void RemoveSource(int i) = 0;
    virtual void ClearSources() = 0;
    virtual void FocusSources() = 0;

    // --- Form-level fields. ---
    int BrowseRoot = 0;
    // The browse dialog's name of the item picked in the last BrowseForPath that answered a path.
    QString BrowsedDisplayName;

    // The seven colours of the list, in the platform's colour encoding (0x00BBGGRR, or
    // 0x800000nn for system colour nn). They start at their defaults until the load reads them.
    qint32 ListBackColor = 0x00C0E0FF;
    qint32 NormalNameColor = qint32(0x80000012);
    qint32 ModifiedNameColor = 0x00FF0000;
    qint32 NoSourceNameColor = 0x000000FF;
    qint32 BackupButtonColor = qint32(0x8000000F);
    qint32 RestoreButtonColor = qint32(0x8000000F);
    qint32 DeleteButtonColor = qint32(0x8000000F);
};

// The loaded main window, or null before its load and after its unload.
MainWindowLink* MainLink();
void SetMainLink(MainWindowLink* link);
