#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The attribute and extension tool: one operation (clear or set read-only, set the four
// attributes, change the extension) applied in place to files and folders of local fixed disks
// that are dropped on it or chosen in the browse dialog. The window knows nothing of the main
// window: whoever opens it stops the schedule timer and hides and shows the main window.
class frmModify : public QWidget {
    Q_OBJECT

  public:
    frmModify();
    ~frmModify() override;

    // A new window, for the dialog gate (the owner is not its parent: the owner hides while the
    // tool is open).
    static QWidget* Create(QWidget* owner);

    // --- Controls ---
    QLabel* picDropArea = nullptr;
    std::vector<QCheckBox*> chkPropertities;  // read-only, archive, hidden, system
    QLabel* imgType = nullptr;
    std::vector<QRadioButton*> optOperation;  // a ModifyOperation each
    QPushButton* cmdBrowse = nullptr;
    std::vector<QPushButton*> cmdExit;  // 0 on the main panel, 1 on the result panel
    std::vector<QGroupBox*> fraOperation;
    QLabel* lblReadOnly = nullptr;
    QLineEdit* txtReadOnlyType = nullptr;
    std::vector<QRadioButton*> optFileFolder;  // a ModifyScope each
    QCheckBox* chkAllType = nullptr;
    QLabel* lblNowType = nullptr;
    QLineEdit* txtNowType = nullptr;
    QLabel* lblNewType = nullptr;
    QLineEdit* txtNewType = nullptr;
    QFrame* fraMessage = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* cmdOk = nullptr;

    // --- Form-level state ---
    qint16 mintOperation = 0;
    qint16 mintFileFolder = 0;
    qint16 mintErrorPos = 0;  // what a failed check of a box selects
    QString mstrDoneMessage;
    qint32 mlngTotalMatched = 0;
    qint32 mlngTotalChanged = 0;
    qint32 mlngTotalSubDirs = 0;
    qint32 mlngTotalDirsChanged = 0;

    // --- Runs ---
    // One run over dropped items: drive paths in the order of the drop (an empty text for an
    // item under no drive); nothing when the drop held no file list.
    void DropOperation(const std::optional<QStringList>& data);
    void ResetTotalDropped();

    // The values of one run for an operation, from the boxes.
    void GetTypeAttr(int MintOperation, QString& strTypeFm, QString& strTypeTo,
                     qint16& intNewAttrSet, qint16& intAttrNew);
    // Walks a folder with the current operation and scope and answers the folder part of the
    // result, built from the totals. A failed walk raises its run-time error and adds nothing
    // to the totals.
    QString SearchAndSet(const QString& strPath, const QString& strTypeFm,
                         const QString& strTypeTo);
    // Gives one file the new extension when it has the one to change from (".*": any). True
    // when it got its new name.
    static bool CheckAndRename(const QString& strPath, const QString& strTypeFm,
                               const QString& strTypeTo);
    // The path with the extension of strTypeTo in place of its own.
    static QString NewTypePath(const QString& strSourcePath, const QString& strTypeTo);

    // --- Checks of the extension boxes (each refusal is a message box) ---
    bool ValidTypeFm(const QString& strType);
    bool ValidTypeTo(const QString& strType);
    // The form a run works with: a leading "." and no blanks at the ends; "" gives ".".
    static QString ValidAllType(const QString& strType);
    // The key filter of the three boxes; Esc resets the box that has the focus.
    bool ValidChar(int intKeyAscii);

    // --- Event handlers ---
    void Form_Load();
    void Form_Unload();
    void optOperation_Click(int Index);
    void optFileFolder_Click(int Index);
    void chkAllType_Click();
    void chkPropertities_Click(int Index);
    void cmdBrowse_Click();
    void cmdExit_Click(int Index);
    void cmdOk_Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    QString BrowseLocalPath(int flags, const QString& title);
    // The step of a single file; true when it was changed.
    bool ChangeOneFile(const QString& path, const QString& strTypeFm, const QString& strTypeTo,
                       qint16 intNewAttrSet, qint16 intAttrNew);
    bool CheckType(const QString& strType, bool to);
    void ShowResult(const QString& text);
    // The end of every run that reports: the sound, then the result panel.
    void ShowResultAndDing(const QString& text);
    // The key filter and the check on leaving, of one of the three boxes.
    bool TypeBoxKey(QLineEdit* box, QEvent* event);
    void TypeBoxLeft(QLineEdit* box);
    bool IsDropTarget(QObject* watched) const;

    bool refocusing_ = false;  // a failed check puts the focus back: no check of what it leaves
};
