#pragma once

#include <QHash>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/MainWindowLink.h"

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

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void CreateControls();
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
};

// The loaded main window, or null before its load and after its unload.
frmMain* MainForm();
