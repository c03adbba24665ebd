#include <QComboBox>
#include <QDir>
#include <QFile>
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

// The steps after the path is chosen are the drop's: the same list, the same path, each way.
// They differ only where the two ways differ: which path the box of a listed entry names, and
// whether the hourglass is still up while a box is shown.
TEST_F(BrowseTest, TheStepsAfterThePickAreTheDropsOwn) {
    for (const char* f : {"C:\\Data\\a.txt", "D:\\Data\\a.txt", "C:\\Other\\a.txt"}) {
        WriteFile(f);
    }
    // The listed entry's stored mirror folder and copy differ from the computed ones in case:
    // its identity and its copy are still those of its source and backup folder.
    const QString listed = tb::BuildListRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup",
                                               "D:\\BACKUP\\DATA", "D:\\BACKUP\\DATA\\a.txt", "");
    Options options;
    options.immediate = true;
    const QString copy = Text(265);
    const int hourglass = platform::vbHourglass;
    const int arrow = platform::vbDefault;

    const struct {
        const char* path;
        const char* dropListed;    // the path the drop's box names; null: no listed box
        const char* browseListed;  // the same for the browse intake
        int dropPointer;           // while the box is up
        int browsePointer;
        bool taken;  // as "a.txt" + text 265, after the name box
    } cases[] = {
        // Listed already, spelled in another case.
        {"C:\\DATA\\A.TXT", "C:\\Data\\a.txt", "C:\\DATA\\A.TXT", hourglass, arrow, false},
        // Another drive's file whose copy would be the listed entry's.
        {"D:\\Data\\a.txt", "C:\\Data\\a.txt", "C:\\Data\\a.txt", hourglass, arrow, false},
        // The name is taken: the name box comes under the hourglass in both.
        {"C:\\Other\\a.txt", nullptr, nullptr, hourglass, hourglass, true},
    };
    for (const auto& c : cases) {
        for (const bool browse : {false, true}) {
            const std::string what = std::string(c.path) + (browse ? " browsed" : " dropped");
            if (form_) {
                Close();
                form_.reset();
            }
            QDir(Host("D:\\Backup\\Other")).removeRecursively();
            ASSERT_TRUE(LoadRecords({listed}, options)) << what;
            const QString oldKey = IniValue("a.txt");
            ClearBoxes();
            std::vector<int> pointers;
            platform::MsgBoxScript::Watch([&](const platform::ShownBox&) {
                pointers.push_back(platform::GetMousePointer(&Form()));
            });
            if (browse) {
                BrowseSource(BrowseResult{c.path, "a.txt"});
            } else {
                Drop({c.path});
            }
            platform::MsgBoxScript::Watch({});

            const char* named = browse ? c.browseListed : c.dropListed;
            const std::vector<Box> boxes =
                c.taken ? std::vector<Box>{{Text(266) + "a.txt" + copy + Text(267), vbExclamation}}
                        : std::vector<Box>{{Text(254) + named, vbExclamation}};
            EXPECT_EQ(Prompts(), boxes) << what;
            EXPECT_EQ(pointers, std::vector<int>{browse ? c.browsePointer : c.dropPointer}) << what;
            EXPECT_EQ(platform::GetMousePointer(&Form()), arrow) << what;
            EXPECT_EQ(IniValue("a.txt"), oldKey) << what;
            if (!c.taken) {
                EXPECT_EQ(Records(), QStringList{listed}) << what;
                EXPECT_EQ(IniKeys(), QStringList{"a.txt"}) << what;
                EXPECT_EQ(Items(Form().cboFileList), QStringList{"C:\\Data\\a.txt"}) << what;
                continue;
            }
            // One key, under the final name, written before the immediate backup made the copy.
            ASSERT_EQ(Records().size(), 2) << what;
            EXPECT_TRUE(Record(1).startsWith("a.txt" + copy +
                                             "<C:\\Other\\a.txt>D:\\Backup|"
                                             "D:\\Backup\\Other*"
                                             "D:\\Backup\\Other\\a.txt?"))
                << what;
            EXPECT_EQ(IniKeys(), (QStringList{"a.txt", "a.txt" + copy})) << what;
            EXPECT_EQ(IniValue("a.txt" + copy), "<C:\\Other\\a.txt>D:\\Backup|D:\\Backup\\Other*?")
                << what;
            EXPECT_EQ(ReadFile("D:\\Backup\\Other\\a.txt"), "x") << what;
            EXPECT_EQ(Form().txtBackupName[1]->text(), "a.txt" + copy) << what;
            EXPECT_EQ(Form().cboFileList->currentIndex(), 1) << what;
        }
    }
}

