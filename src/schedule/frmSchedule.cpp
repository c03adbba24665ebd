/*
 * Runs the schedule dialog. It builds its controls in twips and loads the schedule globals and a
 * private copy of the main window's entries (lstHiddenFileList) into them. The four action radios
 * mean no backup, every entry, ticked entries and order mode. In order mode the mover bar VScroll1
 * swaps the selected row with the row its value names, and the entries' marks wait in
 * strMarkedRecords until ReOrder puts them back. The OK button checks the bars, then asks Yes, No
 * or Cancel. On Yes, SaveSchedule writes [Schedule] and [BackupFile] through one ConfigSave and
 * copies the entries back to the main window only when that commit succeeds. Most handlers assume
 * row i of lstFileList is entry i of lstHiddenFileList.
 */
#include "schedule/frmSchedule.h"
#include "schedule/ScheduleState.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "backupdirs/FileManager.h"
#include "core/ConfigSave.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform_ui/ControlTable.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduleWindow.h"

namespace tb::schedule {

using platform::Control;
using platform::ControlElement;
using platform::Make;
using platform::PlaceControls;
using platform::SetTwipsGeometry;

namespace {

QString Res(MessageId id) {
    return LoadResString(id);
}

// The weekday bar's label: 1 is Sunday.
QString WeekdayName(int weekday) {
    // Index 0 is Sunday, matching the 1 = Sunday numbering of WeekdayOf and ScheduleWeekday.
    static constexpr MessageId kWeekdays[7] = {MsgSunday,   MsgMonday, MsgTuesday, MsgWednesday,
                                               MsgThursday, MsgFriday, MsgSaturday};
    // Out of range throws the missing-resource error instead of reading past the table.
    if (weekday < 1 || weekday > 7) {
        throw platform::RuntimeError(platform::errResourceNotFound);
    }
    return Res(kWeekdays[weekday - 1]);
}

// Keeps an in-range value and gives the fallback otherwise. For example, an invalid QTime reports
// hour -1 and minute -1, so an unset time shows as 0 hours and 1 minute.
int Held(int value, int low, int high, int otherwise) {
    return value < low || value > high ? otherwise : value;
}

// Commits the save. True when the file took it, or when this run writes nothing anyway (the
// user chose so at start): what was saved then takes effect in memory.
bool Saved(ConfigSave& save) {
    // Commit runs first in every case, because of the order of the ||.
    return save.Commit() || ConfigWritesRefused;
}

}  // namespace

// The steps run in this order because each needs the one before. Controls must exist before they
// are connected. OriginalValue relies on the connected handlers to update the labels and buttons.
// PlaceMover needs the entry count that OriginalValue loads.
frmSchedule::frmSchedule(ScheduleWindow& main, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      main_(main) {
    setObjectName(QStringLiteral("frmSchedule"));
    // Midnight until CheckScheduleTime stores the checked time; SaveSchedule writes whatever this
    // holds.
    dtmScheduleTime = QTime(0, 0);
    CreateControls();
    ConnectEvents();

    // The Load event.
    Quiet([&] {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // Centres the dialog on the available area. For example, a 510-pixel-wide dialog on a
            // 1920-pixel screen at x = 0 lands at x = 705.
            move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
        }
    });
    SetTexts();
    OriginalValue();
    PlaceMover();
}

frmSchedule::~frmSchedule() = default;

void frmSchedule::CreateControls() {
    // At 15 twips a pixel this is 510 by 300 pixels, and setFixedSize freezes that rounded size.
    SetTwipsGeometry(this, 0, 0, 7650, 4500);
    setFixedSize(size());

    // The controls in tab order, placed in twips; each bar has its value label on its right and
    // its unit after that. The mover, made after the list, lies over it.
    QWidget* const form = this;
    PlaceControls({
        Control(lstFileList, form, "lstFileList", 96, 120, 4032, 4050),
        Control(VScroll1, form, "VScroll1", 3823, 150, 275, 555),
        Control(fraScheduleOption, form, "fraScheduleOption", 4260, 60, 3270, 1260),
        ControlElement(optAction, fraScheduleOption, "optAction", 120, 240, 1500, 255),
        ControlElement(optAction, fraScheduleOption, "optAction", 1680, 240, 1500, 255),
        ControlElement(optAction, fraScheduleOption, "optAction", 120, 540, 1500, 255),
        ControlElement(optAction, fraScheduleOption, "optAction", 1680, 540, 1500, 255),
        ControlElement(cmdReOrder, fraScheduleOption, "cmdReOrder", 120, 870, 1050, 300),
        ControlElement(cmdReOrder, fraScheduleOption, "cmdReOrder", 1680, 870, 1050, 300),
        Control(fraSetSchedule, form, "fraSetSchedule", 4260, 1380, 3270, 2460),
        ControlElement(optSchedule, fraSetSchedule, "optSchedule", 120, 240, 1500, 255),
        ControlElement(optSchedule, fraSetSchedule, "optSchedule", 1680, 240, 1500, 255),
        ControlElement(optSchedule, fraSetSchedule, "optSchedule", 120, 510, 1500, 255),
        ControlElement(optSchedule, fraSetSchedule, "optSchedule", 1680, 510, 1500, 255),
        Control(HscYearOnce, fraSetSchedule, "HscYearOnce", 120, 840, 1800, 240),
        Control(lblSetYearOnce, fraSetSchedule, "lblSetYearOnce", 1980, 840, 600, 240),
        Control(lblYearOnce, fraSetSchedule, "lblYearOnce", 2580, 840, 300, 240),
        Control(HscMonthOnce, fraSetSchedule, "HscMonthOnce", 120, 1110, 1800, 240),
        Control(lblSetMonthOnce, fraSetSchedule, "lblSetMonthOnce", 1980, 1110, 600, 240),
        Control(lblMonthOnce, fraSetSchedule, "lblMonthOnce", 2580, 1110, 300, 240),
        Control(HscDayOnce, fraSetSchedule, "HscDayOnce", 120, 1380, 1800, 240),
        Control(lblSetDayOnce, fraSetSchedule, "lblSetDayOnce", 1980, 1380, 600, 240),
        Control(lblDayOnce, fraSetSchedule, "lblDayOnce", 2580, 1380, 300, 240),
        Control(HscWeek, fraSetSchedule, "HscWeek", 120, 1650, 1800, 240),
        Control(lblWeekday, fraSetSchedule, "lblWeekday", 1980, 1650, 1200, 240),
        Control(HscMonthDay, fraSetSchedule, "HscMonthDay", 120, 1920, 1800, 240),
        Control(lblMonth, fraSetSchedule, "lblMonth", 1980, 1920, 600, 240),
        Control(lblMonthDay, fraSetSchedule, "lblMonthDay", 2580, 1920, 300, 240),
        Control(HscHour, fraSetSchedule, "HscHour", 120, 2190, 750, 240),
        Control(lblSetHour, fraSetSchedule, "lblSetHour", 930, 2190, 600, 240),
        Control(lblHour, fraSetSchedule, "lblHour", 1530, 2190, 300, 240),
        Control(HscMinute, fraSetSchedule, "HscMinute", 1740, 2190, 750, 240),
        Control(lblSetMinute, fraSetSchedule, "lblSetMinute", 2550, 2190, 600, 240),
        Control(lblMinute, fraSetSchedule, "lblMinute", 3150, 2190, 300, 240),
        ControlElement(cmdSelection, form, "cmdSelection", 4260, 3960, 1050, 375),
        ControlElement(cmdSelection, form, "cmdSelection", 5370, 3960, 1050, 375),
        ControlElement(cmdSelection, form, "cmdSelection", 6480, 3960, 1050, 375),
    });

    // Mouse tracking on the viewport is what lets eventFilter receive moves without a button held,
    // for the row tooltips.
    lstFileList->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFileList->setMouseTracking(true);
    lstFileList->viewport()->setMouseTracking(true);
    lstFileList->viewport()->installEventFilter(this);
    // The mover has no range until PlaceMover sets its maximum to the last entry's index.
    VScroll1->setRange(0, 0);
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(1);
    // Stays disabled until optAction_Click chooses action 1 or 2.
    fraSetSchedule->setEnabled(false);
    // The bars: horizontal, small change 1, their ranges and large changes.
    const struct {
        QScrollBar* bar;
        int low, high, large;
    } bars[] = {{HscYearOnce, 2000, 2001, 2}, {HscMonthOnce, 1, 12, 3}, {HscDayOnce, 1, 31, 5},
                {HscWeek, 1, 7, 2},           {HscMonthDay, 1, 31, 5},  {HscHour, 0, 23, 3},
                {HscMinute, 0, 59, 5}};
    for (const auto& b : bars) {
        b.bar->setOrientation(Qt::Horizontal);
        b.bar->setRange(b.low, b.high);
        b.bar->setSingleStep(1);
        b.bar->setPageStep(b.large);
    }

    // The context menu that lstFileList_MouseUp opens on a right click over a row.
    mnuFileList = Make<QMenu>(this, QStringLiteral("mnuFileList"));
    mnuProperties = mnuFileList->addAction(QString());
    mnuProperties->setObjectName(QStringLiteral("mnuProperties"));
    mnuTarget = mnuFileList->addAction(QString());
    mnuTarget->setObjectName(QStringLiteral("mnuTarget"));
}

void frmSchedule::SetTexts() {
    auto text = [](auto* w, const QString& t) { Quiet([&] { w->setText(t); }); };
    auto tip = [](QWidget* w, MessageId id) { Quiet([&] { w->setToolTip(Res(id)); }); };
    Quiet([&] { setWindowTitle(Res(MsgScheduleSettings)); });
    const MessageId actions[4][2] = {{MsgMakeNoBackup, MsgNoBackupNoDateTime},
                                     {MsgScheduleBackupAll, MsgBackupEveryListedFile},
                                     {MsgBackupChosen, MsgBackupChosenListedFiles},
                                     {MsgOrder, MsgSetListOrder}};
    for (int i = 0; i < 4; ++i) {
        Quiet([&] { optAction[i]->setText(Res(actions[i][0])); });
        tip(optAction[i], actions[i][1]);
    }
    Quiet([&] { cmdReOrder[0]->setText(Res(MsgOkButton)); });
    tip(cmdReOrder[0], MsgUseNewOrder);
    Quiet([&] { cmdReOrder[1]->setText(Res(MsgCancelButton)); });
    tip(cmdReOrder[1], MsgDropNewOrder);
    const MessageId kinds[4] = {MsgBackupOnlyOnce, MsgDaily, MsgWeekly, MsgMonthly};
    for (int i = 0; i < 4; ++i) {
        Quiet([&] { optSchedule[i]->setText(Res(kinds[i])); });
    }
    tip(optSchedule[3], MsgMonthEndIs31);
    tip(lblMonth, MsgMonthEndIs31);
    Quiet([&] { text(lblYearOnce, Res(MsgYear)); });
    Quiet([&] { text(lblMonthOnce, Res(MsgMonth)); });
    Quiet([&] { text(lblDayOnce, Res(MsgDay)); });
    Quiet([&] { text(lblMonthDay, Res(MsgDay)); });
    Quiet([&] { text(lblHour, Res(MsgHour)); });
    Quiet([&] { text(lblMinute, Res(MsgMinute)); });
    const struct {
        MessageId caption;
        const char* key;
        MessageId tip;
    } buttons[3] = {{MsgFormerSettings, " &S", MsgBackToOpeningSettings},
                    {MsgCancel, " &C", MsgLeaveUnchanged},
                    {MsgOk, " &O", MsgSaveSettingsAndLeave}};
    for (int i = 0; i < 3; ++i) {
        Quiet([&] { cmdSelection[i]->setText(Res(buttons[i].caption) + buttons[i].key); });
        tip(cmdSelection[i], buttons[i].tip);
    }
    Quiet([&] { mnuProperties->setText(Res(MsgProperties) + QStringLiteral("(&P)")); });
    Quiet([&] { mnuTarget->setText(Res(MsgTarget) + QStringLiteral("(&T)")); });
}

void frmSchedule::PlaceMover() {
    Quiet([&] {
        const double listLeft = platform::TwipsLeft(lstFileList);
        const double listTop = platform::TwipsTop(lstFileList);
        const double width = platform::TwipsWidth(VScroll1);
        // Aligns the mover's right edge inside the list. For example, list left 96 and width 4032
        // with mover width 275 gives 96 + 4032 - 275 - 30 = 3823, the left it was created with.
        const double left =
            listLeft + platform::TwipsWidth(lstFileList) - width - 0.1090909 * width;
        // Below the list's own scroll arrow once the list needs one.
        const double top = lstHiddenFileList.count() > 20 ? listTop * 3.5 : listTop * 150 / 120;
        SetTwipsGeometry(VScroll1, left, top, width, platform::TwipsHeight(VScroll1));
        // One step per entry, so each value names an entry index; with no entries the maximum is
        // 0.
        VScroll1->setMaximum(std::max(0, lstHiddenFileList.count() - 1));
    });
}

void frmSchedule::ConnectEvents() {
    for (int i = 0; i < 4; ++i) {
        connect(optAction[i], &QRadioButton::clicked, this, [this, i] { optAction_Click(i); });
        connect(optSchedule[i], &QRadioButton::clicked, this, [this, i] { optSchedule_Click(i); });
    }
    for (int i = 0; i < 2; ++i) {
        connect(cmdReOrder[i], &QPushButton::clicked, this, [this, i] { cmdReOrder_Click(i); });
    }
    for (int i = 0; i < 3; ++i) {
        connect(cmdSelection[i], &QPushButton::clicked, this, [this, i] { cmdSelection_Click(i); });
    }
    for (QScrollBar* bar :
         {HscYearOnce, HscMonthOnce, HscDayOnce, HscWeek, HscMonthDay, HscHour, HscMinute}) {
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] { BarChanged(bar); });
    }
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    // currentRowChanged also fires on rows set in code, so every Select call runs
    // lstFileList_Click as well.
    connect(lstFileList, &QListWidget::currentRowChanged, this, [this] { lstFileList_Click(); });
    // itemChanged also fires for setCheckState and setText made in code, so ticks set by
    // RefreshFileList and optAction_Click and text swapped by VScroll1_Change all pass through
    // lstFileList_ItemCheck.
    connect(lstFileList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { lstFileList_ItemCheck(lstFileList->row(item)); });
    connect(mnuProperties, &QAction::triggered, this, [this] { mnuProperties_Click(); });
    connect(mnuTarget, &QAction::triggered, this, [this] { mnuTarget_Click(); });
}

