#pragma once

#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "backupdirs/KeyinPath.h"
#include "core/MainWindowLink.h"
#include "schedule/ScheduleRunner.h"
#include "schedule/ScheduleWindow.h"

class DialogGate;
class QAction;
class QCheckBox;
namespace tb {
class ConfigSave;
}
class QCloseEvent;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class QToolBar;

// The program's one main window: the backup list, its panes and the toolbar.
class frmMain : public QWidget, public MainWindowLink, public tb::schedule::ScheduleWindow {
    Q_OBJECT

  public:
    frmMain();
    ~frmMain() override;

    QWidget* Window() override { return this; }
    void SetPointer(int pointer) override;

    // --- Controls, as the window lays them out. ---
    QToolBar* Toolbar1 = nullptr;
    std::vector<QAction*> Toolbar1Buttons;  // index 1 to 10; 0 unused
    QWidget* Picture1 = nullptr;
    QPushButton* cmdMinimize = nullptr;

    QComboBox* cboFileList = nullptr;
    QPushButton* cmdTargetSource = nullptr;
    QPushButton* cmdProperties = nullptr;
    QPushButton* cmdRemoveOne = nullptr;
    QPushButton* cmdRemoveAll = nullptr;

    QFrame* picContainer = nullptr;
    QWidget* picContainerInner = nullptr;  // the container's inside, below its border
    QScrollBar* VScroll1 = nullptr;
    QWidget* picListWindow = nullptr;
    std::vector<QLabel*> picIcon;
    std::vector<QLabel*> lblBackupName;
    std::vector<QLineEdit*> txtBackupName;
    std::vector<QPushButton*> cmdBackup;
    std::vector<QPushButton*> cmdRestore;
    std::vector<QPushButton*> cmdDelete;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QTimer* Timer1 = nullptr;

    QLabel* imgDisplay = nullptr;
    QLabel* imgSchedule = nullptr;
    QLabel* imgOnce = nullptr;
    QLabel* imgSaveDone = nullptr;
    QLabel* imgNoSchedule = nullptr;
    QLabel* lblSchedule = nullptr;

    QGroupBox* fraProperties = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblCreateDate = nullptr;
    QLabel* lblModifiedDate = nullptr;

    QGroupBox* fraSettings = nullptr;
    QCheckBox* chkAutoStart = nullptr;
    QCheckBox* chkImmediateSave = nullptr;
    QCheckBox* chkSound = nullptr;
    std::vector<QRadioButton*> optRecycle;

    QGroupBox* fraBackupDir = nullptr;
    QLabel* lblBackupDirPath = nullptr;
    QLineEdit* txtBackupDirPath = nullptr;
    QCheckBox* chkTargetDir = nullptr;
    std::vector<QPushButton*> cmdKeyinPath;

    QGroupBox* fraLocation = nullptr;
    QLabel* lblBackupDir = nullptr;
    QComboBox* cboBackupDirList = nullptr;
    QPushButton* cmdBackupDir = nullptr;
    QPushButton* cmdKeyinBackupDir = nullptr;
    QPushButton* cmdTargetBackup = nullptr;
    QLabel* lblBackupDate = nullptr;
    QLabel* lblBackupLoc = nullptr;
    QLabel* lblBackupTime = nullptr;
    QLabel* lblBackupPath = nullptr;
    QPushButton* cmdDeleteBackupdir = nullptr;
    std::vector<QRadioButton*> optDeleteDir;

    QMenu* mnuSelection = nullptr;
    QAction* mnuMaxWindow = nullptr;
    QAction* mnuBackupAll = nullptr;
    QAction* mnuSchedule = nullptr;
    QAction* mnuColor = nullptr;
    QAction* mnuModification = nullptr;
    QAction* mnuHelp = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuExit = nullptr;

    int RecycleChoice = 0;
    int DeleteDirChoice = 0;

    // The seams the subsystems work through (frmMain_Seams.cpp).
    SettingsValues Settings() override;
    QString CurrentBackupDir() override;
    QComboBox* BackupDirList() override { return cboBackupDirList; }
    void FocusBackupDirButton() override;
    void ScrollList(bool bottom) override;
    std::optional<QString> RowName(int i) override;
    bool SetRowName(int i, const QString& name) override;
    void FocusRow(int i, RowControl control) override;
    void PaintListBack(qint32 lngBackColor, bool rowZero) override;
    void PaintRowColors(int i) override;
    void SelectSource(int i) override;
    int SourceCount() override;
    QString SourceAt(int i) override;
    void InsertSource(int i, const QString& source) override;
    void RemoveSource(int i) override;
    void ClearSources() override;
    void FocusSources() override;

    // The Load event: false when another copy runs (the program then ends without showing
    // anything and without writing the settings file).
    bool Form_Load();
    bool Loaded() const { return loaded_; }
    bool Unloaded() const { return unloaded_; }
    // Called once the unload has finished; the program quits there.
    std::function<void()> onUnloaded;

    // Each saves at once; the unload adds both to one save of the file.
    void SaveBackupData() override;
    void SaveSettings();
    void SaveBackupData(tb::ConfigSave& save);
    void SaveSettings(tb::ConfigSave& save);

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
    int RowCount() const override { return int(cmdBackup.size()); }
    void RefreshAllList() override;
    void RefreshControls() override;
    void LoadControls(int intIndex);
    void UnloadControls(int intI);
    void ShowBasicControls();
    void MoveScrollBar(int intIndex) override;
    void VScroll1_Change();

