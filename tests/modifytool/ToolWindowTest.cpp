/*
 * Tests of the modify tool window: the texts and state it opens with, how each operation changes
 * tips, boxes and frames, which drops and browse answers are refused before anything changes, how
 * the totals reset, and how the main window hides and comes back when the tool opens from the
 * toolbar or the tray. Most tests use ModifyTest's emulated drives: files are written there,
 * dropped or browsed, and the report panel, message boxes, DING count and file attributes are
 * checked afterwards. ToolOpeningTest builds on ListTest instead, so it can load the main window
 * and open the tool through its dialog gate.
 */
#include <QDir>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/Start.h"
#include "core/Globals.h"
#include "mainwindow/DialogGate.h"
#include "mainwindow/TrayIcon.h"
#include "modifytool/ModifyFixture.h"
#include "support/ListFixture.h"

using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_READONLY;

using ToolWindowTest = ModifyTest;

TEST_F(ToolWindowTest, OpensWithOperationZeroAndItsTexts) {
    frmModify& f = Form();
    EXPECT_EQ(f.windowTitle(), Text(450));
    // Button captions are the loaded text plus a mnemonic suffix.
    EXPECT_EQ(f.cmdBrowse->text(), Text(145) + "(&B)");
    EXPECT_EQ(f.cmdBrowse->toolTip(), Text(465));
    EXPECT_EQ(f.cmdExit[0]->text(), Text(144) + "(&E)");
    EXPECT_EQ(f.cmdExit[1]->text(), Text(144) + "(&E)");
    EXPECT_EQ(f.cmdOk->text(), Text(298) + "(&O)");
    EXPECT_EQ(f.picDropArea->toolTip(), Text(451));
    EXPECT_EQ(f.fraOperation[0]->title(), Text(459));
    EXPECT_EQ(f.fraOperation[1]->title(), Text(460));
    EXPECT_TRUE(f.optOperation[0]->isChecked());
    EXPECT_TRUE(f.optFileFolder[0]->isChecked());
    // mintOperation and mintFileFolder match the options checked at start.
    EXPECT_EQ(f.mintOperation, 0);
    EXPECT_EQ(f.mintFileFolder, 0);
    EXPECT_EQ(f.mstrDoneMessage, Text(455));
    EXPECT_EQ(f.txtReadOnlyType->text(), ".*");
    EXPECT_EQ(f.txtNowType->text(), ".txt");
    EXPECT_EQ(f.txtNewType->text(), ".txt");
    EXPECT_TRUE(f.fraOperation[0]->isVisible());
    EXPECT_FALSE(f.fraOperation[1]->isVisible());
    EXPECT_FALSE(f.fraMessage->isVisible());
    EXPECT_FALSE(f.imgType->isVisible());
    EXPECT_TRUE(f.chkPropertities[0]->isEnabled());
    // Under operation 0, boxes 1 to 3 are shown but disabled; only box 0 is enabled.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(f.chkPropertities[size_t(i)]->isVisible());
        EXPECT_FALSE(f.chkPropertities[size_t(i)]->isEnabled());
    }
    EXPECT_EQ(f.chkPropertities[3]->text(), Text(506));
    EXPECT_EQ(f.optOperation[2]->text(), Text(497));
    EXPECT_EQ(f.optFileFolder[2]->toolTip(), Text(473));
    // Both operation frames take the same place, and only one is visible at a time.
    EXPECT_EQ(f.fraOperation[1]->geometry(), f.fraOperation[0]->geometry());
    // The expected size comes from design values passed through platform::Tw.
    EXPECT_EQ(f.size(), QSize(platform::Tw(2835), platform::Tw(3450)));
}