bool frmSchedule::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstFileList->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            lstFileList_MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            lstFileList_MouseUp(m->button(), m->position().toPoint());
        }
    }
    // The filter only watches; every event still goes on to the list.
    return QWidget::eventFilter(watched, event);
}

// --- The schedule side ---

void frmSchedule::OriginalValue() {
    // 1. The dialog's copy of the list, the marked entries ticked, none selected.
    Quiet([&] { CopyMainList(); });
    // Rebuilds the rows from the copy just taken and ticks those whose entries are marked.
    Quiet([&] { RefreshFileList(); });
    Quiet([&] { Select(-1); });
    // 2. The action.
    Quiet([&] {
        // Action 3, order mode, is accepted here, but intOriginalAction maps it to 0. "Former
        // settings" and ReOrder therefore never return to order mode.
        if (ScheduleAction < 0 || ScheduleAction > 3) {
            ScheduleAction = 0;
        }
        ChooseAction(ScheduleAction);
        intCurrentAction = ScheduleAction;
        intOriginalAction = ScheduleAction > 2 ? 0 : ScheduleAction;
    });
    // 3 and 4. The once-only date.
    const QDate today = platform::Now().date();
    Quiet([&] {
        // The year is held to this year or the next. An invalid once-only date reports year 0 and
        // so becomes this year.
        int y = ScheduleOnceDate.date().year();
        const int n = today.year() + 1;
        if (y < today.year()) {
            y = today.year();
        } else if (y > n) {
            y = n;
        }
        // The range starts at the chosen year, so the bar cannot go back past it.
        HscYearOnce->setRange(y, n);
        HscYearOnce->setValue(y);
        lblSetYearOnce->setText(QString::number(y));
    });
    Quiet([&] {
        HscMonthOnce->setValue(Held(ScheduleOnceDate.date().month(), 1, 12, 1));
        HscDayOnce->setValue(Held(ScheduleOnceDate.date().day(), 1, 31, 1));
        // Caps the day to the chosen month. For example, month 4 with day 31 becomes 30.
        ValidateDayOnce();
    });
    // 5. The kind.
    Quiet([&] {
        if (ScheduleKind < 0 || ScheduleKind > 3) {
            ScheduleKind = 0;
        }
        ChooseSchedule(ScheduleKind);
        intCurrentKind = ScheduleKind;
    });
    // 6. Day of the month and weekday.
    Quiet([&] {
        // The clamp is also written back to the global.
        ScheduleMonthDay = qint16(std::clamp<int>(ScheduleMonthDay, 1, 31));
        HscMonthDay->setValue(ScheduleMonthDay);
    });
    Quiet([&] {
        // Placed before setValue: when the weekday is already the bar's value no change signal
        // comes, and the later loop sets the right name.
        lblWeekday->setText(Res(MsgSunday));
        ScheduleWeekday = qint16(std::clamp<int>(ScheduleWeekday, 1, 7));
        HscWeek->setValue(ScheduleWeekday);
    });
    // 7. The time of day.
    Quiet([&] {
        HscHour->setValue(Held(ScheduleTimeOfDay.hour(), 0, 23, 0));
        HscMinute->setValue(Held(ScheduleTimeOfDay.minute(), 0, 59, 1));
    });
    // Every bar's label shows its value, also where the value did not change.
    for (QScrollBar* bar :
         {HscYearOnce, HscMonthOnce, HscDayOnce, HscWeek, HscMonthDay, HscHour, HscMinute}) {
        Quiet([&] {
            QLabel* const labels[] = {lblSetYearOnce, lblSetMonthOnce, lblSetDayOnce, lblWeekday,
                                      lblMonth,       lblSetHour,      lblSetMinute};
            const QScrollBar* const bars[] = {HscYearOnce, HscMonthOnce, HscDayOnce, HscWeek,
                                              HscMonthDay, HscHour,      HscMinute};
            for (int i = 0; i < 7; ++i) {
                // labels and bars are parallel arrays, so a bar's label is found by its index.
                if (bars[i] == bar) {
                    labels[i]->setText(bar == HscWeek ? WeekdayName(bar->value())
                                                      : QString::number(bar->value()));
                }
            }
        });
    }
    // 8. Nothing to schedule.
    Quiet([&] {
        // With no entries the dialog falls back to no backup and locks both frames, leaving only
        // the three bottom buttons.
        if (lstHiddenFileList.isEmpty()) {
            ChooseAction(0);
            fraScheduleOption->setEnabled(false);
            fraSetSchedule->setEnabled(false);
        }
    });
    // 9. Nothing changed yet.
    Quiet([&] {
        // This runs last because the bar setValue calls above went through BarChanged, which
        // enabled every bottom button, OK included.
        VScroll1->setEnabled(false);
        cmdReOrder[0]->setEnabled(false);
        cmdReOrder[1]->setEnabled(false);
        cmdSelection[2]->setEnabled(false);
    });
}

