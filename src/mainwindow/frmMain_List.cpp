// The list rows of the main window: the rows made and destroyed as the list grows and shrinks,
// the canvas that scrolls behind the list pane by whole rows, and the source-path combo.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRectF>
#include <QScrollBar>
#include <QSignalBlocker>

#include "colours/ColorModel.h"
#include "core/Convert.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

constexpr int kVisibleRows = 10;
constexpr const char* kRowProperty = "tbRow";

// Places a new row element like element 0, `offset` twips lower.
void PlaceLike(QWidget* w, const QWidget* first, double offset) {
    const QRectF t = platform::TwipsGeometry(first);
    platform::SetTwipsGeometry(w, t.x(), t.y() + offset, t.width(), t.height());
}

// What a new element takes over from element 0 besides its place.
// The palette goes with the colours (PaintNewWidget); a font or tooltip only when element 0 has
// its own, the rest being what a new widget has already.
void CopyLook(QWidget* w, const QWidget* first) {
    if (first->testAttribute(Qt::WA_SetFont)) {
        w->setFont(first->font());
    }
    if (!first->toolTip().isEmpty()) {
        w->setToolTip(first->toolTip());
    }
    w->setFocusPolicy(first->focusPolicy());
    w->setAttribute(Qt::WA_TranslucentBackground,
                    first->testAttribute(Qt::WA_TranslucentBackground));
    w->setAutoFillBackground(first->autoFillBackground());
}

template <typename T>
T* NewElement(QWidget* parent, const std::vector<T*>& array, const char* base, int index,
              double offset) {
    const T* first = array.front();
    auto* w = new T(parent);
    w->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(index));
    CopyLook(w, first);
    PlaceLike(w, first, offset);
    return w;
}

}  // namespace

double frmMain::RowHeight() const {
    return platform::TwipsHeight(cmdBackup[0]);
}

bool frmMain::IsActiveForm() const {
    return QApplication::activeWindow() == this;
}