TEST_F(ToolWindowTest, EachOperationSetsItsTextsAndBoxes) {
    frmModify& f = Form();
    // Each row gives an operation, the message ids it should show, and whether the property boxes
    // and the type picture appear.
    const struct {
        int operation;
        int dropTip, done, browseTip;
        bool boxesShown, boxesEnabled, picture;
    } cases[] = {
        {1, 486, 487, 488, true, false, false},
        {2, 499, 500, 488, true, true, false},  // the browse tip stays from before
        {3, 480, 482, 481, false, false, true},
        {0, 483, 484, 485, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Filling both boxes before each choice shows which box the choice resets: operations
        // other than 3 put ".*" back in txtReadOnlyType, while operation 3 puts ".txt" in
        // txtNowType and leaves txtReadOnlyType as it was.
        f.txtReadOnlyType->setText(".x");
        f.txtNowType->setText(".y");
        Choose(c.operation);
        EXPECT_EQ(f.mintOperation, c.operation);
        EXPECT_EQ(f.picDropArea->toolTip(), Text(c.dropTip));
        EXPECT_EQ(f.mstrDoneMessage, Text(c.done));
        EXPECT_EQ(f.cmdBrowse->toolTip(), Text(c.browseTip));
        EXPECT_EQ(f.imgType->isVisible(), c.picture);
        if (c.picture) {
            EXPECT_EQ(f.imgType->toolTip(), Text(c.dropTip));
        }
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(f.chkPropertities[size_t(i)]->isVisible(), c.boxesShown);
            if (c.boxesShown) {
                EXPECT_EQ(f.chkPropertities[size_t(i)]->isEnabled(), c.boxesEnabled);
            }
        }
        const bool change = c.operation == 3;
        EXPECT_EQ(f.fraOperation[0]->isVisible(), !change);
        EXPECT_EQ(f.fraOperation[1]->isVisible(), change);
        if (change) {
            EXPECT_EQ(f.txtNowType->text(), ".txt");
            EXPECT_EQ(f.txtReadOnlyType->text(), ".x");
        } else {
            // Outside operation 3, the frame title follows the caption of the chosen option.
            EXPECT_EQ(f.fraOperation[0]->title(), f.optOperation[size_t(c.operation)]->text());
            EXPECT_EQ(f.txtReadOnlyType->text(), ".*");
        }
        // The read-only box is checked exactly when operation 1 is chosen.
        EXPECT_EQ(f.chkPropertities[0]->isChecked(), c.operation == 1);
    }

    // The read-only box chooses between operations 0 and 1.
    f.chkPropertities[0]->click();
    EXPECT_EQ(f.mintOperation, 1);
    EXPECT_TRUE(f.optOperation[1]->isChecked());
    EXPECT_EQ(f.mstrDoneMessage, Text(487));
    f.chkPropertities[0]->click();
    EXPECT_EQ(f.mintOperation, 0);
    EXPECT_EQ(f.picDropArea->toolTip(), Text(483));
    // In operation 2 the boxes are plain choices.
    Choose(2);
    // Under operation 2 a click on box 0 only changes the box, not the operation.
    f.chkPropertities[0]->click();
    EXPECT_EQ(f.mintOperation, 2);
    Scope(1);
    EXPECT_EQ(f.mintFileFolder, 1);
}

TEST_F(ToolWindowTest, AllTypesHoldsThroughAnotherOperation) {
    WriteFile("C:\\T\\a.txt");
    WriteFile("C:\\T\\b.md");
    Choose(3);
    // chkAllType forces txtNowType to ".*" and disables it.
    Form().chkAllType->setChecked(true);
    EXPECT_EQ(Form().txtNowType->text(), ".*");
    EXPECT_FALSE(Form().txtNowType->isEnabled());
    Choose(0);
    // After leaving operation 3 and coming back, the box shows ".txt" again but stays disabled
    // while chkAllType is checked; the drop below then renames both a.txt and b.md, so all types
    // still applies.
    Choose(3);
    EXPECT_EQ(Form().txtNowType->text(), ".txt");
    EXPECT_FALSE(Form().txtNowType->isEnabled());
    Form().txtNewType->setText(".doc");
    Drop({"C:\\T"});
    // One folder dropped: 2 matched, 2 changed, no subfolders, and no loose files in the files
    // part.
    EXPECT_EQ(Report(), DropReport(FolderPart(482, 2, 2, 0, 0), 0, 0, true));
    EXPECT_TRUE(Exists("C:\\T\\a.doc"));
    EXPECT_TRUE(Exists("C:\\T\\b.doc"));
    Ok();
    // Unchecking gives the box back with ".txt" in it.
    Form().chkAllType->setChecked(false);
    EXPECT_TRUE(Form().txtNowType->isEnabled());
    EXPECT_EQ(Form().txtNowType->text(), ".txt");
}