void frmSchedule::EnableAllButtons() {
    // The order commands and the frames are left as they are; only the three bottom buttons are
    // enabled.
    for (QPushButton* b : cmdSelection) {
        b->setEnabled(true);
    }
}

void frmSchedule::BarChanged(QScrollBar* bar) {
    Quiet([&] { EnableAllButtons(); });
    Quiet([&] {
        // Each branch updates one label. A change of month or day also recaps the day, and that
        // setValue comes back through BarChanged for the day bar.
        if (bar == HscYearOnce) {
            lblSetYearOnce->setText(QString::number(bar->value()));
        } else if (bar == HscMonthOnce) {
            lblSetMonthOnce->setText(QString::number(bar->value()));
            ValidateDayOnce();
        } else if (bar == HscDayOnce) {
            lblSetDayOnce->setText(QString::number(bar->value()));
            ValidateDayOnce();
        } else if (bar == HscWeek) {
            lblWeekday->setText(WeekdayName(bar->value()));
        } else if (bar == HscMonthDay) {
            lblMonth->setText(QString::number(bar->value()));
        } else if (bar == HscHour) {
            lblSetHour->setText(QString::number(bar->value()));
        } else if (bar == HscMinute) {
            lblSetMinute->setText(QString::number(bar->value()));
        }
    });
}

