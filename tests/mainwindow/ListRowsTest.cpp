#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "colours/ColorModel.h"
#include "core/Resources.h"
#include "mainwindow/ListFixture.h"
#include "platform_ui/Twips.h"

using namespace tb;
using platform::TwipsHeight;
using platform::TwipsTop;

namespace {

constexpr int kRow = 312;  // twips

std::vector<QWidget*> RowWidgets(frmMain& f, int i) {
    const size_t k = size_t(i);
    return {f.picIcon[k],   f.lblBackupName[k], f.txtBackupName[k],
            f.cmdBackup[k], f.cmdRestore[k],    f.cmdDelete[k]};
}

// A click into the scroll bar's page area below its handle.
void ClickPageBelow(QScrollBar* bar) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 25));
}

}  // namespace

struct RowsCase {
    int entries;
    int canvasRows;  // canvas height in rows
    int max;         // VScroll1.Max in twips (Min when the bar is hidden)
    int afterPage;   // value after one click in the page area
};

TEST_F(ListTest, RowsCanvasAndScrollBarByListLength) {
    const RowsCase cases[] = {
        {0, 10, 0, 0},
        {1, 10, 0, 0},
        {10, 10, 0, 0},
        {11, 11, kRow, kRow},
        {100, 100, 90 * kRow, 3 * kRow},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.entries);
        ASSERT_TRUE(LoadWith(Numbered(c.entries)));
        frmMain& f = Form();
        ASSERT_EQ(f.lstHiddenList.count(), c.entries);
        EXPECT_EQ(f.RowCount(), std::max(1, c.entries));
        for (size_t a : {f.picIcon.size(), f.lblBackupName.size(), f.txtBackupName.size(),
                         f.cmdRestore.size(), f.cmdDelete.size()}) {
            EXPECT_EQ(int(a), f.RowCount());
        }
        // Rows 0 to n-1 shown, one row height apart; with no entry row 0 stays hidden.
        for (int i = 0; i < f.RowCount(); ++i) {
            EXPECT_EQ(f.cmdBackup[size_t(i)]->isHidden(), c.entries == 0) << i;
            EXPECT_EQ(f.txtBackupName[size_t(i)]->isHidden(), c.entries == 0) << i;
            EXPECT_DOUBLE_EQ(TwipsTop(f.cmdBackup[size_t(i)]), i * kRow) << i;
            EXPECT_DOUBLE_EQ(TwipsTop(f.txtBackupName[size_t(i)]), i * kRow) << i;
            EXPECT_NEAR(TwipsTop(f.lblBackupName[size_t(i)]), 72 + i * kRow, 0.01) << i;
            EXPECT_NEAR(TwipsTop(f.picIcon[size_t(i)]), 60 + i * kRow, 0.01) << i;
            if (c.entries > 0) {
                EXPECT_EQ(f.txtBackupName[size_t(i)]->text(), QStringLiteral("f%1.txt").arg(i));
            }
        }
        EXPECT_DOUBLE_EQ(TwipsHeight(f.picListWindow), c.canvasRows * kRow);
        EXPECT_EQ(f.VScroll1->isHidden(), c.entries <= 10);
        EXPECT_EQ(f.VScroll1->minimum(), 0);
        if (c.entries > 0) {  // an empty list only hides the bar
            EXPECT_EQ(f.VScroll1->maximum(), c.max);
        }
        EXPECT_EQ(f.VScroll1->value(), 0);
        EXPECT_DOUBLE_EQ(TwipsTop(f.picListWindow), 0);

        // The combo lists the sources in list order; the first entry is selected.
        EXPECT_EQ(f.cboFileList->count(), c.entries);
        if (c.entries == 0) {
            EXPECT_EQ(f.cboFileList->toolTip(), LoadResString(tb::MessageId(117)));
            EXPECT_EQ(f.lstHiddenList.currentRow(), -1);
        } else {
            EXPECT_EQ(f.cboFileList->itemText(c.entries - 1),
                      QStringLiteral("C:\\Data\\f%1.txt").arg(c.entries - 1));
            EXPECT_EQ(f.cboFileList->currentIndex(), 0);
            EXPECT_EQ(f.lstHiddenList.currentRow(), 0);
            EXPECT_EQ(f.cboFileList->toolTip(), "C:\\Data\\f0.txt");
        }

        if (!f.VScroll1->isHidden()) {
            ClickPageBelow(f.VScroll1);
            EXPECT_EQ(f.VScroll1->value(), c.afterPage);
            EXPECT_DOUBLE_EQ(TwipsTop(f.picListWindow), -c.afterPage);
            // Row k sits exactly at the top of the pane: the canvas moved by whole rows.
            const int k = c.afterPage / kRow;
            EXPECT_EQ(f.cmdBackup[size_t(k)]->mapTo(f.picContainerInner, QPoint(0, 0)).y(), 0);
        }
        Close();
        form_.reset();
    }
}