// A pick is judged where it really lies, with the links of every level resolved; a source is
// taken in with the links above its last level resolved, a backup folder at its real place.
TEST_F(BrowseTest, APickThroughALinkIsJudgedWhereItReallyLies) {
    const QString outside = Root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/Bk"));
    {
        QFile o(outside + "/file.txt");
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    }
    for (const char* f : {"F:\\share\\file.txt", "E:\\e.txt", "G:\\disc.txt",
                          "C:\\Real\\Docs\\a.txt", "C:\\Real\\b.txt"}) {
        WriteFile(f);
    }
    for (const char* d : {"F:\\Bk", "E:\\Bk", "C:\\Real\\Bk", "C:\\Data"}) {
        MakeDirs(d);
    }
    auto link = [&](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(target, Host(at))) << at.toStdString();
    };
    link(Root() + "/f", "C:\\Data\\net");
    link(outside, "C:\\Data\\nowhere");
    link(Root() + "/e", "C:\\Data\\stick");
    link(Host("G:\\disc.txt"), "C:\\Data\\disc.txt");
    link(Root() + "/d", "C:\\Data\\disk");
    link(Host("C:\\Real"), "C:\\Data\\real");
    link(Host("C:\\Real\\b.txt"), "C:\\Data\\b.txt");
    ASSERT_TRUE(LoadRecords());

    Run({Picked("C:\\Data\\net\\share\\file.txt", "file.txt", {{Text(197), vbCritical}}),
         Picked("C:\\Data\\nowhere\\file.txt", "file.txt", {{Text(197), vbExclamation}}),
         Picked("C:\\Data\\stick\\e.txt", "e.txt", {{Text(259), vbCritical}}),
         Picked("C:\\Data\\disk", "disk", {{Text(260), vbCritical}}),
         Picked("C:\\Data\\disc.txt", "disc.txt", {{Text(263) + kCrLf + Text(193), vbQuestion}})},
        false);
    Run({Picked("C:\\Data\\net\\Bk", "Bk", {{Text(197), vbCritical}}),
         Picked("C:\\Data\\nowhere\\Bk", "Bk", {{Text(206), vbExclamation}}),
         Picked("C:\\Data\\stick\\Bk", "Bk", {{Text(192) + kCrLf + Text(193), vbQuestion}}),
         Picked("C:\\Data\\disk", "disk", {{Text(196), vbExclamation}}),
         Picked("C:\\Data\\real\\Bk", "Bk", {}, "C:\\Real\\Bk")},
        true);
    EXPECT_TRUE(Records().isEmpty());

    // Sources on a fixed disk: the path with the links on its way resolved; a link to a file
    // stays the source.
    for (const auto& [picked, taken] :
         {std::pair<QString, QString>{"C:\\Data\\real\\Docs\\a.txt", "C:\\Real\\Docs\\a.txt"},
          {"C:\\Data\\b.txt", "C:\\Data\\b.txt"}}) {
        SCOPED_TRACE(picked.toStdString());
        ClearBoxes();
        Form().cboBackupDirList->setCurrentIndex(Form().cboBackupDirList->findText("D:\\Backup"));
        BrowseSource(BrowseResult{picked, tb::ExtractFileName(picked)});
        EXPECT_TRUE(Boxes().empty());
        ASSERT_FALSE(Records().isEmpty());
        EXPECT_TRUE(
            Records().back().startsWith(tb::ExtractFileName(picked) + "<" + taken + ">D:\\Backup|" +
                                        tb::MirrorFolderOf(taken, "D:\\Backup").Text() + "*"))
            << Records().back().toStdString();
    }
    EXPECT_EQ(Records().size(), 2);
}