void frmSchedule::ValidateDayOnce() {
    try {
        // Clamps the day bar to the length of the chosen year and month. If LimitMonthDay throws,
        // today's day of the month is used instead.
        HscDayOnce->setValue(
            LimitMonthDay(HscYearOnce->value(), HscMonthOnce->value(), HscDayOnce->value()));
    } catch (const platform::RuntimeError&) {
        HscDayOnce->setValue(platform::Now().date().day());
    }
}

void frmSchedule::ChooseAction(int index) {
    // setChecked does not emit clicked, so the click handler is called directly to apply the
    // action's side effects.
    optAction[index]->setChecked(true);
    optAction_Click(index);
}

void frmSchedule::ChooseSchedule(int index) {
    optSchedule[index]->setChecked(true);
    optSchedule_Click(index);
}

// Only records the kind and enables the buttons. Which bars apply is left to the checks and to
// SaveSchedule.
void frmSchedule::optSchedule_Click(int index) {
    EnableAllButtons();
    intCurrentKind = index;
}

// For example, month 2 with day 31 gives the first of February plus 30 days, which is 3 March in a
// non-leap year.
QDateTime frmSchedule::OnceMoment(const QTime& time) const {
    // A day beyond the month's length runs on into the next month.
    const QDate first(HscYearOnce->value(), HscMonthOnce->value(), 1);
    return QDateTime(first.addDays(HscDayOnce->value() - 1), time);
}

