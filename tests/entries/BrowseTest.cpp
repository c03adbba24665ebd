#include <QComboBox>
#include <optional>
#include <vector>

#include "entries/BrowseIntake.h"
#include "entries/EntriesFixture.h"

using platform::BrowseRequest;
using platform::BrowseResult;
using platform::vbCritical;
using platform::vbExclamation;
using platform::vbQuestion;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// One answer of the browse dialog: a pick, or Cancel.
struct Pick {
    std::optional<BrowseResult> result;
    std::vector<int> answers;  // of the message boxes that follow
    std::vector<Box> boxes;    // shown
    const char* taken;         // the new entry's name or backup folder; null: nothing taken
};

Pick Picked(const QString& path, const QString& name, std::vector<Box> boxes,
            const char* taken = nullptr, std::vector<int> answers = {}) {
    return Pick{BrowseResult{path, name}, std::move(answers), std::move(boxes), taken};
}

}  // namespace

class BrowseTest : public EntriesTest {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetBrowseScript([this](const BrowseRequest& r) -> std::optional<BrowseResult> {
            requests_.push_back(r);
            return next_;
        });
    }
    void TearDown() override {
        platform::SetBrowseScript({});
        EntriesTest::TearDown();
    }
    // Answers the next dialog with `pick` and runs the toolbar's first button.
    void BrowseSource(const std::optional<BrowseResult>& pick) {
        next_ = pick;
        Form().Toolbar1_ButtonClick(1);
        QApplication::processEvents();
    }
    void BrowseBackupDir(const std::optional<BrowseResult>& pick) {
        next_ = pick;
        Form().cmdBackupDir->click();
        QApplication::processEvents();
    }
    void Run(const std::vector<Pick>& picks, bool backupDirMode) {
        for (const Pick& p : picks) {
            const std::string what = p.result ? p.result->path.toStdString() : "cancel";
            ClearBoxes();
            for (int a : p.answers) {
                platform::MsgBoxScript::Answer(a);
            }
            const int entries = Form().lstHiddenList.count();
            const int folders = Form().cboBackupDirList->count();
            if (backupDirMode) {
                BrowseBackupDir(p.result);
            } else {
                BrowseSource(p.result);
            }
            EXPECT_EQ(Prompts(), p.boxes) << what;
            if (backupDirMode) {
                EXPECT_EQ(Form().cboBackupDirList->count(), folders + (p.taken ? 1 : 0)) << what;
                if (p.taken) {
                    EXPECT_EQ(Form().cboBackupDirList->currentText(), p.taken) << what;
                }
            } else {
                ASSERT_EQ(Form().lstHiddenList.count(), entries + (p.taken ? 1 : 0)) << what;
                if (p.taken) {
                    EXPECT_TRUE(Records().back().startsWith(QString(p.taken) + "<" +
                                                            p.result->path + ">D:\\Backup|"))
                        << what << " " << Records().back().toStdString();
                    EXPECT_EQ(Form().cboFileList->currentIndex(), entries) << what;
                }
                if (p.taken) {
                    EXPECT_EQ(Form().BrowsedDisplayName, p.result->displayName) << what;
                }
            }
            EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault) << what;
        }
    }

    std::optional<BrowseResult> next_;
    std::vector<BrowseRequest> requests_;
};

TEST_F(BrowseTest, TheSourceModeChecksEveryPickAndTakesItIn) {
    for (const char* f : {"C:\\Data\\report.doc", "C:\\Other\\report.doc", "G:\\disc.txt",
                          "D:\\Data\\report.doc", "C:\\Odd\\x"}) {
        WriteFile(f);
    }
    ASSERT_TRUE(LoadRecords());
    const std::vector<Pick> picks = {
        {std::nullopt, {}, {}, nullptr},  // cancelled
        Picked("", "我的電腦", {}),       // no path
        Picked(".", ".", {}),
        Picked("C:\\RECYCLED\\x.txt", "x.txt", {{Text(241), vbCritical}}),
        Picked("c:\\Recycled", "Recycled", {{Text(241), vbCritical}}),
        Picked("E:\\a.txt", "a.txt", {{Text(259), vbCritical}}),
        Picked("C:\\", "C:", {{Text(260), vbCritical}}),
        Picked("F:\\a.txt", "a.txt", {{Text(197), vbCritical}}),
        Picked("H:\\a.txt", "a.txt", {{Text(197), vbCritical}}),
        Picked("G:\\", "G:", {{Text(262), vbCritical}}),
        Picked("G:\\disc.txt", "disc.txt", {{Text(263) + kCrLf + Text(193), vbQuestion}}),
        Picked("G:\\disc.txt", "disc.txt", {{Text(263) + kCrLf + Text(193), vbQuestion}},
               "disc.txt", {platform::vbOK}),
        Picked("K:\\x.txt", "x.txt", {{Text(197), vbExclamation}}),
        Picked("C:\\Data\\page.swp", "page.SWP", {{Text(200), vbCritical}}),
        Picked("D:\\Backup", "Backup", {{Text(271), vbCritical}}),
        Picked("D:\\Backup\\x.txt", "x.txt", {{Text(272), vbCritical}}),
        // The dialog's name, which may lack the extension, names the entry.
        Picked("C:\\Data\\report.doc", "report", {}, "report"),
        Picked("C:\\Data\\report.doc", "report",
               {{Text(254) + "C:\\Data\\report.doc", vbExclamation}}),
        // Another drive's file whose copy would be the same file.
        Picked("D:\\Data\\report.doc", "report",
               {{Text(254) + "C:\\Data\\report.doc", vbExclamation}}),
        // A name made storable, and a name made unique, as for a drop.
        Picked("C:\\Odd\\x", "=x", {}, "_x"),
        Picked("C:\\Other\\report.doc", "report",
               {{Text(266) + "report" + Text(265) + Text(267), vbExclamation}}, "report-複製"),
    };
    Run(picks, false);
    // The dialog's own refusals leave no name behind.
    BrowseSource(BrowseResult{"C:\\Data\\page.swp", "page.swp"});
    EXPECT_EQ(Form().BrowsedDisplayName, QString());

    // Every dialog was the source mode's: files too, its own title, the whole tree.
    ASSERT_FALSE(requests_.empty());
    for (const BrowseRequest& r : requests_) {
        EXPECT_TRUE(r.includeFiles);
        EXPECT_EQ(r.title, Text(205));
        EXPECT_TRUE(r.rootDrivePath.isEmpty());
    }
    // One key per entry, under its final name.
    EXPECT_EQ(IniKeys(), (QStringList{"disc.txt", "report", "_x", "report-複製"}));
    EXPECT_EQ(IniValue("report"), "<C:\\Data\\report.doc>D:\\Backup|D:\\Backup\\Data*?");
    EXPECT_FALSE(Exists("D:\\Backup\\Data"));  // no immediate backup asked for
}

