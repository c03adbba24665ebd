/*
 * Checks how the main window takes its seven [Color] settings: each value is read at load, bad or
 * missing ones fall back to defaults and some are written back, and the results paint the list
 * area, the rows and the buttons. Encoded system colours follow the desktop palette, and
 * RefreshColors rereads the file and repaints every row. Each table case rebuilds the settings
 * file, loads a fresh window, and compares each stored field and each file text. It then closes
 * the window and checks that the file texts did not change.
 */
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "colours/ColorModel.h"
#include "core/Globals.h"
#include "mainwindow/ListFixture.h"
#include "platform/Profile.h"

using namespace tb;

namespace {

// Same order as the fields in FieldOf and the columns of ColorCase, so one index k pairs a key
// with its field and its two expected values.
const char* const kKeys[] = {"BackColor",   "NormalColor",  "ModifiedColor", "NoSourceColor",
                             "BackupColor", "RestoreColor", "DeleteColor"};

QString Stored(const char* key) {
    return platform::GetProfileString("Color", key, "<none>", 1024, ConfigFile);
}

qint32 FieldOf(const frmMain& f, int k) {
    // Pointers to members in kKeys order; k must lie in 0 to 6.
    const qint32 MainWindowLink::*fields[] = {
        &MainWindowLink::ListBackColor,     &MainWindowLink::NormalNameColor,
        &MainWindowLink::ModifiedNameColor, &MainWindowLink::NoSourceNameColor,
        &MainWindowLink::BackupButtonColor, &MainWindowLink::RestoreButtonColor,
        &MainWindowLink::DeleteButtonColor};
    return f.*fields[k];
}

}  // namespace

// One [Color] section as the file holds it, the seven values taken and the seven texts the
// file holds afterwards (null: the key is missing).
struct ColorCase {
    const char* what;
    const char* section;
    qint32 values[7];
    const char* after[7];
};

TEST_F(ListTest, ColorRepairTable) {
    // Short names keep the table rows readable; the expected texts are these defaults written as
    // signed decimals.
    constexpr qint32 N = DefaultNormalNameColor, M = DefaultModifiedNameColor,
                     S = DefaultNoSourceNameColor, B = DefaultButtonColor, L = DefaultListBackColor;
    // The cases show the repair rules. Missing, empty or lettered values are reset one by one, but
    // BackColor is never written back. A value outside 32 bits anywhere from NormalColor to
    // DeleteColor resets and rewrites all six of them. Fractions round half to even in memory, for
    // example 2.5 to 2 and -7.5 to -8, while the file keeps the text.
    const ColorCase cases[] = {
        {"no section",
         "",
         {L, N, M, S, B, B, B},
         {nullptr, "-2147483630", "16711680", "255", "-2147483633", "-2147483633", "-2147483633"}},
        {"all good",
         "BackColor=65280\nNormalColor=1\nModifiedColor=2\nNoSourceColor=3\nBackupColor=4\n"
         "RestoreColor=5\nDeleteColor=-2147483643\n",
         {65280, 1, 2, 3, 4, 5, qint32(0x80000005)},
         {"65280", "1", "2", "3", "4", "5", "-2147483643"}},
        {"letters in BackColor",
         "BackColor=abc\nNormalColor=1\nModifiedColor=2\nNoSourceColor=3\nBackupColor=4\n"
         "RestoreColor=5\nDeleteColor=6\n",
         {L, 1, 2, 3, 4, 5, 6},
         {"abc", "1", "2", "3", "4", "5", "6"}},
        {"BackColor beyond 32 bits",
         "BackColor=12345678901\nNormalColor=1\nModifiedColor=2\nNoSourceColor=3\n"
         "BackupColor=4\nRestoreColor=5\nDeleteColor=6\n",
         {L, 1, 2, 3, 4, 5, 6},
         {"12345678901", "1", "2", "3", "4", "5", "6"}},
        {"letters in ModifiedColor",
         "NormalColor=1\nModifiedColor=blue\nNoSourceColor=3\nBackupColor=4\nRestoreColor=5\n"
         "DeleteColor=6\n",
         {L, 1, M, 3, 4, 5, 6},
         {nullptr, "1", "16711680", "3", "4", "5", "6"}},
        {"missing and empty keys",
         "NormalColor=1\nNoSourceColor=\nRestoreColor=5\n",
         {L, 1, M, S, B, 5, B},
         {nullptr, "1", "16711680", "255", "-2147483633", "5", "-2147483633"}},
        {"eleven digits reset all six",
         "NormalColor=12345678901\nModifiedColor=2\nNoSourceColor=3\nBackupColor=4\n"
         "RestoreColor=5\nDeleteColor=65280\n",
         {L, N, M, S, B, B, B},
         {nullptr, "-2147483630", "16711680", "255", "-2147483633", "-2147483633", "-2147483633"}},
        {"bad key after a good one, out of range later",
         "NormalColor=x\nModifiedColor=2\nNoSourceColor=3\nBackupColor=4\nRestoreColor=5\n"
         "DeleteColor=-2147483649\n",
         {L, N, M, S, B, B, B},
         {nullptr, "-2147483630", "16711680", "255", "-2147483633", "-2147483633", "-2147483633"}},
        {"fractions round, halves to even, and stay",
         "BackColor=2.5\nNormalColor=1.5\nModifiedColor=-7.5\nNoSourceColor=3\nBackupColor=4\n"
         "RestoreColor=5\nDeleteColor=6\n",
         {2, 2, -8, 3, 4, 5, 6},
         {"2.5", "1.5", "-7.5", "3", "4", "5", "6"}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first lets a case with an empty section start with no settings file at
        // all.
        QFile::remove(IniPath());
        if (*c.section) {
            WriteIni(QByteArray("[Color]\n") + c.section);
        }
        ASSERT_TRUE(Load());
        frmMain& f = Form();
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(FieldOf(f, k), c.values[k]) << kKeys[k];
            EXPECT_EQ(Stored(kKeys[k]), c.after[k] ? QString(c.after[k]) : QString("<none>"))
                << kKeys[k];
        }
        // The list area and row 0 in the list colour, the row 0 buttons in theirs.
        EXPECT_EQ(BackColorOf(f.picListWindow), f.ListBackColor);
        EXPECT_EQ(BackColorOf(f.picContainer), f.ListBackColor);
        EXPECT_EQ(f.picListWindow->palette().color(QPalette::Window), ToQColor(f.ListBackColor));
        EXPECT_EQ(f.txtBackupName[0]->palette().color(QPalette::Base), ToQColor(f.ListBackColor));
        // Closing runs the unload, so the check below shows that closing leaves the repaired texts
        // alone.
        Close();
        // The unload never writes the colours.
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(Stored(kKeys[k]), c.after[k] ? QString(c.after[k]) : QString("<none>"))
                << kKeys[k];
        }
        // Dropping the window makes the next Load build a new one rather than reuse this one.
        form_.reset();
    }
}