// Focus moves only while the schedule frame is enabled, since a disabled control cannot take it.
void frmSchedule::Refuse(tb::MessageId text, int icon, QWidget* focus) {
    platform::MsgBox(Res(text), platform::vbOKOnly | icon);
    if (focus && fraSetSchedule->isEnabled()) {
        focus->setFocus();
    }
}

bool frmSchedule::CheckScheduleTime() {
    try {
        const int hour = HscHour->value();
        const int minute = HscMinute->value();
        if (hour < 0 || hour > 23) {
            Refuse(MsgTimeWrong, platform::vbCritical, HscHour);
            return false;
        }
        if (minute < 0 || minute > 59) {
            Refuse(MsgTimeWrong, platform::vbCritical, HscMinute);
            return false;
        }
        // Numbers are not padded; for example, hour 7 and minute 5 give "7:5:00", and only 0 and 0
        // give the midnight text.
        QString text = QStringLiteral("%1:%2:00").arg(hour).arg(minute);
        if (text == QLatin1String("0:0:00")) {
            // A scheduled time is never midnight.
            text = QStringLiteral("00:01:00");
            // Moving the minute bar to 1 also runs BarChanged, so the dialog shows the corrected
            // time.
            HscMinute->setValue(1);
        }
        if (!IsDate(text)) {
            Refuse(MsgTimeWrong, platform::vbCritical, HscMinute);
            return false;
        }
        dtmScheduleTime = ToDate(text).time();
        return true;
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Refuse(MsgCheckDateTimeForTime, platform::vbCritical, HscHour); });
        return false;
    }
}

bool frmSchedule::CheckOnce() {
    try {
        const QDateTime now = platform::Now();
        const int thisYear = now.date().year();
        const int year = HscYearOnce->value();
        // A year outside this year and the next refuses the save, with a message that says whether
        // it lies before this year.
        if (year < thisYear || year > thisYear + 1) {
            if (fraSetSchedule->isEnabled()) {
                HscYearOnce->setRange(year, thisYear + 1);
                HscYearOnce->setValue(year);
            }
            Refuse(year < thisYear ? MsgYearBeforeThisYear : MsgSetYearAgain, platform::vbCritical,
                   HscYearOnce);
            return false;
        }
        const int month = HscMonthOnce->value();
        if (month < 1 || month > 12) {
            Refuse(MsgMonthWrong, platform::vbCritical, HscMonthOnce);
            return false;
        }
        const int day = HscDayOnce->value();
        if (day < 1 || day > 31) {
            Refuse(MsgDayWrong, platform::vbCritical, HscDayOnce);
            return false;
        }
        // Compares against dtmScheduleTime, so CheckScheduleTime must already have stored the time
        // being saved.
        if (OnceMoment(dtmScheduleTime) <= now) {
            Refuse(MsgOnceInThePast, platform::vbExclamation, optSchedule[0]);
            return false;
        }
        return true;
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Refuse(MsgOnceTimeWrong, platform::vbCritical, optSchedule[0]); });
        return false;
    }
}

bool frmSchedule::CheckSave() {
    // No backup (0) needs no ticked entry, and neither does order mode, whose value 3 is handled
    // before the checks.
    if (intCurrentAction <= 0) {
        return true;
    }
    for (int i = 0; i < lstFileList->count(); ++i) {
        if (lstFileList->item(i)->checkState() == Qt::Checked) {
            return true;
        }
    }
    Refuse(MsgNoFileChosen, platform::vbCritical, nullptr);
    return false;
}

bool frmSchedule::CheckScheduleDate() {
    // The once-only date has its own check in CheckOnce, so only periodic kinds test the weekday
    // and month-day bars here.
    if (intCurrentKind == ScheduleOnce) {
        return true;
    }
    try {
        if (HscWeek->value() < 1 || HscWeek->value() > 7) {
            Refuse(MsgWeekdayWrong, platform::vbCritical, HscWeek);
            return false;
        }
        if (HscMonthDay->value() < 1 || HscMonthDay->value() > 31) {
            Refuse(MsgWeekdayWrong, platform::vbCritical, HscMonthDay);
            return false;
        }
        return true;
    } catch (const platform::RuntimeError&) {
        Quiet([&] { Refuse(MsgCheckDateTimeForDate, platform::vbCritical, nullptr); });
        return false;
    }
}