TEST_F(ListTest, ScrollValueIsCutToWholeRows) {
    ASSERT_TRUE(LoadWith(Numbered(30)));
    frmMain& f = Form();
    f.VScroll1->setValue(kRow * 2 + 200);
    EXPECT_DOUBLE_EQ(TwipsTop(f.picListWindow), -2 * kRow);
    f.VScroll1->setValue(kRow - 1);
    EXPECT_DOUBLE_EQ(TwipsTop(f.picListWindow), 0);
}

TEST_F(ListTest, RowsFollowTheListAsItGrowsAndShrinks) {
    ASSERT_TRUE(LoadWith(Numbered(11)));
    frmMain& f = Form();
    f.MoveScrollBar(10);
    ASSERT_EQ(f.VScroll1->value(), f.VScroll1->maximum());
    ASSERT_DOUBLE_EQ(TwipsTop(f.picListWindow), -kRow);

    // 11 to 10 while scrolled to the bottom: the bar goes and the canvas returns to the top.
    f.lstHiddenList.removeAt(10);
    f.RefreshAllList();
    f.RefreshControls();
    EXPECT_EQ(f.RowCount(), 10);
    EXPECT_TRUE(f.VScroll1->isHidden());
    EXPECT_EQ(f.VScroll1->value(), 0);
    EXPECT_DOUBLE_EQ(TwipsTop(f.picListWindow), 0);
    EXPECT_EQ(f.cboFileList->currentIndex(), -1);  // the rebuild clears the selection

    // Down to none: row 0 is hidden and only it remains.
    f.lstHiddenList.clear();
    f.RefreshAllList();
    f.RefreshControls();
    EXPECT_EQ(f.RowCount(), 1);
    for (QWidget* w : RowWidgets(f, 0)) {
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_EQ(f.cboFileList->count(), 0);
    EXPECT_EQ(f.cboFileList->toolTip(), LoadResString(tb::MessageId(117)));

    // Up to one: row 0 comes back as a new entry.
    f.lstHiddenList.append(BackupEntry::FromRecord(RecordOf({"new.txt", "C:\\Data\\new.txt"})));
    f.RefreshAllList();
    f.RefreshControls();
    EXPECT_FALSE(f.cmdBackup[0]->isHidden());
    EXPECT_TRUE(f.picIcon[0]->isHidden());
    EXPECT_FALSE(f.cmdRestore[0]->isEnabled());
    EXPECT_FALSE(f.cmdDelete[0]->isEnabled());
    EXPECT_EQ(ForeColorOf(f.lblBackupName[0]), f.ModifiedNameColor);
    EXPECT_EQ(f.lblBackupName[0]->palette().color(QPalette::WindowText),
              ToQColor(f.ModifiedNameColor));

    // And from one back to none: the name box is emptied too.
    f.SetBackup(0);
    EXPECT_EQ(f.txtBackupName[0]->text(), "new.txt");
    f.lstHiddenList.clear();
    f.RefreshAllList();
    f.RefreshControls();
    EXPECT_TRUE(f.txtBackupName[0]->isHidden());
    EXPECT_TRUE(f.txtBackupName[0]->text().isEmpty());
}

TEST_F(ListTest, NewRowsTakeRowZerosLookAndNewEntryState) {
    ASSERT_TRUE(LoadWith(Numbered(12)));
    frmMain& f = Form();
    for (int i : {1, 11}) {
        SCOPED_TRACE(i);
        const size_t k = size_t(i);
        EXPECT_EQ(f.cmdBackup[k]->text(), LoadResString(tb::MessageId(162)));
        EXPECT_EQ(f.cmdBackup[k]->toolTip(), LoadResString(tb::MessageId(163)));
        EXPECT_EQ(f.cmdRestore[k]->text(), LoadResString(tb::MessageId(164)));
        EXPECT_EQ(f.cmdDelete[k]->toolTip(), LoadResString(tb::MessageId(167)));
        EXPECT_EQ(f.lblBackupName[k]->text(), LoadResString(tb::MessageId(161)));
        EXPECT_EQ(f.cmdBackup[k]->font(), f.cmdBackup[0]->font());
        EXPECT_EQ(f.cmdBackup[k]->size(), f.cmdBackup[0]->size());
        EXPECT_EQ(f.txtBackupName[k]->size(), f.txtBackupName[0]->size());
        EXPECT_EQ(f.lblBackupName[k]->x(), f.lblBackupName[0]->x());
        EXPECT_EQ(BackColorOf(f.txtBackupName[k]), f.ListBackColor);
        EXPECT_EQ(BackColorOf(f.cmdRestore[k]), f.RestoreButtonColor);
        EXPECT_TRUE(f.cmdBackup[k]->isEnabled());
    }
}

TEST_F(ListTest, NewRowsPaintLikeRowZero) {
    ASSERT_TRUE(LoadWith(Numbered(3)));
    frmMain& f = Form();
    // The colours as the rows show them, and the fonts, not only the values kept.
    auto colour = [](QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); };
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const size_t k = size_t(i);
        EXPECT_EQ(colour(f.txtBackupName[k], QPalette::Base), ToQColor(f.ListBackColor));
        EXPECT_EQ(colour(f.picIcon[k], QPalette::Window), ToQColor(f.ListBackColor));
        EXPECT_TRUE(f.picIcon[k]->autoFillBackground());
        EXPECT_EQ(colour(f.cmdBackup[k], QPalette::Button), ToQColor(f.BackupButtonColor));
        EXPECT_EQ(colour(f.cmdRestore[k], QPalette::Button), ToQColor(f.RestoreButtonColor));
        EXPECT_EQ(colour(f.cmdDelete[k], QPalette::Button), ToQColor(f.DeleteButtonColor));
        EXPECT_EQ(BackColorOf(f.lblBackupName[k]), f.ListBackColor);
        EXPECT_TRUE(f.lblBackupName[k]->testAttribute(Qt::WA_TranslucentBackground));
        // The state colour of the row, drawn over the new row's colour.
        EXPECT_EQ(colour(f.lblBackupName[k], QPalette::WindowText),
                  ToQColor(ForeColorOf(f.lblBackupName[k])));
        EXPECT_EQ(f.lblBackupName[k]->font(), f.lblBackupName[0]->font());
        EXPECT_EQ(f.txtBackupName[k]->font(), f.txtBackupName[0]->font());
        EXPECT_EQ(f.cmdDelete[k]->font(), f.cmdDelete[0]->font());
    }
    // A row made after a colour change takes the new colours too.
    f.ListBackColor = 0x00123456;
    f.BackupButtonColor = 0x00654321;
    WriteFile("C:\\Data\\new.txt");
    f.lstHiddenList.append(
        BackupEntry::FromRecord("new.txt<C:\\Data\\new.txt>D:\\Backup|D:\\Backup\\Data*?"));
    f.RefreshAllList();
    f.RefreshControls();
    ASSERT_EQ(f.RowCount(), 4);
    EXPECT_EQ(colour(f.txtBackupName[3], QPalette::Base), ToQColor(0x00123456));
    EXPECT_EQ(colour(f.cmdBackup[3], QPalette::Button), ToQColor(0x00654321));
}

