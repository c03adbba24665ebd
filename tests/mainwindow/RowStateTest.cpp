/*
 * Builds files and folders on simulated drives, loads them as entries and checks what each row
 * shows. Drive letters stand for the kinds named in the cases, such as removable, remote, RAM
 * disk, CD-ROM and unmapped. The first test colours each row's name by its state: normal, modified
 * or no source. That state comes from whether the source and copy exist, their types, and the
 * archive bit. The other tests check the copy icon, the date and location labels with their
 * tooltips, the labels' sizing after a full rebuild, and CompressPath.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "colours/ColorModel.h"
#include "mainwindow/ListFixture.h"
#include "platform/Files.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// The three states a row's name can show, each with its own colour in the window.
enum class State { Normal, Modified, NoSource };

// NoSource breaks out of the switch to the final return, so every value gets a colour.
qint32 ColourOf(const frmMain& f, State s) {
    switch (s) {
        case State::Normal:
            return f.NormalNameColor;
        case State::Modified:
            return f.ModifiedNameColor;
        case State::NoSource:
            break;
    }
    return f.NoSourceNameColor;
}

bool SamePicture(const QPixmap& a, const QPixmap& b) {
    // A null pixmap never matches, so two empty pictures do not count as the same; the others are
    // compared pixel by pixel through QImage.
    return !a.isNull() && !b.isNull() && a.toImage() == b.toImage();
}

}  // namespace

// Each case: what lies on disk and the state its row shows.
struct StateCase {
    const char* what;
    QString source;
    // An empty copy is also recorded without a date, so the row has no copy.
    QString copy;       // empty: no copy recorded
    bool sourceFolder;  // make the source as a folder
    bool copyFolder;    // make the copy as a folder
    // False leaves the source path absent from the disk.
    bool makeSource;
    bool makeCopy;
    // Applied only to a source that exists and is a file.
    bool clearArchive;  // the source was backed up (archive cleared)
    // Rewrites the source after the clear, which sets the archive bit again.
    bool changeAfter;   // the source changed after that
    State state;
};

TEST_F(ListTest, RowStateByDriveSourceAndCopy) {
    const StateCase cases[] = {
        {"backed-up file", "C:\\Data\\a.txt", "D:\\Backup\\Data\\a.txt", false, false, true, true,
         true, false, State::Normal},
        {"changed since backup", "C:\\Data\\b.txt", "D:\\Backup\\Data\\b.txt", false, false, true,
         true, true, true, State::Modified},
        {"archive set, copy there", "C:\\Data\\c.txt", "D:\\Backup\\Data\\c.txt", false, false,
         true, true, false, false, State::Modified},
        {"no copy yet", "C:\\Data\\d.txt", "", false, false, true, false, true, false,
         State::Modified},
        {"copy recorded but gone", "C:\\Data\\e.txt", "D:\\Backup\\Data\\e.txt", false, false, true,
         false, true, false, State::Modified},
        {"file whose copy is a folder", "C:\\Data\\f.txt", "D:\\Backup\\Data\\f.txt", false, true,
         true, true, true, false, State::Modified},
        {"missing source", "C:\\Data\\gone.txt", "D:\\Backup\\Data\\gone.txt", false, false, false,
         true, false, false, State::NoSource},
        {"folder with folder copy", "C:\\Docs", "D:\\Backup\\Docs", true, true, true, true, false,
         false, State::Normal},
        {"folder whose copy is a file", "C:\\Pics", "D:\\Backup\\Pics", true, false, true, true,
         false, false, State::Modified},
        {"folder without copy", "C:\\Music", "", true, false, true, false, false, false,
         State::Modified},
        {"removable source with copy", "E:\\Stick\\s.txt", "D:\\Backup\\Stick\\s.txt", false, false,
         true, true, true, false, State::NoSource},
        {"remote source", "F:\\Share\\r.txt", "D:\\Backup\\Share\\r.txt", false, false, true, true,
         true, false, State::NoSource},
        {"ram disk source", "H:\\Tmp\\t.txt", "", false, false, true, false, true, false,
         State::NoSource},
        {"cd-rom file with copy", "G:\\Disc\\k.txt", "D:\\Backup\\Disc\\k.txt", false, false, true,
         true, false, false, State::Normal},
        {"cd-rom file, copy is a folder", "G:\\Disc\\m.txt", "D:\\Backup\\Disc\\m.txt", false, true,
         true, true, false, false, State::Normal},
        {"cd-rom file without copy", "G:\\Disc\\n.txt", "", false, false, true, false, false, false,
         State::Modified},
        {"cd-rom source missing", "G:\\Disc\\o.txt", "D:\\Backup\\Disc\\o.txt", false, false, false,
         true, false, false, State::NoSource},
        {"unmapped drive", "Q:\\Data\\q.txt", "D:\\Backup\\Data\\q.txt", false, false, false, true,
         false, false, State::NoSource},
    };
    std::vector<Entry> entries;
    // Stays true only while every cleared file really lost its archive bit; the expected states
    // depend on that bit.
    bool archiveKept = true;
    for (const StateCase& c : cases) {
        if (c.makeSource) {
            if (c.sourceFolder) {
                WriteFile(c.source + "\\inside.txt");
            } else {
                WriteFile(c.source, "first");
            }
        }
        if (c.makeCopy) {
            if (c.copyFolder) {
                MakeDirs(c.copy);
            } else {
                WriteFile(c.copy, "first");
            }
        }
        if (c.clearArchive && c.makeSource && !c.sourceFolder) {
            ClearArchiveAttr(c.source);
            archiveKept = archiveKept &&
                          !(platform::GetAttributes(c.source) & platform::FILE_ATTRIBUTE_ARCHIVE);
        }
        if (c.changeAfter) {
            // The pause keeps the rewrite's time apart from the first write's.
            QThread::msleep(5);
            WriteFile(c.source, "changed");
        }
        // The case's description serves as the entry name; the copy date is recorded only when a
        // copy path is.
        entries.push_back({QString::fromLatin1(c.what), c.source, "D:\\Backup", c.copy,
                           c.copy.isEmpty() ? QString() : "2024/03/05 13:02:03"});
    }
    if (!archiveKept) {
        GTEST_SKIP() << "the file system keeps no attributes";
    }
    ASSERT_TRUE(LoadWith(entries));
    frmMain& f = Form();
    ASSERT_EQ(f.RowCount(), int(std::size(cases)));
    // Colours that tell the states apart on screen too.
    ASSERT_NE(ToQColor(f.NormalNameColor), ToQColor(f.ModifiedNameColor));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StateCase& c = cases[i];
        SCOPED_TRACE(c.what);
        // Restore, Delete and the icon need a copy that is both recorded and made: "copy recorded
        // but gone" has the path but no copy, so its buttons are disabled, while a folder standing
        // where a file copy belongs still counts.
        const bool copyThere = c.makeCopy && !c.copy.isEmpty();
        EXPECT_EQ(ForeColorOf(f.lblBackupName[i]), ColourOf(f, c.state));
        EXPECT_EQ(f.lblBackupName[i]->palette().color(QPalette::WindowText),
                  ToQColor(ColourOf(f, c.state)));
        EXPECT_EQ(f.txtBackupName[i]->text(), QString::fromLatin1(c.what));
        EXPECT_EQ(f.cmdRestore[i]->isEnabled(), copyThere);
        EXPECT_EQ(f.cmdDelete[i]->isEnabled(), copyThere);
        // Backup stays enabled in every state, even with no source.
        EXPECT_TRUE(f.cmdBackup[i]->isEnabled());
        EXPECT_EQ(f.picIcon[i]->isHidden(), !copyThere);
    }
    // A backup makes a changed file up to date again.
    ClearArchiveAttr("C:\\Data\\b.txt");
    f.SetBackup(1);
    EXPECT_EQ(ForeColorOf(f.lblBackupName[1]), f.NormalNameColor);
}

TEST_F(ListTest, CopyIconLocationLabelsAndTheirTooltips) {
    WriteFile("C:\\Data\\a.txt");
    WriteFile("D:\\Backup\\Data\\a.txt");
    WriteFile("C:\\Docs\\x.txt");
    MakeDirs("D:\\Backup\\Docs");
    const QString longCopy = "D:\\Backup\\Projects\\Reports\\2001\\Summary of the year.txt";
    WriteFile("C:\\Projects\\Reports\\2001\\Summary of the year.txt");
    WriteFile(longCopy);
    ASSERT_TRUE(LoadWith({
        {"a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\a.txt",
         "2024/03/05 13:02:03@"},
        {"Docs", "C:\\Docs", "D:\\Backup", "D:\\Backup\\Docs", "2024/03/06"},
        {"Summary", "C:\\Projects\\Reports\\2001\\Summary of the year.txt", "D:\\Backup", longCopy,
         "2024/03/07 08:00:00"},
        {"none.txt", "C:\\Data\\none.txt", "D:\\Backup", "", "?"},
    }));
    frmMain& f = Form();
    // The stand-by picture, used later when a copy has vanished.
    const QPixmap standby = f.Image1->pixmap();

    // Every row with a copy shows its type's icon; a file's and a folder's differ.
    const QPixmap fileIcon = f.picIcon[0]->pixmap();
    const QPixmap folderIcon = f.picIcon[1]->pixmap();
    EXPECT_FALSE(fileIcon.isNull());
    EXPECT_FALSE(folderIcon.isNull());
    EXPECT_FALSE(SamePicture(fileIcon, folderIcon));
    EXPECT_FALSE(SamePicture(fileIcon, standby));
    // The icon is at most 16 device-independent pixels wide.
    EXPECT_LE(fileIcon.deviceIndependentSize().width(), 16);
    // The row without a copy gets no icon.
    EXPECT_TRUE(f.picIcon[3]->pixmap().isNull());

    // The selected first entry: the date without the schedule mark, the short path whole.
    EXPECT_EQ(f.lblBackupTime->text(), "2024/03/05 13:02:03");
    EXPECT_EQ(f.lblBackupTime->toolTip(), "2024/03/05 13:02:03");
    EXPECT_EQ(f.lblBackupPath->text(), "D:\\Backup\\Data\\a.txt");
    EXPECT_EQ(f.lblBackupPath->toolTip(), "D:\\Backup\\Data\\a.txt");
    EXPECT_GT(f.lblBackupPath->width(), f.lblBackupTime->width());

    // A long copy path is shown shortened, its tooltip keeps it whole.
    f.SetBackup(2);
    // Projects and Reports each become "..", which keeps the root and the last folder.
    EXPECT_EQ(f.lblBackupPath->text(), "D:\\Backup\\..\\..\\2001\\Summary of the year.txt");
    EXPECT_EQ(f.lblBackupPath->toolTip(), longCopy);

    // No copy: both captions empty, the tooltips as the record stands.
    f.SetBackup(3);
    EXPECT_TRUE(f.lblBackupTime->text().isEmpty());
    EXPECT_TRUE(f.lblBackupPath->text().isEmpty());
    // With no copy the tooltip shows the record's date text as it is, here "?".
    EXPECT_EQ(f.lblBackupTime->toolTip(), "?");

    // The copy vanished under the row: the stand-by picture.
    f.GetIcon(0, "D:\\Backup\\Data\\vanished.txt");
    EXPECT_TRUE(SamePicture(f.picIcon[0]->pixmap(), standby));
    EXPECT_FALSE(f.picIcon[0]->isHidden());
    // An empty path leaves the stand-by picture in place.
    f.GetIcon(0, "");  // nothing to show: left as it is
    EXPECT_TRUE(SamePicture(f.picIcon[0]->pixmap(), standby));
}

TEST_F(ListTest, LocationLabelsFitTheLastRowDrawnWhenAllRowsAreDrawnAgain) {
    const QString longCopy = "D:\\Backup\\Data\\A much longer name of a copy.txt";
    WriteFile("C:\\Data\\a.txt");
    WriteFile("D:\\Backup\\Data\\a.txt");
    WriteFile("C:\\Data\\b.txt");
    WriteFile("C:\\Data\\A much longer name of a copy.txt");
    WriteFile(longCopy);
    ASSERT_TRUE(LoadWith({
        {"a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\a.txt", "2024/03/05"},
        {"b.txt", "C:\\Data\\b.txt", "D:\\Backup", "", ""},
        {"long", "C:\\Data\\A much longer name of a copy.txt", "D:\\Backup", longCopy,
         "2024/03/07 08:00:00"},
    }));
    frmMain& f = Form();
    auto fits = [](QLabel* l) {
        // A label fits when its width in twips equals its size hint converted to twips.
        return platform::TwipsWidth(l) == platform::ToTwips(l->sizeHint().width());
    };
    EXPECT_EQ(f.lblBackupPath->text(), "D:\\Backup\\Data\\a.txt");  // the first, selected
    EXPECT_TRUE(fits(f.lblBackupPath));
    EXPECT_TRUE(fits(f.lblBackupTime));
    const int firstWidth = f.lblBackupPath->width();

    // A row that cannot go on its own: the whole view is built again, nothing selected, and
    // the labels keep what the last row drawn put there, sized to it.
    f.UnloadControls(1);
    EXPECT_EQ(f.lblBackupPath->toolTip(), longCopy);
    EXPECT_EQ(f.lblBackupTime->text(), "2024/03/07 08:00:00");
    EXPECT_TRUE(fits(f.lblBackupPath));
    EXPECT_TRUE(fits(f.lblBackupTime));
    EXPECT_GT(f.lblBackupPath->width(), firstWidth);
}

TEST_F(ListTest, CompressPathKeepsTheFirstAndLastFolders) {
    ASSERT_TRUE(Load());
    frmMain& f = Form();
    const std::pair<QString, QString> cases[] = {
        {"D:\\Backup\\Projects\\Reports\\2001\\Summary of the year.doc",
         "D:\\Backup\\..\\..\\2001\\Summary of the year.doc"},
        {"E:\\Backup\\Program Files\\Office\\Templates", "E:\\Backup\\..\\Office\\Templates"},
        {"D:\\Backup\\VeryLongFolderNameForTesting\\file.txt",
         "D:\\Backup\\VeryLongFolderNameForTesting\\file.txt"},
        {"D:\\Backup\\a\\b\\c\\d\\e\\f.txt", "D:\\Backup\\..\\..\\..\\..\\e\\f.txt"},
        {"D:\\Backup\\Data\\Docs\\", "D:\\Backup\\Data\\Docs\\"},
        {"D:\\ Backup \\Archive\\Old Files\\Work\\ a.txt ", "D:\\Backup\\..\\..\\Work\\a.txt"},
        {"NoBackslashAtAll", "NoBackslashAtAll"},
        {"\\\\", "\\\\"},
    };
    for (const auto& [path, shown] : cases) {
        // In the table, each folder between the given root and the last folder becomes "..".
        // Spaces around parts are dropped. A path ending in a backslash, one with no backslash,
        // and "\\\\" come back unchanged.
        EXPECT_EQ(f.CompressPath(path, "D:\\Backup"), shown) << path.toStdString();
    }
}