void frmSchedule::SaveSchedule() {
    const QDate today = platform::Now().date();
    const QTime time = dtmScheduleTime;
    // The due moment before today, so that at the next start no run counts as done today.
    QDate last = today.addDays(-1);
    // Weekly: the last such weekday strictly before today. For example, Monday seen on a Wednesday
    // gives -2, two days back; seen on a Monday, d = 0 becomes -7, the Monday before.
    if (intCurrentKind == ScheduleWeekly) {
        int d = HscWeek->value() - WeekdayOf(today);
        if (d >= 0) {
            d -= 7;
        }
        last = today.addDays(d);
    } else if (intCurrentKind == ScheduleMonthly) {
        // Monthly: this month's capped day, or the previous month's when it is today or later. For
        // example, day 15 seen on the 10th becomes the 15th of last month.
        last = QDate(today.year(), today.month(),
                     LimitMonthDay(today.year(), today.month(), HscMonthDay->value()));
        if (last >= today) {
            last = last.addMonths(-1);
        }
    }
    const QString values[][2] = {
        {QStringLiteral("SaveOnceDate"), DateTimeText(OnceMoment(time))},
        {QStringLiteral("Action"), QString::number(intCurrentAction > 2 ? 0 : intCurrentAction)},
        {QStringLiteral("ScheduleOption"), QString::number(intCurrentKind)},
        {QStringLiteral("EveryMonthDay"), QString::number(HscMonthDay->value())},
        {QStringLiteral("EveryWeekday"), QString::number(HscWeek->value())},
        {QStringLiteral("ScheduleTime"), ScheduleTimeText(time)},
        {QStringLiteral("BackupDate"), DateTimeText(QDateTime(last, time))},
    };
    // [Schedule] and [BackupFile] go to the file in one write: a failure leaves it as it was.
    ConfigSave save;
    for (const auto& kv : values) {
        Quiet([&] { save.WriteString(QStringLiteral("Schedule"), kv[0], kv[1]); });
    }
    bool listWritten = false;
    // listWritten stays false if SaveFileList throws. The schedule keys are still committed, but
    // the main window's entries are then left untouched.
    Quiet([&] {
        SaveFileList(save);
        listWritten = true;
    });
    if (Saved(save) && listWritten) {
        Quiet([&] {
            CopyToMainList();
            RefreshMainList();
        });
    }
}

void frmSchedule::cmdSelection_Click(int index) {
    try {
        switch (index) {
            case 0:
                // "Former settings" undoes reordering while in order mode; otherwise it reloads
                // everything from the globals and the main window's list.
                if (OrderMode()) {
                    SetBack();
                } else {
                    ChooseAction(intOriginalAction);
                    OriginalValue();
                }
                break;
            case 1:
                close();
                break;
            case 2: {
                // Order mode saves only the new order and restored marks in [BackupFile], without
                // a confirmation box.
                if (intCurrentAction == 3) {
                    if (!lstHiddenFileList.isEmpty()) {
                        ReOrder();
                        if (!SaveFileList()) {
                            break;  // told; the dialog stays open
                        }
                        RefreshMainList();
                    }
                    close();
                    break;
                }
                // Time is checked first because CheckOnce compares against the time it stores. The
                // first failing check has already shown its box and keeps the dialog open.
                if (intCurrentAction == 1 || intCurrentAction == 2) {
                    if (!CheckScheduleTime()) {
                        break;
                    }
                    if (intCurrentKind == ScheduleOnce && !CheckOnce()) {
                        break;
                    }
                    if (!CheckSave() || !CheckScheduleDate()) {
                        break;
                    }
                }
                // With action 0 no check runs, so dtmScheduleTime keeps midnight unless an earlier
                // check set it; ReadSchedule repairs a midnight ScheduleTime at the next start.
                // Yes saves and closes, No closes unsaved, Cancel keeps the dialog open.
                const int answer =
                    platform::MsgBox(Res(MsgScheduledBackup) + Res(MsgTakesEffectNextStart) +
                                         QStringLiteral("\r\n") + Res(MsgSaveCurrentSettings),
                                     platform::vbQuestion | platform::vbYesNoCancel);
                if (answer == platform::vbYes) {
                    SaveSchedule();
                    close();
                } else if (answer == platform::vbNo) {
                    close();
                }
                break;
            }
            default:
                break;
        }
    } catch (const platform::RuntimeError&) {
        // Ends the click; the dialog stays open.
    }
}

// --- The entry side ---

bool frmSchedule::OrderMode() const {
    return optAction[3]->isChecked();
}

int frmSchedule::Selected() const {
    return lstFileList->currentRow();
}

// Any index outside the rows clears the selection in both lists, so -1 is the usual way to select
// nothing.
void frmSchedule::Select(int index) {
    if (index < 0 || index >= lstFileList->count()) {
        lstFileList->setCurrentRow(-1);
        lstFileList->clearSelection();
        lstHiddenFileList.setCurrentRow(-1);
        return;
    }
    lstFileList->setCurrentRow(index);
    lstHiddenFileList.setCurrentRow(index);
}

// Copies each entry into the dialog's own list, so nothing edited here reaches the main window
// until CopyToMainList.
void frmSchedule::CopyMainList() {
    const BackupList& main = main_.EntryList();
    std::vector<BackupEntry> entries;
    entries.reserve(size_t(main.count()));
    for (int i = 0; i < main.count(); ++i) {
        entries.push_back(main.at(i));
    }
    lstHiddenFileList.assign(std::move(entries));
}

