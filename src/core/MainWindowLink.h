#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "core/BackupList.h"

class QAction;
class QCheckBox;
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
class QWidget;

// What the subsystems see of the main window: its controls, its form-level fields and the
// methods they call on it. frmMain is the one implementation.
class MainWindowLink {
  public:
    virtual ~MainWindowLink() = default;

    // The window itself (owner of message boxes and dialogs, the mouse pointer).
    virtual QWidget* Window() = 0;
    // [BackupFile] and [BackupDir] rewritten whole from the lists.
    virtual void SaveBackupData() = 0;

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

    // --- Form-level fields. ---
    // The backup list; its current row is the selected entry.
    tb::BackupList lstHiddenList;
    int RecycleChoice = 0;
    int DeleteDirChoice = 0;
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

    // Every method below is frmMain's; the empty bodies only let a test stand-in leave out
    // what it does not need.
    // --- The list rows and scrolling. ---
    // Rebuilds cboFileList from lstHiddenList and empties the properties pane.
    virtual void RefreshAllList() {}
    // Makes the rows match the records, sizes the canvas and sets the scroll bar.
    virtual void RefreshControls() {}
    virtual void LoadControls(int /*intIndex*/) {}
    virtual void UnloadControls(int /*intI*/) {}
    virtual void ShowBasicControls() {}
    // Focuses the row's Backup button and scrolls the row into view.
    virtual void MoveScrollBar(int /*intIndex*/) {}

    // --- Row state and display. ---
    // Redraws one row from its record and the disk; -1 does nothing.
    virtual void SetBackup(int /*intIndex*/) {}
    virtual void GetIcon(int /*intIndex*/, const QString& /*strBackupPathL*/) {}
    virtual QString CompressPath(const QString& strFullPath, const QString& /*strBackupDir*/) {
        return strFullPath;
    }

    // --- Selection and the properties pane. ---
    virtual void SetIndex(int /*intIndex*/) {}
    virtual void EmptyProperties() {}
    virtual void FillProperties(const QString& /*path*/) {}

    // --- The backup-folder list. ---
    virtual void AddBackupDirToList(const QString& /*strBackupDir*/) {}
    virtual bool BackupDirExists(const QString& /*strKeyinPath*/) { return false; }

    // --- Colours. ---
    virtual void ReadBackColor() {}
    virtual void ReadOtherColor() {}
    virtual void SetBackColor(qint32 /*lngBackColor*/) {}
    virtual void RefreshColors() {}

    // --- Operations on entries (the entries subsystem implements them). ---
    // Backs up every entry (toolbar, tray menu).
    virtual void BackupAll() {}
    // Restores every entry; deletes every copy (toolbar).
    virtual void RestoreAll() {}
    virtual void DeleteAll() {}
    // Takes a source in through the browse dialog (toolbar button 1).
    virtual void BrowseIntake() {}
    // Paints the name label of row intIndex in a colour value (an entry's state colour).
    virtual void PaintNameColor(int /*intIndex*/, qint32 /*lngColor*/) {}
};

// The loaded main window, or null before its load and after its unload.
MainWindowLink* MainLink();
void SetMainLink(MainWindowLink* link);