TEST_F(ToolWindowTest, RefusedBoxesStopADropBeforeAnythingChanges) {
    WriteFile("C:\\T\\a.txt");
    Choose(3);
    // Under operation 3, ".*" as the new type is refused with text 495, so the drop stops at
    // validation: no panel, no sound, and the file keeps its name.
    Form().txtNewType->setText(".*");
    Drop({"C:\\T\\a.txt"});
    EXPECT_EQ(Prompts(), QStringList{Text(495)});
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(Dings(), 0);
    EXPECT_TRUE(Exists("C:\\T\\a.txt"));
}

TEST_F(ToolWindowTest, DrivesOtherThanLocalDisksAndWholeDisksAreRefused) {
    WriteFile("C:\\T\\a.txt");
    WriteFile("E:\\stick.txt");
    WriteFile("F:\\share.txt");
    WriteFile("D:\\Sub\\d.txt");
    // a.txt is made read-only so the mixed drop further down can show it was changed before the
    // refusal.
    SetAttr("C:\\T\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    SetAttr("E:\\stick.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // Each case either drops a host file or calls DropOperation directly with drive paths; the
    // labels pair text 251 with places that are not on a local disk, and text 252 with a drive
    // root however it is spelled.
    const struct {
        const char* what;
        QStringList drive;  // through DropOperation
        QStringList host;   // dropped as host files
        int text;
    } cases[] = {
        {"removable", {}, {Host("E:\\stick.txt")}, 251},
        {"remote", {}, {Host("F:\\share.txt")}, 251},
        {"under no drive", {}, {Root() + "/config"}, 251},
        {"a drive root", {}, {Host("C:\\")}, 252},
        {"the root with a dot", {"D:\\."}, {}, 252},
        {"the root by a level up", {"D:\\Sub\\.."}, {}, 252},
        {"the root by its letter", {"D:"}, {}, 252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearBoxes();
        // Host paths are packed into URLs here because some of them, like the config folder, lie
        // on no drive that Host could map.
        if (!c.host.isEmpty()) {
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(c.host[0])});
            DropData(data);
        } else {
            Form().DropOperation(c.drive);
        }
        EXPECT_EQ(Prompts(), QStringList{Text(c.text)});
        EXPECT_EQ(Boxes()[0].style, platform::vbCritical);
        EXPECT_FALSE(PanelShown());
        EXPECT_EQ(Dings(), 0);
        // A refusal must also put the mouse pointer back to normal.
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
    }
    // The refused removable file keeps its read-only bit.
    EXPECT_EQ(Attr("E:\\stick.txt") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);

    // The items before a refused one stay done.
    ClearBoxes();
    // a.txt comes before the refused file, so it is already changed when the refusal stops the
    // run, and no report is shown.
    Drop({"C:\\T\\a.txt", "E:\\stick.txt"});
    EXPECT_EQ(Prompts(), QStringList{Text(251)});
    EXPECT_EQ(Attr("C:\\T\\a.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(PanelShown());

    // A local disk that is not ready: the file-error box; Cancel ends the run.
    MapDrive('D', "fixed", Root() + "/gone");
    ClearBoxes();
    Form().DropOperation(QStringList{"D:\\Sub"});
    // A single box means the run stopped at the first failure, without a report.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].prompt, Text(391));
    EXPECT_FALSE(PanelShown());
}

TEST_F(ToolWindowTest, BrowsingRunsOnTheChosenFileOrFolder) {
    WriteFile("C:\\T\\a.txt");
    WriteFile("C:\\T\\S\\b.txt");
    WriteFile("E:\\stick.txt");
    SetAttr("C:\\T\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    std::vector<platform::BrowseRequest> asked;
    std::optional<platform::BrowseResult> answer;
    // The script records every request and returns whatever answer holds at the time; an empty
    // optional acts as Cancel.
    platform::SetBrowseScript([&](const platform::BrowseRequest& r) {
        asked.push_back(r);
        return answer;
    });

    // Cancel: nothing at all.
    Form().cmdBrowse->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, Text(476));
    // The dialog offers files as well as folders and starts at no particular drive.
    EXPECT_TRUE(asked[0].includeFiles);
    EXPECT_TRUE(asked[0].rootDrivePath.isEmpty());
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(Dings(), 0);
    EXPECT_TRUE(Boxes().empty());

    // A file that is read-only already, for operation 1.
    Choose(1);
    answer = platform::BrowseResult{"C:\\T\\a.txt", "a.txt"};
    Form().cmdBrowse->click();
    ASSERT_TRUE(PanelShown());
    // A file that is already read-only still gives a report with 0 changed, and a DING.
    EXPECT_EQ(Report(), Text(487) + "\r\n" + Text(479) + "0");
    EXPECT_EQ(Dings(), 1);
    Ok();

    // A folder, in a path with a level up.
    answer = platform::BrowseResult{"C:\\T\\S\\..", "T"};
    Form().cmdBrowse->click();
    // "C:\T\S\.." is C:\T: 2 matched (a.txt and S\b.txt), 1 changed because a.txt was already
    // read-only, and 1 subfolder.
    EXPECT_EQ(Report(), FolderPart(487, 2, 1, 1, 0));
    EXPECT_EQ(Attr("C:\\T\\S\\b.txt") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Dings(), 1);
    Ok();

    // The drive rules of a drop.
    for (const auto& [path, text] :
         {std::pair<QString, int>{"E:\\stick.txt", 251}, {"C:\\T\\..", 252}, {"D:\\.", 252}}) {
        ClearBoxes();
        answer = platform::BrowseResult{path, "x"};
        Form().cmdBrowse->click();
        EXPECT_EQ(Prompts(), QStringList{Text(text)}) << path.toStdString();
        EXPECT_FALSE(PanelShown());
    }
    EXPECT_EQ(Dings(), 0);

    // A refused box stops the browse route before the dialog, as it stops a drop.
    asked.clear();
    ClearBoxes();
    Choose(3);
    // "t?t" in the current-type box under operation 3 is refused with text 496, before the browse
    // dialog is ever asked.
    Form().txtNowType->setText("t?t");
    Form().cmdBrowse->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Prompts(), QStringList{Text(496)});
}

TEST_F(ToolWindowTest, OkZeroesTheTotalsAndTheWindowStartsAfreshEachTime) {
    WriteFile("C:\\T\\a.txt");
    Choose(1);
    Drop({"C:\\T"});
    ASSERT_TRUE(PanelShown());
    // The run's total of matched items is kept on the form until Ok clears it.
    EXPECT_EQ(Form().mlngTotalMatched, 1);
    Ok();
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(Form().mlngTotalMatched, 0);
    EXPECT_EQ(Form().mlngTotalChanged, 0);
    Drop({"C:\\T"});
    // Leaving through cmdExit[1] after a second run also clears the totals and hides the form.
    Form().cmdExit[1]->click();
    QApplication::processEvents();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Form().mlngTotalMatched, 0);
}