TEST_F(ListTest, DefaultColoursOnScreen) {
    ASSERT_TRUE(LoadWith({{"a.txt", "C:\\Data\\a.txt"}}));
    frmMain& f = Form();
    EXPECT_EQ(f.picContainer->palette().color(QPalette::Window), QColor(255, 224, 192));
    EXPECT_EQ(f.lblBackupName[0]->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // System colours stay encoded and paint with the desktop's roles.
    const QPalette desktop = QApplication::palette();
    // The field keeps the encoded system value, while the palette shows the desktop's Button
    // colour in its place.
    EXPECT_EQ(BackColorOf(f.cmdBackup[0]), qint32(0x8000000F));
    EXPECT_EQ(f.cmdBackup[0]->palette().color(QPalette::Button), desktop.color(QPalette::Button));
    EXPECT_EQ(ToQColor(qint32(0x80000012)), desktop.color(QPalette::ButtonText));
    EXPECT_EQ(ToQColor(qint32(0x80000005)), desktop.color(QPalette::Base));
    EXPECT_EQ(ToQColor(qint32(0x80000008)), desktop.color(QPalette::Text));
    EXPECT_EQ(ToQColor(qint32(0x800000FF)), QColor(0, 0, 0));  // no such system colour
    // Plain values hold red in the low byte, then green, then blue: 0x00332211 gives red 0x11,
    // green 0x22, blue 0x33.
    EXPECT_EQ(ToQColor(0x00332211), QColor(0x11, 0x22, 0x33));

    // The desktop's palette changes: the buttons follow it, the fixed colours stay.
    const QPalette before = QApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Button, QColor(10, 20, 30));
    // processEvents delivers the palette change, so the buttons repaint from the new desktop
    // colour.
    QApplication::setPalette(changed);
    QApplication::processEvents();
    EXPECT_EQ(f.cmdBackup[0]->palette().color(QPalette::Button), QColor(10, 20, 30));
    EXPECT_EQ(BackColorOf(f.cmdBackup[0]), qint32(0x8000000F));
    EXPECT_EQ(f.picContainer->palette().color(QPalette::Window), QColor(255, 224, 192));
    // Restoring the palette keeps the change from reaching later tests.
    QApplication::setPalette(before);
}

TEST_F(ListTest, RefreshColorsReadsAgainAndRepaintsEveryRow) {
    // Only a.txt exists, so row 1 ("gone.txt") shows as having no source and row 0 as having no
    // copy yet.
    WriteFile("C:\\Data\\a.txt");
    ASSERT_TRUE(LoadWith({{"a.txt", "C:\\Data\\a.txt"}, {"gone.txt", "C:\\Data\\gone.txt"}}));
    frmMain& f = Form();
    // The file changes after the load, so the new colours can only come from the reread that
    // RefreshColors does.
    platform::WriteProfileString("Color", "BackColor", "65280", ConfigFile);
    platform::WriteProfileString("Color", "ModifiedColor", "123", ConfigFile);
    platform::WriteProfileString("Color", "NoSourceColor", "456", ConfigFile);
    platform::WriteProfileString("Color", "DeleteColor", "789", ConfigFile);
    f.RefreshColors();
    EXPECT_EQ(f.ListBackColor, 65280);
    EXPECT_EQ(BackColorOf(f.picListWindow), 65280);
    for (size_t i : {size_t(0), size_t(1)}) {
        EXPECT_EQ(BackColorOf(f.txtBackupName[i]), 65280);
        EXPECT_EQ(BackColorOf(f.picIcon[i]), 65280);
        EXPECT_EQ(BackColorOf(f.cmdDelete[i]), 789);
    }
    EXPECT_EQ(ForeColorOf(f.lblBackupName[0]), 123);  // no copy yet: modified
    EXPECT_EQ(ForeColorOf(f.lblBackupName[1]), 456);  // source missing

    // With an empty list only the list area and row 0 are painted.
    f.lstHiddenList.clear();
    f.RefreshAllList();
    f.RefreshControls();
    platform::WriteProfileString("Color", "BackColor", "255", ConfigFile);
    f.RefreshColors();
    EXPECT_EQ(BackColorOf(f.picContainer), 255);
    EXPECT_EQ(BackColorOf(f.txtBackupName[0]), 255);
}