void frmSchedule::Mark(int index, bool marked) {
    // Replaces the entry only when its mark really changes; an index past the entries is ignored.
    if (lstHiddenFileList.contains(index) && lstHiddenFileList.at(index).marked != marked) {
        BackupEntry e = lstHiddenFileList.at(index);
        e.marked = marked;
        lstHiddenFileList.replace(index, e);
    }
}

void frmSchedule::RefreshFileList() {
    platform::SetMousePointer(this, platform::vbHourglass);
    Quiet([&] {
        lstFileList->clear();
        for (int i = 0; i < lstHiddenFileList.count(); ++i) {
            const QString& source = lstHiddenFileList.at(i).source.Text();
            // Only sources longer than three characters get a row. When any source is skipped,
            // rows and entries no longer line up, and lstFileList_Click then refuses every
            // selection.
            if (source.size() > 3) {
                auto* item = new QListWidgetItem(source);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                lstFileList->addItem(item);
            }
        }
        // Ticks are set by index after all rows exist, so row i takes entry i's mark.
        for (int i = 0; i < lstHiddenFileList.count() && i < lstFileList->count(); ++i) {
            if (lstHiddenFileList.at(i).marked) {
                lstFileList->item(i)->setCheckState(Qt::Checked);
            }
        }
    });
    platform::SetMousePointer(this, platform::vbDefault);
}

void frmSchedule::lstFileList_ItemCheck(int index) {
    Quiet([&] {
        if (!lstHiddenFileList.contains(index)) {
            return;
        }
        QListWidgetItem* item = lstFileList->item(index);
        const bool ticked = item->checkState() == Qt::Checked;
        // In order mode a tick made by hand or in code is taken back at once, and the entry's mark
        // is not touched.
        if (OrderMode()) {
            if (ticked) {
                item->setCheckState(Qt::Unchecked);  // no ticks while reordering
            }
        } else {
            Mark(index, ticked);
        }
    });
}

void frmSchedule::optAction_Click(int index) {
    intCurrentAction = index;
    EnableAllButtons();
    const bool order = index == 3;
    VScroll1->setEnabled(order);
    cmdReOrder[0]->setEnabled(order);
    cmdReOrder[1]->setEnabled(order);
    // The list can be used only for ticked entries (2) and order mode (3); the schedule frame only
    // for actions 1 and 2.
    lstFileList->setEnabled(index >= 2);
    fraSetSchedule->setEnabled(index == 1 || index == 2);
    if (!order) {
        // Leaving order mode by another choice discards the stashed marks. Each entry keeps the
        // mark it has at that moment.
        strMarkedRecords.clear();  // another choice ends the order mode
    }
    switch (index) {
        case 0:
        case 1: {
            // Action 1 ticks and marks every entry, and action 0 clears every tick and mark.
            // Action 0 also forces the kind back to once-only.
            const bool mark = index == 1;
            for (int i = 0; i < lstFileList->count(); ++i) {
                lstFileList->item(i)->setCheckState(mark ? Qt::Checked : Qt::Unchecked);
            }
            // Every entry, also one whose tick was already in that state.
            for (int i = 0; i < lstHiddenFileList.count(); ++i) {
                Mark(i, mark);
            }
            Select(-1);
            if (index == 0) {
                ChooseSchedule(0);
            }
            break;
        }
        case 3: {
            // Each marked entry is stashed whole and then unmarked, so no ticks show while
            // reordering; Select then returns to the row last clicked.
            strMarkedRecords.clear();
            for (int i = 0; i < lstHiddenFileList.count(); ++i) {
                if (lstHiddenFileList.at(i).marked) {
                    strMarkedRecords.push_back(lstHiddenFileList.at(i));
                    Mark(i, false);
                }
            }
            RefreshFileList();
            Select(intLastIndex);
            break;
        }
        default:
            break;
    }
}

void frmSchedule::ReOrder() {
    // The marks go back to their entries wherever they now stand, an entry known by its name,
    // source, backup folder, mirror folder and copy path.
    for (int i = 0; i < lstHiddenFileList.count(); ++i) {
        const BackupEntry& b = lstHiddenFileList.at(i);
        for (const BackupEntry& m : strMarkedRecords) {
            // An entry is matched by all five fields, so a moved entry gets its stashed copy, mark
            // included. Entries that share all five fields all take the first match.
            if (m.name == b.name && m.source == b.source && m.dir == b.dir &&
                m.finalDir == b.finalDir && m.path == b.path) {
                lstHiddenFileList.replace(i, m);
                break;
            }
        }
    }
    // Runs after the marks are restored. With an original action of 0 or 1 it sets every mark
    // again, all off or all on; with 2 the restored marks stand.
    ChooseAction(intOriginalAction);
    RefreshFileList();
    strMarkedRecords.clear();
    Select(-1);
}

void frmSchedule::SetBack() {
    // Undoes the reordering by copying the main window's list again, which still holds the old
    // order and marks.
    CopyMainList();
    ChooseAction(intOriginalAction);
    RefreshFileList();
    strMarkedRecords.clear();
    Select(-1);
}

void frmSchedule::cmdReOrder_Click(int index) {
    Quiet([&] {
        if (index == 0) {
            ReOrder();
        } else {
            SetBack();
        }
    });
}