// The tool opened from the main window's toolbar and tray menu.
class ToolOpeningTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        // The tray is forced on, so cmdMinimize hides the main window to the tray in the tray
        // test.
        platform::ForceSystemTrayAvailable(true);
        RegisterWindows();
    }
    void TearDown() override {
        for (DialogKind k :
             {DialogKind::Schedule, DialogKind::ColorSet, DialogKind::About, DialogKind::Modify}) {
            // Clears the factory of each dialog kind, so later tests do not open these windows.
            DialogGate::SetFactory(k, {});
        }
        ListTest::TearDown();
        // Hands the tray report back to the platform, after the base teardown is done.
        platform::ForceSystemTrayAvailable(std::nullopt);
    }
    // The open Modify window, or null when none is open.
    QWidget* Tool() { return Form().Dialogs().Window(DialogKind::Modify); }
};

TEST_F(ToolOpeningTest, TheToolbarHidesTheMainWindowUntilTheToolCloses) {
    WriteIni(IniWith(Numbered(1)));
    ASSERT_TRUE(Load());
    Form().show();
    // Timer1 is started so the test can see the tool stop it while open and start it again on
    // close.
    Form().Timer1->start();
    // Toolbar button 5 opens the modify tool.
    Form().Toolbar1Buttons[5]->trigger();
    QPointer<QWidget> tool(Tool());
    ASSERT_TRUE(tool);
    EXPECT_TRUE(qobject_cast<frmModify*>(tool.data()));
    EXPECT_TRUE(tool->isVisible());
    EXPECT_FALSE(Form().isVisible());
    EXPECT_FALSE(Form().Timer1->isActive());

    static_cast<frmModify*>(tool.data())->cmdExit[0]->click();
    // Two passes let the close and its deferred deletion both run.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(tool.isNull());
    EXPECT_TRUE(Form().isVisible());
    EXPECT_TRUE(Form().Timer1->isActive());

    // The next opening starts afresh.
    Form().Toolbar1Buttons[5]->trigger();
    auto* again = qobject_cast<frmModify*>(Tool());
    ASSERT_NE(again, nullptr);
    // The reopened tool is a new window, so it starts at operation 0.
    EXPECT_EQ(again->mintOperation, 0);
    again->close();
    QApplication::processEvents();
}