    // Row state and display (frmMain_Rows.cpp).
    void SetBackup(int intIndex) override;
    void GetIcon(int intIndex, const QString& strBackupPathL);
    void DisplayIcon(const QIcon& icon, int size, int intIndex);
    QString CompressPath(const QString& strFullPath, const QString& strBackupDir);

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

    // Renaming an entry in its row (frmMain_Rename.cpp). InvalidCharactor: true when the name
    // is refused, after its message. While a refused name waits for correction the user cannot
    // close the window and the toolbar is disabled; the next valid name ends that.
    bool InvalidCharactor(const QString& strFileName);
    void DisableClose();
    void EnableClose();
    bool CloseLocked() const { return closeLocked_; }
    void txtBackupName_KeyPress(int index, int keyAscii);
    void txtBackupName_LostFocus(int index);

    // The backup-folder list (kept in backupdirs/).
    void AddBackupDirToList(const QString& strBackupDir);
    bool BackupDirExists(const QString& strKeyinPath);
    void cboBackupDirList_Click();
    void cmdBackupDir_Click();
    // Typing, creating and removing backup folders (kept in backupdirs/).
    void cmdKeyinBackupDir_Click();
    void cmdKeyinPath_Click(int Index);
    void TextBoxFocus();
    QString ValidKeyinPath(const QString& strKeyinPath);
    void CreateBackupDir(const QString& strKeyinPath);
    bool MakeBackupDir(const QString& strBackupDir);
    bool WindowsDir(const QString& strFolder);
    void cmdDeleteBackupdir_Click();
    bool SpecialFolder(const QString& strFolder);
    void DeleteInsideSpecialFolder(const QString& strBackupDir);
    tb::KeyinPane KeyinControls();

    // Colours (kept in colours/).
    void ReadBackColor();
    void ReadOtherColor();
    void SetBackColor(qint32 lngBackColor);
    void RefreshColors();

    // Checks on sources, copies and backup folders (kept in entries/).
    bool CheckBackupDir(const QString& strFolder);
    bool CheckSoruceDeviceB(const QString& strSourcePath);
    bool CheckBackupDevieceR(const QString& strBackupPath);
    bool CheckSourceDeviceR(const QString& strSourcePath);

    // Intake by drag and drop (frmMain_Drop.cpp; the checks are kept in entries/). `files`:
    // the dropped items as drive paths, nothing when the data held no file list.
    void DropOperation(const std::optional<QStringList>& files);
    void GetDropFiles(const QString& strFileDropped);
    QString GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir);

    // Backing up entries (kept in entries/).
    // The commands of the toolbar and the tray menu are virtual so that a test can watch them.
    virtual void BackupAll();
    void CheckandBackup(int intIndex, const QString& strFileName,
                        const tb::EntryPath& strSourcePath, const tb::EntryPath& strBackupDir,
                        const tb::EntryPath& strFinalBackupDir, const tb::EntryPath& strBackupPath,
                        const QString& strBackupdate) override;
    void cmdBackup_Click(int Index);
    void PaintNameColor(int intIndex, qint32 lngColor) override;

    // Restoring, deleting copies and removing entries (kept in entries/).
    void cmdRestore_Click(int Index);
    virtual void RestoreAll();
    void Delete(int intIndex, const QString& strFileName, const QString& strSourcePath,
                const QString& strBackupDir, const QString& strFinalBackupDir,
                const QString& strBackupPath);
    virtual void DeleteAll();
    void cmdDelete_Click(int Index);
    void cmdRemoveOne_Click();
    void cmdRemoveAll_Click();

    // Intake by browsing (kept in entries/).
    virtual void BrowseIntake();

    // The scheduled backups (kept in schedule/; frmMain_Schedule.cpp).
    tb::schedule::ScheduleRunner& Schedule() { return schedule_; }
    void SetScheduleTimer(bool enabled) override;
    bool ScheduleTimerEnabled() override;
    void ShowScheduleCaption(const QString& caption) override;
    void ShowScheduleTip(const QString& tip) override;
    void ShowSchedulePicture(tb::schedule::SchedulePicture picture, const QString& tip) override;
    bool SoundOn() override;
    void ShowTrayBusy(bool busy) override;
    tb::BackupList& EntryList() override { return lstHiddenList; }
    void SelectFirstEntry() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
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
    void SizeLocationLabels();
    // While rows are drawn one after another, the location labels take each row's captions but
    // size themselves once, when the outermost batch ends: only the last captions are seen.
    class LocationBatch {
      public:
        explicit LocationBatch(frmMain& form);
        ~LocationBatch();
        LocationBatch(const LocationBatch&) = delete;
        LocationBatch& operator=(const LocationBatch&) = delete;

      private:
        frmMain& form_;
    };
    int locationBatches_ = 0;
    bool locationSizePending_ = false;

    QHash<QString, QIcon> iconCache_;  // by file type
    bool rebuildingView_ = false;
    // Counts of the properties pane: a count lets events in, so a later one may start and
    // finish meanwhile; only the latest is shown.
    int propertiesRun_ = 0;

    bool loaded_ = false;
    bool closeLocked_ = false;  // a refused name waits for correction
    bool unloading_ = false;
    bool unloaded_ = false;

    void ConnectCommands();
    DialogGate* dialogGate_ = nullptr;  // a child of the window
    tb::schedule::ScheduleRunner schedule_{*this};
};

// The loaded main window, or null before its load and after its unload.
frmMain* MainForm();