bool frmSchedule::SaveFileList() {
    ConfigSave save;
    // Writes only [BackupFile]. The main window's entries change only when the commit succeeds, so
    // false leaves both sides as they were.
    SaveFileList(save);
    if (!Saved(save)) {
        return false;
    }
    CopyToMainList();
    return true;
}

void frmSchedule::SaveFileList(ConfigSave& save) {
    save.WriteBackupFileSection(lstHiddenFileList);
}

void frmSchedule::CopyToMainList() {
    BackupList& main = main_.EntryList();
    // Entries go across by index; an entry with an empty name, or an index past the main list, is
    // skipped.
    for (int i = 0; i < lstHiddenFileList.count(); ++i) {
        const BackupEntry& e = lstHiddenFileList.at(i);
        if (!e.name.isEmpty() && main.contains(i)) {
            main.replace(i, e);
        }
    }
}

void frmSchedule::RefreshMainList() {
    main_.RefreshAllList();
    main_.RefreshControls();
    // Every row is redrawn after the list and controls are refreshed, then the first entry is
    // selected.
    for (int i = 0; i < main_.EntryList().count(); ++i) {
        main_.SetBackup(i);
    }
    main_.SelectFirstEntry();
}

void frmSchedule::lstFileList_Click() {
    if (lstFileList->count() == 0) {
        VScroll1->setValue(0);
        return;
    }
    EnableAllButtons();
    const int selected = Selected();
    intMouseIndex = selected;
    intLastIndex = selected;
    // When some source got no row, row indexes do not match entry indexes, so a selection is
    // refused rather than risk moving the wrong entry.
    if (lstFileList->count() != lstHiddenFileList.count()) {
        VScroll1->setValue(0);
        Select(-1);
        intMouseIndex = -1;
        return;
    }
    lstHiddenFileList.setCurrentRow(selected);
    // The mover follows the selection, so its next step starts from the selected row. A value
    // already equal to the selection emits no change.
    VScroll1->setValue(selected >= 0 ? selected : 0);
}

void frmSchedule::VScroll1_Change() {
    const int selected = Selected();
    const int target = VScroll1->value();
    const int last = int(lstFileList->count()) - 1;
    // A swap needs a selected row, a different target and an entry at both indexes. This guard
    // also stops the Select(target) below from swapping again.
    if (selected < 0 || target < 0 || target > last || selected == target ||
        !lstHiddenFileList.contains(selected) || !lstHiddenFileList.contains(target)) {
        return;
    }
    QListWidgetItem* a = lstFileList->item(selected);
    QListWidgetItem* b = lstFileList->item(target);
    // Only the text moves between the two rows. Ticks stay with their rows, which in order mode
    // are all clear.
    const QString text = a->text();
    a->setText(b->text());
    b->setText(text);
    const BackupEntry moving = lstHiddenFileList.at(selected);
    // The two entries are swapped too. For example, with row 0 selected and the mover dragged to
    // 4, rows 0 and 4 trade places and rows 1 to 3 stay put.
    lstHiddenFileList.replace(selected, lstHiddenFileList.at(target));
    lstHiddenFileList.replace(target, moving);
    Select(target);
}

void frmSchedule::lstFileList_MouseMove(const QPoint& pos) {
    try {
        if (lstFileList->count() == 0) {
            intMouseIndex = -1;
            lstFileList->setToolTip(QString());
            return;
        }
        const int i = lstFileList->indexAt(pos).row();
        // A pointer over no row keeps the last row it was over, which MouseUp will then select.
        if (i >= 0 && i < lstFileList->count()) {
            intMouseIndex = i;
            lstFileList->setToolTip(lstFileList->item(i)->text());
        }
    } catch (const platform::RuntimeError&) {
        intMouseIndex = -1;
        Select(-1);
    }
}

void frmSchedule::lstFileList_MouseUp(Qt::MouseButton button, const QPoint& /*pos*/) {
    try {
        if (lstFileList->count() == 0) {
            intMouseIndex = -1;
            return;
        }
        // A negative index means the pointer has not been over a row since the list was last
        // empty, so the release selects nothing.
        if (intMouseIndex < 0) {
            Select(-1);
            return;
        }
        Select(intMouseIndex);
        if (button == Qt::RightButton) {
            // The menu opens at the cursor and acts on the row Select has just made current.
            mnuFileList->popup(QCursor::pos());
        }
    } catch (const platform::RuntimeError&) {
        intMouseIndex = -1;
        Select(-1);
    }
}

void frmSchedule::mnuProperties_Click() {
    Quiet([&] {
        const int i = Selected();
        if (lstFileList->count() > 0 && i >= 0) {
            const QString path = lstFileList->item(i)->text();
            // Paths of two characters or fewer, and paths GetPathType reports as missing, open
            // nothing.
            if (path.size() > 2 && GetPathType(path) != PathMissing) {
                ShowPropertiesInFileManager(path, this);
            }
        }
    });
}

void frmSchedule::mnuTarget_Click() {
    Quiet([&] {
        const int i = Selected();
        if (lstFileList->count() > 0 && i >= 0) {
            const QString path = lstFileList->item(i)->text();
            // The same path checks apply as in mnuProperties_Click before the file manager is
            // asked to show the path.
            if (path.size() > 2 && GetPathType(path) != PathMissing) {
                // The path goes to the file manager whole, as one argument.
                ShowInFileManager(path);
            }
        }
    });
}

}  // namespace tb::schedule