TEST_F(ToolOpeningTest, FromTheTrayTheMainWindowStaysThere) {
    WriteIni(IniWith(Numbered(1)));
    ASSERT_TRUE(Load());
    Form().show();
    // With the tray forced on, minimising puts the main window in the tray.
    Form().cmdMinimize->click();
    ASSERT_TRUE(tb::InTray);
    Form().mnuModification->trigger();
    QPointer<QWidget> tool(Tool());
    ASSERT_TRUE(tool);
    EXPECT_FALSE(Form().isVisible());
    tool->close();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(tool.isNull());
    // A tool opened from the tray does not bring the main window back when it closes.
    EXPECT_TRUE(tb::InTray);
    EXPECT_FALSE(Form().isVisible());
}

// A path through a link is judged where it really lies, and worked on there: a link on the way
// to another kind of drive, to a drive root or to a folder on no drive is refused as that place
// would be, by a drop of drive paths and of host files alike.
TEST_F(ToolWindowTest, APathThroughALinkIsJudgedAndWorkedOnWhereItReallyLies) {
    constexpr quint32 RO = FILE_ATTRIBUTE_READONLY;
    const QString outside = Root() + "/outside";
    // outside is a host folder that lies on no emulated drive.
    QDir().mkpath(outside + "/sub");
    for (const QString& f : {QString("F:\\share\\f.txt"), QString("E:\\dir\\e.txt"),
                             QString("E:\\single.txt"), QString("D:\\Real\\Sub\\r.txt")}) {
        WriteFile(f);
        SetAttr(f, RO | FILE_ATTRIBUTE_ARCHIVE);
    }
    {
        QFile o(outside + "/sub/o.txt");
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    }
    // Owner-read-only permission stands for a read-only mark on a file that lies on no drive; the
    // check below shows it stays unchanged.
    ASSERT_TRUE(QFile::setPermissions(outside + "/sub/o.txt", QFile::ReadOwner));
    MakeDirs("C:\\T");
    // Each link in C:\T leads to a different kind of place, so every path below reaches its target
    // only through a link.
    Link(Root() + "/f", "C:\\T\\net");               // a remote drive's root
    Link(Root() + "/e", "C:\\T\\stick");             // a removable drive's root
    Link(Host("E:\\single.txt"), "C:\\T\\one.txt");  // a file on a removable drive
    Link(outside, "C:\\T\\nowhere");                 // a folder on no drive
    Link(Root() + "/d", "C:\\T\\disk");              // a fixed drive's root
    Link(Root() + "/d/Real", "C:\\T\\real");         // a folder of a fixed drive
    Choose(1);
    // Ends at operation 0, which the later checks show clears the read-only bit.
    Choose(0);

    // Each path goes through a link, and its expected text is the one its real target would give.
    const struct {
        const char* path;
        int text;
    } refused[] = {
        {"C:\\T\\net\\share", 251},
        {"C:\\T\\net\\share\\f.txt", 251},
        {"C:\\T\\stick\\dir", 251},
        {"C:\\T\\stick\\single.txt", 251},
        {"C:\\T\\one.txt", 251},
        {"C:\\T\\nowhere\\sub", 251},
        {"C:\\T\\nowhere\\sub\\o.txt", 251},
        {"C:\\T\\disk", 252},
    };
    for (const auto& c : refused) {
        // Each path is tried both through DropOperation and as a dropped host file.
        for (const bool host : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (host ? " as a host file" : ""));
            ClearBoxes();
            if (host) {
                Drop({c.path});
            } else {
                Form().DropOperation(QStringList{c.path});
            }
            EXPECT_EQ(Prompts(), QStringList{Text(c.text)});
            EXPECT_FALSE(PanelShown());
            EXPECT_EQ(Dings(), 0);
        }
    }
    // None of the files behind the refused links lost its read-only bit.
    for (const char* f : {"F:\\share\\f.txt", "E:\\dir\\e.txt", "E:\\single.txt"}) {
        EXPECT_EQ(Attr(f) & RO, RO) << f;
    }
    EXPECT_FALSE(QFileInfo(outside + "/sub/o.txt").permissions() & QFile::WriteOwner);

    // On a fixed disk the walk runs under the real folder; a link dropped by itself is left
    // alone, as anywhere.
    ClearBoxes();
    // real\Sub is D:\Real\Sub on a fixed disk, so the walk runs there and clears r.txt's read-only
    // bit.
    Form().DropOperation(QStringList{"C:\\T\\real\\Sub"});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Report(), DropReport(FolderPart(484, 1, 1, 0, 0), 0, 0, true));
    EXPECT_EQ(Attr("D:\\Real\\Sub\\r.txt") & RO, 0u);
    Ok();
    SetAttr("D:\\Real\\Sub\\r.txt", RO);
    // The file reached through the link is changed (2 dropped, 1 changed), while the dropped link
    // folder is counted but left alone and stays a link.
    Drop({"C:\\T\\real\\Sub\\r.txt", "C:\\T\\real"});
    EXPECT_EQ(Report(), DropReport(Text(484), 2, 1, false));
    EXPECT_EQ(Attr("D:\\Real\\Sub\\r.txt") & RO, 0u);
    EXPECT_TRUE(IsLink("C:\\T\\real"));

    // The browse route takes the same rules.
    std::optional<platform::BrowseResult> answer;
    platform::SetBrowseScript([&](const platform::BrowseRequest&) { return answer; });
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        // Ok first clears the panel left over from the previous run.
        Ok();
        ClearBoxes();
        answer = platform::BrowseResult{c.path, "x"};
        Form().cmdBrowse->click();
        EXPECT_EQ(Prompts(), QStringList{Text(c.text)});
        EXPECT_FALSE(PanelShown());
    }
    EXPECT_EQ(Attr("F:\\share\\f.txt") & RO, RO);
    SetAttr("D:\\Real\\Sub\\r.txt", RO);
    // Browsing real\Sub does the same walk as dropping it.
    answer = platform::BrowseResult{"C:\\T\\real\\Sub", "Sub"};
    Form().cmdBrowse->click();
    EXPECT_EQ(Report(), FolderPart(484, 1, 1, 0, 0));
    EXPECT_EQ(Attr("D:\\Real\\Sub\\r.txt") & RO, 0u);
}