void frmMain::ConnectRow(int index) {
    QLineEdit* name = txtBackupName[size_t(index)];
    name->setProperty(kRowProperty, index);
    name->installEventFilter(this);
    // The row's controls take no drops: a drop there is the list canvas's to refuse or take.
    name->setAcceptDrops(false);
    connect(cmdBackup[size_t(index)], &QPushButton::clicked, this, [this, index] {
        platform::HandlerScope scope;
        cmdBackup_Click(index);
    });
    connect(cmdRestore[size_t(index)], &QPushButton::clicked, this, [this, index] {
        platform::HandlerScope scope;
        cmdRestore_Click(index);
    });
    connect(cmdDelete[size_t(index)], &QPushButton::clicked, this, [this, index] {
        platform::HandlerScope scope;
        cmdDelete_Click(index);
    });
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    const QVariant row = watched->property(kRowProperty);
    if (row.isValid()) {
        const int i = row.toInt();
        // Only rows that still exist: a destroyed row may still see events before it goes.
        if (i >= 0 && i < int(txtBackupName.size()) && txtBackupName[size_t(i)] == watched) {
            if (event->type() == QEvent::FocusIn) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                    platform::HandlerScope scope;
                    txtBackupName_GotFocus(i);
                }
            } else if (event->type() == QEvent::FocusOut) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                    !unloading_ && !unloaded_) {
                    // The box finishes leaving first (it drops its selection and its cursor),
                    // so that a refusal can give it the focus and the selection back.
                    watched->event(event);
                    platform::HandlerScope scope;
                    txtBackupName_LostFocus(i);
                    return true;
                }
            } else if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    platform::HandlerScope scope;
                    txtBackupName_KeyPress(i, 13);
                    return true;
                }
            } else if (event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                platform::HandlerScope scope;
                txtBackupName_Click(i);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::RefreshControls() {
    try {
        const int n = lstHiddenList.count();
        if (n > BackupList::kMaxEntries) {
            return;
        }
        const int m = std::max(1, RowCount());
        if (m == n && cmdBackup[0]->isHidden() && n == 1) {
            ShowBasicControls();
        }
        if (n < m) {
            if (n > 0) {
                for (int i = m - 1; i >= n; --i) {
                    UnloadControls(i);
                }
            } else if (m == 1) {
                UnloadControls(0);
                txtBackupName[0]->clear();
            } else {
                for (int i = m - 1; i >= 0; --i) {
                    UnloadControls(i);
                }
            }
        }
        if (n > m) {
            if (cmdBackup[0]->isHidden()) {
                ShowBasicControls();
            }
            for (int i = m; i < n; ++i) {
                LoadControls(i);
            }
        }
        const int r = RowCount();
        const double h = RowHeight();
        if (r > kVisibleRows) {
            platform::SetTwipsHeight(picListWindow, r * h);
            VScroll1->show();
            VScroll1->setMaximum(ToInteger((r - kVisibleRows) * h));
        } else {
            // The value falls to the minimum with the maximum; its Change brings the canvas up.
            VScroll1->setMaximum(VScroll1->minimum());
            VScroll1->hide();
        }
        picListWindow->update();
    } catch (const platform::RuntimeError&) {
        if (!VScroll1->isHidden()) {
            VScroll1->setValue(VScroll1->maximum());
        }
    }
}

void frmMain::LoadControls(int intIndex) {
    if (intIndex < 0) {
        return;
    }
    if (intIndex == 0) {
        ShowBasicControls();
        return;
    }
    // Rows are made one after another: only the next index can be made.
    if (intIndex != RowCount()) {
        return;
    }
    const double offset = intIndex * RowHeight();

    QLabel* icon = NewElement(picListWindow, picIcon, "picIcon", intIndex, offset);
    icon->setAlignment(picIcon[0]->alignment());
    icon->hide();
    PaintNewWidget(icon, picIcon[0]->palette(), ListBackColor);
    picIcon.push_back(icon);

    QLabel* label = NewElement(picListWindow, lblBackupName, "lblBackupName", intIndex, offset);
    label->setText(lblBackupName[0]->text());
    label->setAlignment(lblBackupName[0]->alignment());
    PaintNewWidget(label, lblBackupName[0]->palette(), ListBackColor, &ModifiedNameColor);
    label->show();
    lblBackupName.push_back(label);

    QLineEdit* name = NewElement(picListWindow, txtBackupName, "txtBackupName", intIndex, offset);
    name->setFrame(txtBackupName[0]->hasFrame());
    name->setAlignment(txtBackupName[0]->alignment());
    PaintNewWidget(name, txtBackupName[0]->palette(), ListBackColor);
    name->show();
    txtBackupName.push_back(name);

    auto button = [&](std::vector<QPushButton*>& array, const char* base, qint32 colour,
                      bool enabled) {
        QPushButton* b = NewElement(picListWindow, array, base, intIndex, offset);
        b->setText(array[0]->text());
        b->setFlat(array[0]->isFlat());
        b->setAutoDefault(false);
        b->setEnabled(enabled);
        PaintNewWidget(b, array[0]->palette(), colour);
        b->show();
        array.push_back(b);
    };
    button(cmdBackup, "cmdBackup", BackupButtonColor, true);
    button(cmdRestore, "cmdRestore", RestoreButtonColor, false);
    button(cmdDelete, "cmdDelete", DeleteButtonColor, false);
    ConnectRow(intIndex);
    VScroll1->raise();
}

void frmMain::ShowBasicControls() {
    picIcon[0]->hide();
    PaintBackColor(picIcon[0], ListBackColor);
    PaintForeColor(lblBackupName[0], ModifiedNameColor);
    PaintBackColor(lblBackupName[0], ListBackColor);
    lblBackupName[0]->show();
    PaintBackColor(txtBackupName[0], ListBackColor);
    txtBackupName[0]->show();
    PaintBackColor(cmdBackup[0], BackupButtonColor);
    cmdBackup[0]->show();
    PaintBackColor(cmdRestore[0], RestoreButtonColor);
    cmdRestore[0]->setEnabled(false);
    cmdRestore[0]->show();
    PaintBackColor(cmdDelete[0], DeleteButtonColor);
    cmdDelete[0]->setEnabled(false);
    cmdDelete[0]->show();
}

void frmMain::DestroyRow(int index) {
    const size_t i = size_t(index);
    QWidget* row[] = {picIcon[i],   lblBackupName[i], txtBackupName[i],
                      cmdBackup[i], cmdRestore[i],    cmdDelete[i]};
    picIcon.pop_back();
    lblBackupName.pop_back();
    txtBackupName.pop_back();
    cmdBackup.pop_back();
    cmdRestore.pop_back();
    cmdDelete.pop_back();
    for (QWidget* w : row) {
        // A handler of the row may still be on the stack: the widget goes once it has returned.
        w->hide();
        w->deleteLater();
    }
}

void frmMain::UnloadControls(int intI) {
    if (intI == 0) {
        for (QWidget* w :
             {static_cast<QWidget*>(picIcon[0]), static_cast<QWidget*>(lblBackupName[0]),
              static_cast<QWidget*>(txtBackupName[0]), static_cast<QWidget*>(cmdBackup[0]),
              static_cast<QWidget*>(cmdRestore[0]), static_cast<QWidget*>(cmdDelete[0])}) {
            w->hide();
        }
        return;
    }
    // Rows go from the last one down; any other index cannot be destroyed on its own.
    if (intI < 0 || intI != RowCount() - 1) {
        RebuildListView();
        return;
    }
    DestroyRow(intI);
}

void frmMain::RebuildListView() {
    if (rebuildingView_) {
        return;
    }
    rebuildingView_ = true;
    platform::SetMousePointer(this, platform::vbHourglass);
    try {
        RefreshAllList();
        RefreshControls();
        {
            LocationBatch batch(*this);
            for (int i = 0; i < lstHiddenList.count(); ++i) {
                SetBackup(i);
            }
        }
        SetIndex(-1);
    } catch (const platform::RuntimeError&) {
    }
    platform::SetMousePointer(this, platform::vbDefault);
    rebuildingView_ = false;
}

void frmMain::FollowTheList() {
    connect(&lstHiddenList, &BackupList::inserted, this, [this] { RowsFollowCount(); });
    connect(&lstHiddenList, &BackupList::removed, this, [this] { RowsFollowCount(); });
    connect(&lstHiddenList, &BackupList::reset, this, [this] { RowsFollowCount(); });
    connect(&lstHiddenList, &BackupList::moved, this,
            [this](int from, int to) { RowsFollowMove(from, to); });
}

void frmMain::RowsFollowCount() {
    if (!loaded_ || unloaded_ || rebuildingView_) {
        return;  // the load builds the rows itself
    }
    const int n = lstHiddenList.count();
    const bool rowsShown = !cmdBackup[0]->isHidden();
    if (RowCount() != std::max(1, n) || rowsShown != (n > 0)) {
        RefreshControls();
    }
}

void frmMain::RowsFollowMove(int from, int to) {
    if (!loaded_ || unloaded_) {
        return;
    }
    const int first = std::min(from, to);
    const int last = std::max(from, to);
    if (cboFileList->count() == lstHiddenList.count()) {
        // The combo's items stay the entries' sources, its selection the selected entry.
        const QSignalBlocker block(cboFileList);
        for (int i = first; i <= last; ++i) {
            cboFileList->setItemText(i, lstHiddenList.at(i).source.Text());
        }
        cboFileList->setCurrentIndex(lstHiddenList.currentRow());
    }
    for (int i = first; i <= last; ++i) {
        SetBackup(i);
    }
}

void frmMain::RefreshAllList() {
    {
        const QSignalBlocker block(cboFileList);
        cboFileList->clear();
    }
    EmptyProperties();
    const int n = lstHiddenList.count();
    try {
        const QSignalBlocker block(cboFileList);
        for (int i = 0; i < n; ++i) {
            const QString& source = lstHiddenList.at(i).source.Text();
            if (source.size() > 3 && lstHiddenList.at(i).dir.Text().size() > 2) {
                if (i > cboFileList->count()) {
                    // A position beyond the end: the combo and the list are out of step, and
                    // the rebuild ends here (selecting an entry then rebuilds the view).
                    break;
                }
                cboFileList->insertItem(i, source);
            }
        }
    } catch (const platform::RuntimeError&) {
    }
    {
        // The combo selects its first item by itself; after a rebuild nothing is selected.
        const QSignalBlocker block(cboFileList);
        cboFileList->setCurrentIndex(-1);
    }
    if (n == 0) {
        try {
            cboFileList->setToolTip(LoadResString(MsgFileList));
        } catch (const platform::RuntimeError&) {
        }
    }
}

void frmMain::MoveScrollBar(int intIndex) {
    try {
        if (intIndex < 0) {
            VScroll1->setValue(VScroll1->minimum());
            return;
        }
        if (intIndex >= RowCount()) {
            throw platform::RuntimeError(platform::errControlArrayElement);
        }
        QPushButton* backup = cmdBackup[size_t(intIndex)];
        if (IsActiveForm() && !backup->isHidden()) {
            backup->setFocus(Qt::OtherFocusReason);
        }
        if (VScroll1->isHidden()) {
            return;
        }
        const int n = lstHiddenList.count();
        int value = 0;
        if (intIndex <= kVisibleRows - 1) {
            value = VScroll1->minimum();
        } else if (intIndex == n - 1) {
            value = VScroll1->maximum();
        } else {
            // The row becomes the lowest of the ten shown.
            value = ToInteger((intIndex - (kVisibleRows - 1)) * RowHeight());
        }
        VScroll1->setValue(value);
        picListWindow->update();
    } catch (const platform::RuntimeError&) {
        VScroll1->setValue(VScroll1->minimum());
    }
}

void frmMain::VScroll1_Change() {
    const int step = VScroll1->singleStep();
    if (step <= 0) {
        VScroll1->setValue(VScroll1->minimum());
        return;
    }
    // Whole rows only: the value is cut down to a multiple of the row height.
    const int top = VScroll1->value() / step * step;
    platform::SetTwipsTop(picListWindow, -top);
}
