#pragma once

#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/MainWindowLink.h"

class DialogGate;
class QCloseEvent;

// The program's one main window: the backup list, its panes and the toolbar.
class frmMain : public QWidget, public MainWindowLink {
    Q_OBJECT

  public:
    frmMain();
    ~frmMain() override;

    QWidget* Window() override { return this; }

    // The Load event: false when another copy runs (the program then ends without showing
    // anything and without writing the settings file).
    bool Form_Load();
    bool Loaded() const { return loaded_; }
    bool Unloaded() const { return unloaded_; }
    // Called once the unload has finished; the program quits there.
    std::function<void()> onUnloaded;

    void SaveBackupData() override;
    void SaveSettings();

    // Commands.
    void Toolbar1_ButtonClick(int index);
    void mnuExit_Click();

    // The tray menu and the hiding to the tray (frmMain_Toolbar.cpp).
    void mnuMaxWindow_Click();
    void mnuBackupAll_Click();
    void mnuSchedule_Click();
    void mnuColor_Click();
    void mnuModification_Click();
    void mnuHelp_Click();
    void mnuAbout_Click();
    void cmdMinimize_Click();
    // Opens the schedule, colour, About and tool windows (made on first use).
    DialogGate& Dialogs();
    bool Unloading() const { return unloading_; }

    void chkAutoStart_Click();
    void optRecycle_Click(int index);

    // The list rows and scrolling (frmMain_List.cpp). RowCount: the rows that exist.
    int RowCount() const { return int(cmdBackup.size()); }
    void RefreshAllList() override;
    void RefreshControls() override;
    void LoadControls(int intIndex) override;
    void UnloadControls(int intI) override;
    void ShowBasicControls() override;
    void MoveScrollBar(int intIndex) override;
    void VScroll1_Change();

    // Row state and display (frmMain_Rows.cpp).
    void SetBackup(int intIndex) override;
    void GetIcon(int intIndex, const QString& strBackupPathL) override;
    void DisplayIcon(const QIcon& icon, int size, int intIndex);
    QString CompressPath(const QString& strFullPath, const QString& strBackupDir) override;

    // Selection and the properties pane (frmMain_Selection.cpp).
    void SetIndex(int intIndex) override;
    void EmptyProperties() override;
    void FillProperties(const QString& path) override;
    void cboFileList_Click();
    void txtBackupName_Click(int index);
    void txtBackupName_GotFocus(int index);
    void cmdProperties_Click();
    void cmdTargetSource_Click();
    void cmdTargetBackup_Click();

    // The backup-folder list (kept in backupdirs/).
    void AddBackupDirToList(const QString& strBackupDir) override;
    bool BackupDirExists(const QString& strKeyinPath) override;
    void cboBackupDirList_Click();
    void cmdBackupDir_Click();

    // Colours (kept in colours/).
    void ReadBackColor() override;
    void ReadOtherColor() override;
    void SetBackColor(qint32 lngBackColor) override;
    void RefreshColors() override;

    // Checks on sources, copies and backup folders (kept in entries/).
    bool CheckBackupDir(const QString& strFolder);
    bool CheckSoruceDeviceB(const QString& strSourcePath);
    bool CheckBackupDevieceR(const QString& strBackupPath);
    bool CheckSourceDeviceR(const QString& strSourcePath);
    bool CheckSamePath(const QString& strSourcePath, const QString& strBackupdirPath);
    QString ExtractFirstDirPath(const QString& strPathName);

    // Intake by drag and drop (frmMain_Drop.cpp; the checks are kept in entries/). `files`:
    // the dropped items as drive paths, nothing when the data held no file list.
    void DropOperation(const std::optional<QStringList>& files);
    void GetDropFiles(const QString& strFileDropped);
    QString GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir);

    // Backing up entries (kept in entries/).
    void Backup(int intIndex, const QString& strFileName, const QString& strSourcePath,
                const QString& strBackupDir, const QString& strFinalBackupDir,
                const QString& strFinalBackupPath, const QString& strBackupdate);
    void BackupFolder(int intIndex, const QString& strFileName, const QString& strSourcePath,
                      const QString& strBackupDir, const QString& strFinalBackupDir,
                      const QString& strFinalBackupPath, const QString& strBackupdate);
    void CheckandBackup(int intIndex, const QString& strFileName, const QString& strSourcePath,
                        const QString& strBackupDir, const QString& strFinalBackupDir,
                        const QString& strBackupPath, const QString& strBackupdate);
    void BackupAll() override;
    void cmdBackup_Click(int Index);
    void PaintNameColor(int intIndex, qint32 lngColor) override;

    // Restoring, deleting copies and removing entries (kept in entries/).
    void cmdRestore_Click(int Index);
    void RestoreAll() override;
    void Delete(int intIndex, const QString& strFileName, const QString& strSourcePath,
                const QString& strBackupDir, const QString& strFinalBackupDir,
                const QString& strBackupPath);
    bool DeleteBackupDir(const QString& strFinalBackupDir);
    void CheckandDelete(int intIndex, const QString& strFileNameL, const QString& strSourcePathL,
                        const QString& strBackupDirL, const QString& strFinalBackupDirL,
                        const QString& strBackupPathL);
    void DeleteAll() override;
    void cmdDelete_Click(int Index);
    void cmdRemoveOne_Click();
    void cmdRemoveAll_Click();

    // Intake by browsing (kept in entries/).
    void BrowseIntake() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The browse dialog in its source or backup-folder mode (entries/BrowseIntake).
    QString BrowseForPath(int flags, const QString& title);
    void CreateControls();
    // picListWindow and cboFileList take drops of files from the file manager.
    void InstallDropTargets();
    // The splash goes: when the window is shown, and before the second copy's box.
    void CloseSplash();
    void SetToolTips();
    void SetCaptions();
    void LayoutListPane();
    void LoadSettingsSection();
    void LoadBackupFileSection();
    void BuildRowsPhase();
    void Form_Unload();

    // Rows: the height of one, and the events of row i.
    double RowHeight() const;
    void ConnectRow(int index);
    void DestroyRow(int index);
    void RebuildListView();
    // The rows follow the backup list once the window has loaded: as many rows as entries, and
    // moved entries redrawn where they now stand.
    void FollowTheList();
    void RowsFollowCount();
    void RowsFollowMove(int from, int to);
    // True while this window is the active one.
    bool IsActiveForm() const;
    // The copy's icon into row i; `kind` is what lies at the copy path.
    void ShowCopyIcon(int intIndex, const QString& path, int kind);
    QIcon IconForCopy(const QString& path, int kind);
    void ShowStandbyIcon(int intIndex);
    // The two location labels size themselves to their captions.
    void SetLocationLabels(const QString& date, const QString& path, bool captions);

    QHash<QString, QIcon> iconCache_;  // by file type
    bool rebuildingView_ = false;

    bool loaded_ = false;
    bool unloading_ = false;
    bool unloaded_ = false;

    void ConnectCommands();
    DialogGate* dialogGate_ = nullptr;  // a child of the window
};

// The loaded main window, or null before its load and after its unload.
frmMain* MainForm();
