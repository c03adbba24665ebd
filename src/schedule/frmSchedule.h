#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <vector>

#include "core/BackupList.h"
#include "core/MessageIds.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace tb {
class ConfigSave;
}

namespace tb::schedule {

class ScheduleWindow;

// The schedule dialog: what a scheduled run does and when, which entries it backs up, and
// the order of the backup list. It works on its own copy of the list; [Schedule] takes effect
// at the next start, the marks and the order at once when saved.
class frmSchedule : public QWidget {
    Q_OBJECT

  public:
    frmSchedule(ScheduleWindow& main, QWidget* owner);
    ~frmSchedule() override;

    // --- Controls. ---
    QListWidget* lstFileList = nullptr;
    QScrollBar* VScroll1 = nullptr;  // the mover
    QGroupBox* fraScheduleOption = nullptr;
    std::vector<QRadioButton*> optAction;  // 0 to 3
    std::vector<QPushButton*> cmdReOrder;  // 0 to 1
    QGroupBox* fraSetSchedule = nullptr;
    std::vector<QRadioButton*> optSchedule;  // 0 to 3
    QScrollBar* HscYearOnce = nullptr;
    QScrollBar* HscMonthOnce = nullptr;
    QScrollBar* HscDayOnce = nullptr;
    QScrollBar* HscWeek = nullptr;
    QScrollBar* HscMonthDay = nullptr;
    QScrollBar* HscHour = nullptr;
    QScrollBar* HscMinute = nullptr;
    QLabel* lblSetYearOnce = nullptr;
    QLabel* lblSetMonthOnce = nullptr;
    QLabel* lblSetDayOnce = nullptr;
    QLabel* lblWeekday = nullptr;
    QLabel* lblMonth = nullptr;
    QLabel* lblSetHour = nullptr;
    QLabel* lblSetMinute = nullptr;
    QLabel* lblYearOnce = nullptr;
    QLabel* lblMonthOnce = nullptr;
    QLabel* lblDayOnce = nullptr;
    QLabel* lblMonthDay = nullptr;
    QLabel* lblHour = nullptr;
    QLabel* lblMinute = nullptr;
    std::vector<QPushButton*> cmdSelection;  // 0 former settings, 1 cancel, 2 OK
    QMenu* mnuFileList = nullptr;
    QAction* mnuProperties = nullptr;
    QAction* mnuTarget = nullptr;

    // --- The dialog's copy of the backup list, in its order, with its marks. ---
    BackupList lstHiddenFileList;

    // --- Form variables. ---
    int intCurrentAction = 0;
    int intCurrentKind = 0;
    QTime dtmScheduleTime;  // midnight until a time is accepted
    int intOriginalAction = 0;
    int intMouseIndex = -1;
    int intLastIndex = 0;
    std::vector<BackupEntry> strMarkedRecords;  // the marked entries while reordering

    // --- Methods and events. ---
    void OriginalValue();
    void EnableAllButtons();
    void ValidateDayOnce();
    bool CheckScheduleTime();
    bool CheckOnce();
    bool CheckSave();
    bool CheckScheduleDate();
    void SaveSchedule();
    void cmdSelection_Click(int index);
    void optAction_Click(int index);
    void optSchedule_Click(int index);
    // Chooses an option from code, which runs its Click handling.
    void ChooseAction(int index);
    void ChooseSchedule(int index);

    void RefreshFileList();
    // [BackupFile] in the dialog's order, in a write of its own, then the records into the
    // main window's list. False when the file could not take it (the user has been told); the
    // main window's list is then left as it was.
    bool SaveFileList();
    // [BackupFile] into a save that also carries other sections.
    void SaveFileList(ConfigSave& save);
    // The dialog's records into the main window's list, at the same places.
    void CopyToMainList();
    void RefreshMainList();
    void SetBack();
    void ReOrder();
    void cmdReOrder_Click(int index);
    void lstFileList_Click();
    void lstFileList_ItemCheck(int index);
    void lstFileList_MouseMove(const QPoint& pos);
    void lstFileList_MouseUp(Qt::MouseButton button, const QPoint& pos);
    void mnuProperties_Click();
    void mnuTarget_Click();
    void VScroll1_Change();
    // True while the order mode is chosen.
    bool OrderMode() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void SetTexts();
    void PlaceMover();
    void ConnectEvents();
    void BarChanged(QScrollBar* bar);
    // The once-only moment of the three date bars at a time of day.
    QDateTime OnceMoment(const QTime& time) const;
    void Refuse(tb::MessageId text, int icon, QWidget* focus);
    // The selected row of lstFileList, -1 for none; the hidden list's selection.
    int Selected() const;
    void Select(int index);
    // The dialog's copy becomes the main window's list.
    void CopyMainList();
    // Sets or clears entry i's schedule mark.
    void Mark(int index, bool marked);

    ScheduleWindow& main_;
};

}  // namespace tb::schedule