TEST_F(BrowseTest, TheSourceModeOnADriveThatIsNotReady) {
    MapDrive('F', "fixed", Root() + "/no-such-disk");
    ASSERT_TRUE(LoadRecords());
    Run({Picked("F:\\a.txt", "a.txt", {{Text(391), vbCritical}, {Text(391), vbCritical}}, nullptr,
                {platform::vbRetry, platform::vbCancel})},
        false);
    EXPECT_EQ(Boxes()[0].title, Text(396));
}

TEST_F(BrowseTest, AFullListOpensNoDialogAndAnImmediateBackupCopiesAtOnce) {
    QStringList records;
    for (int i = 0; i < 100; ++i) {
        records << EntryRecord(QStringLiteral("f%1.txt").arg(i),
                               QStringLiteral("C:\\Data\\f%1.txt").arg(i));
    }
    ASSERT_TRUE(LoadRecords(records));
    BrowseSource(BrowseResult{"C:\\Data\\new.txt", "new.txt"});
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(209) + kCrLf + Text(210), vbCritical}}));
    Close();
    form_.reset();

    WriteFile("C:\\Data\\a.txt", "a");
    WriteFile("C:\\Data\\b.txt", "b");
    Options options;
    options.immediate = true;
    ASSERT_TRUE(LoadRecords({EntryRecord("b.txt", "C:\\Data\\b.txt")}, options));
    ClearBoxes();
    BrowseSource(BrowseResult{"C:\\Data\\a.txt", "a.txt"});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "a");
    ASSERT_EQ(Records().size(), 2);
    EXPECT_TRUE(
        Record(1).startsWith("a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*"
                             "D:\\Backup\\Data\\a.txt?"));
    EXPECT_EQ(Form().cboFileList->currentIndex(), 1);
    EXPECT_EQ(NameColour(1), Form().NormalNameColor);
}

TEST_F(BrowseTest, TheBackupFolderModeChecksEveryPickAndAddsIt) {
    tb::WindowsFolder = QStringLiteral("C:\\Windows");
    tb::DesktopFolder = QStringLiteral("C:\\Windows\\Desktop");
    for (const char* d :
         {"E:\\Stick", "D:\\NewBackup", "C:\\Windows\\Temp", "C:\\Windows\\Desktop"}) {
        MakeDirs(d);
    }
    ASSERT_TRUE(LoadRecords());
    const std::vector<Pick> picks = {
        {std::nullopt, {}, {}, nullptr},
        Picked("", "我的電腦", {}),
        Picked("..", "..", {}),
        Picked("C:\\Recycled", "Recycled", {{Text(241), vbCritical}}),
        Picked("E:\\Stick", "Stick", {{Text(192) + kCrLf + Text(193), vbQuestion}}),
        Picked("E:\\Stick", "Stick", {{Text(192) + kCrLf + Text(193), vbQuestion}}, "E:\\Stick",
               {platform::vbOK}),
        Picked("D:\\", "D:", {{Text(196), vbExclamation}}),
        Picked("F:\\Share", "Share", {{Text(197), vbCritical}}),
        Picked("H:\\Temp", "Temp", {{Text(197), vbCritical}}),
        Picked("G:\\Disc", "Disc", {{Text(261), vbCritical}}),
        Picked("K:\\x", "x", {{Text(206), vbExclamation}}),
        Picked("C:\\Windows\\Temp", "Temp", {{Text(207), vbCritical}}),
        Picked("C:\\Windows", "Windows", {{Text(207), vbCritical}}),
        // The Desktop may hold backup folders even inside the Windows folder.
        Picked("C:\\Windows\\Desktop", "Desktop", {}, "C:\\Windows\\Desktop"),
        Picked("D:\\NewBackup", "NewBackup", {}, "D:\\NewBackup"),
    };
    Run(picks, true);
    for (const BrowseRequest& r : requests_) {
        EXPECT_FALSE(r.includeFiles);
        EXPECT_EQ(r.title, Text(206));
    }
    EXPECT_EQ(platform::GetProfileSection("BackupDir", 32767, tb::ConfigFile),
              (QStringList{"Dir0=C:\\Windows\\Desktop", "Dir1=D:\\Backup", "Dir2=D:\\NewBackup",
                           "Dir3=E:\\Stick"}));
}