TEST_F(ListTest, MoveScrollBarBringsTheRowIntoViewAndFocusesItsButton) {
    ASSERT_TRUE(LoadWith(Numbered(12)));
    frmMain& f = Form();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

    f.MoveScrollBar(9);
    EXPECT_EQ(f.VScroll1->value(), 0);
    EXPECT_TRUE(f.cmdBackup[9]->hasFocus());
    f.MoveScrollBar(10);
    EXPECT_EQ(f.VScroll1->value(), kRow);
    EXPECT_TRUE(f.cmdBackup[10]->hasFocus());
    f.MoveScrollBar(11);
    EXPECT_EQ(f.VScroll1->value(), f.VScroll1->maximum());
    EXPECT_EQ(f.VScroll1->maximum(), 2 * kRow);
    f.MoveScrollBar(-1);
    EXPECT_EQ(f.VScroll1->value(), 0);
    f.MoveScrollBar(40);  // no such row: back to the top
    EXPECT_EQ(f.VScroll1->value(), 0);

    // Another window is active: the list scrolls, the focus stays where it was.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    f.MoveScrollBar(10);
    EXPECT_EQ(f.VScroll1->value(), kRow);
    EXPECT_EQ(f.focusWidget(), f.cmdBackup[11]);
}

TEST_F(ListTest, ShortSourceGetsNoComboItemAndSelectingThenRebuildsTheView) {
    ASSERT_TRUE(LoadWith(Numbered(3)));
    frmMain& f = Form();
    f.lstHiddenList.append(BackupEntry::FromRecord("short<C:\\>D:\\Backup|D:\\Backup*?"));
    f.RefreshAllList();
    f.RefreshControls();
    EXPECT_EQ(f.cboFileList->count(), 3);
    EXPECT_EQ(f.RowCount(), 4);

    // The combo and the list disagree: a pick shows nothing and leaves nothing selected.
    f.cboFileList->setCurrentIndex(1);
    EXPECT_EQ(f.cboFileList->currentIndex(), -1);
    EXPECT_EQ(f.lstHiddenList.currentRow(), -1);
    EXPECT_EQ(f.RowCount(), 4);
    EXPECT_EQ(f.txtBackupName[3]->text(), "short");
}

TEST_F(ListTest, RowsAndComboFollowTheListWhenEntriesMoveOrGo) {
    ASSERT_TRUE(LoadWith(Numbered(12)));
    frmMain& f = Form();
    f.SetIndex(1);
    ASSERT_EQ(f.lstHiddenList.currentRow(), 1);

    // The first entry moves to the end: every row between shows its new entry, the combo
    // follows, and the selected entry stays selected where it now stands.
    f.lstHiddenList.move(0, 11);
    for (int i = 0; i < 12; ++i) {
        const int was = (i + 1) % 12;
        EXPECT_EQ(f.txtBackupName[size_t(i)]->text(), QStringLiteral("f%1.txt").arg(was)) << i;
        EXPECT_EQ(f.cboFileList->itemText(i), QStringLiteral("C:\\Data\\f%1.txt").arg(was)) << i;
    }
    EXPECT_EQ(f.lstHiddenList.currentRow(), 0);
    EXPECT_EQ(f.cboFileList->currentIndex(), 0);

    // Entries taken out: the rows shrink with them, the scroll bar goes at ten.
    f.lstHiddenList.removeAt(11);
    f.lstHiddenList.removeAt(0);
    EXPECT_EQ(f.RowCount(), 10);
    EXPECT_TRUE(f.VScroll1->isHidden());
    f.lstHiddenList.clear();
    EXPECT_EQ(f.RowCount(), 1);
    EXPECT_TRUE(f.cmdBackup[0]->isHidden());
    f.lstHiddenList.append(BackupEntry::FromRecord(RecordOf({"new.txt", "C:\\Data\\new.txt"})));
    EXPECT_EQ(f.RowCount(), 1);
    EXPECT_FALSE(f.cmdBackup[0]->isHidden());
}
