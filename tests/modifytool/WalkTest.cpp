#include <cerrno>
#include <limits>

#include "modifytool/Modification.h"
#include "modifytool/ModifyFixture.h"
#include "platform/RuntimeError.h"

using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_HIDDEN;
using platform::FILE_ATTRIBUTE_READONLY;

namespace {
constexpr quint32 RO = FILE_ATTRIBUTE_READONLY;
constexpr quint32 HIDDEN = FILE_ATTRIBUTE_HIDDEN;
constexpr quint32 ARCHIVE = FILE_ATTRIBUTE_ARCHIVE;
constexpr quint32 DIR = FILE_ATTRIBUTE_DIRECTORY;

// The files of the tree, links left out.
const QStringList kFiles = {
    "C:\\Tree\\a.txt",        "C:\\Tree\\A.DOC",
    "C:\\Tree\\b.DOC",        "C:\\Tree\\README",
    "C:\\Tree\\ro.txt",       "C:\\Tree\\Sub\\c.txt",
    "C:\\Tree\\Sub\\x.y.txt", "C:\\Tree\\Sub\\Deep\\d.txt",
};
const QStringList kFolders = {"C:\\Tree", "C:\\Tree\\Sub", "C:\\Tree\\Sub\\Deep"};
}  // namespace

// A tree of files and sub-folders with a read-only hidden file, a read-only file below, a name
// that collides with another in another case, and links to a file and a folder outside it.
class WalkTest : public ModifyTest {
  protected:
    void SetUp() override {
        ModifyTest::SetUp();
        for (const QString& f : kFiles) {
            WriteFile(f, f.toUtf8());
        }
        WriteFile("C:\\Outside\\target.txt", "outside");
        WriteFile("C:\\Outside\\Dir\\inner.txt", "inner");
        Link(Host("C:\\Outside\\target.txt"), "C:\\Tree\\link.txt");
        Link(Host("C:\\Outside\\Dir"), "C:\\Tree\\LinkDir");
        SetAttr("C:\\Tree\\ro.txt", RO | HIDDEN | ARCHIVE);
        SetAttr("C:\\Tree\\Sub\\c.txt", RO | ARCHIVE);
        SetAttr("C:\\Outside\\target.txt", RO | ARCHIVE);
        SetAttr("C:\\Outside\\Dir\\inner.txt", RO | ARCHIVE);
        SetAttr("C:\\Outside\\Dir", RO);
    }

    // What lies outside the tree, behind its links, is never touched.
    void ExpectOutsideUntouched() {
        EXPECT_TRUE(IsLink("C:\\Tree\\link.txt"));
        EXPECT_TRUE(IsLink("C:\\Tree\\LinkDir"));
        EXPECT_EQ(Attr("C:\\Outside\\target.txt"), RO | ARCHIVE);
        EXPECT_EQ(Attr("C:\\Outside\\Dir\\inner.txt"), RO | ARCHIVE);
        EXPECT_EQ(Attr("C:\\Outside\\Dir"), DIR | RO);
        EXPECT_EQ(ReadFile("C:\\Outside\\target.txt"), "outside");
        EXPECT_TRUE(Exists("C:\\Outside\\Dir\\inner.txt"));
    }

    void DropTree() {
        Drop({"C:\\Tree"});
        ASSERT_TRUE(PanelShown());
        EXPECT_EQ(Dings(), 1);
    }
};

TEST_F(WalkTest, RemoveReadOnlyFromFilesKeepsTheOtherBits) {
    // Operation 0 as the window opens: its done text is the load's.
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(455, 8, 2, 2, 0), 0, 0, true));
    for (const QString& f : kFiles) {
        EXPECT_EQ(Attr(f) & RO, 0u) << f.toStdString();
    }
    EXPECT_EQ(Attr("C:\\Tree\\ro.txt"), HIDDEN | ARCHIVE);
    for (const QString& d : kFolders) {
        EXPECT_EQ(Attr(d), DIR) << d.toStdString();
    }
    ExpectOutsideUntouched();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WalkTest, SetReadOnlyOnFilesAndFoldersOfOneExtension) {
    Choose(1);
    Scope(2);
    Form().txtReadOnlyType->setText(QStringLiteral(" .TXT "));
    DropTree();
    // Five files end in .txt, two of them read-only already; every folder changes once.
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 5, 3, 2, 3), 0, 0, true));
    for (const QString& f : kFiles) {
        const bool txt = f.endsWith(".txt");
        EXPECT_EQ((Attr(f) & RO) != 0, txt) << f.toStdString();
    }
    EXPECT_EQ(Attr("C:\\Tree\\ro.txt"), RO | HIDDEN | ARCHIVE);
    for (const QString& d : kFolders) {
        EXPECT_EQ(Attr(d), DIR | RO) << d.toStdString();
    }
    ExpectOutsideUntouched();

    // Once more: everything is read-only already.
    Ok();
    EXPECT_FALSE(PanelShown());
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 5, 0, 2, 0), 0, 0, true));
}

TEST_F(WalkTest, RemoveReadOnlyFromFoldersOnlyLeavesTheFiles) {
    for (const QString& d : kFolders) {
        SetAttr(d, RO);
    }
    for (const QString& f : kFiles) {
        SetAttr(f, RO | ARCHIVE);
    }
    Choose(1);
    Choose(0);
    Scope(1);
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(484, 8, 0, 2, 3), 0, 0, true));
    for (const QString& d : kFolders) {
        EXPECT_EQ(Attr(d), DIR) << d.toStdString();
    }
    for (const QString& f : kFiles) {
        EXPECT_EQ(Attr(f), RO | ARCHIVE) << f.toStdString();
    }
    ExpectOutsideUntouched();
}

TEST_F(WalkTest, SetAllAttributesWritesExactlyTheTickedValue) {
    SetAttr("C:\\Tree\\README", ARCHIVE | HIDDEN);
    SetAttr("C:\\Tree\\Sub\\Deep", ARCHIVE | HIDDEN);
    Choose(2);
    Scope(2);
    Form().chkPropertities[1]->setChecked(true);  // archive
    Form().chkPropertities[2]->setChecked(true);  // hidden
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(500, 8, 7, 2, 2), 0, 0, true));
    for (const QString& f : kFiles) {
        EXPECT_EQ(Attr(f), ARCHIVE | HIDDEN) << f.toStdString();
    }
    for (const QString& d : kFolders) {
        EXPECT_EQ(Attr(d), DIR | ARCHIVE | HIDDEN) << d.toStdString();
    }
    ExpectOutsideUntouched();
}

TEST_F(WalkTest, AllTypesBecomeTheNewExtensionWithoutReplacingAnything) {
    Choose(3);
    Form().chkAllType->setChecked(true);
    Form().txtNewType->setText(QStringLiteral(".doc"));
    DropTree();
    // a.txt would become a.doc, which A.DOC already is in another case; b.DOC and A.DOC have
    // the new extension.
    EXPECT_EQ(Report(), DropReport(FolderPart(482, 8, 5, 2, 0), 0, 0, true));
    const QStringList after = {
        "C:\\Tree\\a.txt",        "C:\\Tree\\A.DOC",
        "C:\\Tree\\b.DOC",        "C:\\Tree\\README.doc",
        "C:\\Tree\\ro.doc",       "C:\\Tree\\Sub\\c.doc",
        "C:\\Tree\\Sub\\x.y.doc", "C:\\Tree\\Sub\\Deep\\d.doc",
    };
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(ReadFile(after[i]), kFiles[i].toUtf8()) << after[i].toStdString();
    }
    for (const char* gone : {"C:\\Tree\\README", "C:\\Tree\\ro.txt", "C:\\Tree\\Sub\\c.txt"}) {
        EXPECT_FALSE(Exists(gone)) << gone;
    }
    EXPECT_FALSE(QFileInfo::exists(Host("C:\\Tree\\a.doc")));
    // A renamed file keeps its attributes.
    EXPECT_EQ(Attr("C:\\Tree\\ro.doc"), RO | HIDDEN | ARCHIVE);
    EXPECT_TRUE(IsLink("C:\\Tree\\link.txt"));
    EXPECT_TRUE(Exists("C:\\Outside\\Dir\\inner.txt"));
    ExpectOutsideUntouched();
}

TEST_F(WalkTest, OneExtensionToTheSameInCapitalsChangesNothing) {
    Choose(3);
    Form().txtNowType->setText(QStringLiteral(".txt"));
    Form().txtNewType->setText(QStringLiteral(".TXT"));
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(482, 5, 0, 2, 0), 0, 0, true));
    for (const QString& f : kFiles) {
        EXPECT_TRUE(Exists(f)) << f.toStdString();
    }
}

TEST_F(WalkTest, AnEmptyFilterTakesTheFilesWithoutExtension) {
    Choose(1);
    Form().txtReadOnlyType->clear();
    DropTree();
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 1, 1, 2, 0), 0, 0, true));
    EXPECT_EQ(Attr("C:\\Tree\\README") & RO, RO);
    EXPECT_EQ(Attr("C:\\Tree\\a.txt") & RO, 0u);
}

TEST_F(WalkTest, DropsOfFoldersAndFilesReportTheirSums) {
    WriteFile("C:\\Other\\e.txt");
    WriteFile("C:\\Other\\In\\f.txt");
    Choose(1);
    // Two folders and two files: the folder part adds both walks up.
    Drop({"C:\\Tree\\Sub", "C:\\Tree\\a.txt", "C:\\Other", "C:\\Tree\\ro.txt"});
    ASSERT_TRUE(PanelShown());
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 3 + 2, 2 + 2, 1 + 1, 0), 2, 1, true));
    EXPECT_EQ(Dings(), 1);
    // The next report counts only its own run.
    Ok();
    Drop({"C:\\Other"});
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 2, 0, 1, 0), 0, 0, true));

    // Files alone while the scope is the folders: dropped, not changed.
    Ok();
    Choose(0);
    Scope(1);
    Drop({"C:\\Tree\\a.txt", "C:\\Tree\\ro.txt"});
    EXPECT_EQ(Report(), DropReport(Text(484), 2, 0, false));
    EXPECT_EQ(Attr("C:\\Tree\\ro.txt") & RO, RO);

    // A link dropped by itself is not changed either, nor what it points to.
    Scope(0);
    Ok();
    Drop({"C:\\Tree\\link.txt"});
    EXPECT_EQ(Report(), DropReport(Text(484), 1, 0, false));
    ExpectOutsideUntouched();
}

TEST_F(WalkTest, EveryDropTargetTakesDropsAndAnythingButFilesReportsNothing) {
    Choose(3);
    Form().txtNowType->setText(QStringLiteral(".txt"));
    Form().txtNewType->setText(QStringLiteral(".md"));
    Drop({"C:\\Tree\\a.txt"}, Form().imgType);
    EXPECT_EQ(Report(), DropReport(Text(482), 1, 1, false));
    EXPECT_TRUE(Exists("C:\\Tree\\a.md"));
    Ok();
    Choose(0);
    Drop({"C:\\Tree\\ro.txt"}, Form().chkPropertities[0]);
    EXPECT_EQ(Report(), DropReport(Text(484), 1, 1, false));
    EXPECT_EQ(Dings(), 2);

    Ok();
    auto* text = new QMimeData;
    text->setText(QStringLiteral("C:\\Tree\\a.md"));
    DropData(text);
    ASSERT_TRUE(PanelShown());
    EXPECT_EQ(Report(), DropReport(Text(484), 0, 0, false));
    EXPECT_EQ(Dings(), 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WalkTest, ASingleFilesExtensionComesFromItsOwnName) {
    WriteFile("C:\\v1.5\\README", "r");
    Choose(3);
    Form().txtNowType->clear();  // the files without an extension
    Form().txtNewType->setText(QStringLiteral(".txt"));
    Drop({"C:\\v1.5\\README"});
    EXPECT_EQ(Report(), DropReport(Text(482), 1, 1, false));
    EXPECT_EQ(ReadFile("C:\\v1.5\\README.txt"), "r");

    // The procedures themselves: never out of the folder, never over another file.
    using tb::RenameFile;
    WriteFile("C:\\v1.5\\b.txt", "b");
    WriteFile("C:\\v1.5\\Keep.DOC", "keep");
    EXPECT_FALSE(RenameFile("C:\\v1.5\\b.txt", "C:\\b.txt"));
    EXPECT_FALSE(RenameFile("C:\\v1.5\\b.txt", "C:\\v1.5\\..\\b.txt"));
    EXPECT_FALSE(RenameFile("C:\\v1.5\\b.txt", "C:\\v1.5\\keep.doc"));
    EXPECT_FALSE(RenameFile("C:\\v1.5\\b.txt", "C:\\v1.5\\a?.txt"));
    EXPECT_FALSE(RenameFile("C:\\v1.5", "C:\\v2"));  // folders are no files
    EXPECT_EQ(ReadFile("C:\\v1.5\\Keep.DOC"), "keep");
    EXPECT_TRUE(tb::RenameFile("C:\\v1.5\\b.txt", "C:\\v1.5\\b.md"));
    EXPECT_EQ(ReadFile("C:\\v1.5\\b.md"), "b");
    EXPECT_EQ(frmModify::NewTypePath("C:\\v1.5\\README", ".doc"), "C:\\v1.5\\README.doc");
    EXPECT_EQ(frmModify::NewTypePath("C:\\a.b.txt", ".doc"), "C:\\a.b.doc");
    EXPECT_EQ(tb::GetBaseName("x.y.txt"), "x.y");
    EXPECT_EQ(tb::GetExtension("README"), "");
}

TEST_F(WalkTest, AnEmptyNewExtensionDropsTheOldOne) {
    Choose(3);
    Form().txtNowType->setText(QStringLiteral(".txt"));
    Form().txtNewType->clear();
    Drop({"C:\\Tree\\Sub"});
    EXPECT_EQ(Report(), DropReport(FolderPart(482, 3, 3, 1, 0), 0, 0, true));
    EXPECT_TRUE(Exists("C:\\Tree\\Sub\\c"));
    EXPECT_TRUE(Exists("C:\\Tree\\Sub\\x.y"));
    EXPECT_TRUE(Exists("C:\\Tree\\Sub\\Deep\\d"));
}

TEST_F(WalkTest, AFailedWalkShowsItsErrorAndKeepsTheFoldersBeforeIt) {
    WriteFile("C:\\A\\1.txt");
    WriteFile("C:\\A\\2.txt");
    WriteFile("C:\\B\\3.txt");
    WriteFile("C:\\B\\4.txt");
    Choose(1);
    const QString box = tb::LoadResString(391);  // the text of error 71

    // The drive stops being ready in the second walk; Cancel ends the run.
    platform::InjectFault("setattr", ENOMEDIUM, 1, 2);
    Drop({"C:\\A", "C:\\B"});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].prompt, box);
    EXPECT_EQ(Boxes()[0].style, platform::vbRetryCancel | platform::vbCritical);
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(Dings(), 0);
    EXPECT_EQ(Attr("C:\\A\\1.txt") & RO, RO);
    EXPECT_EQ(Attr("C:\\B\\3.txt") & RO, 0u);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // Retry walks that folder again; the report holds both folders.
    for (const char* f : {"C:\\A\\1.txt", "C:\\A\\2.txt"}) {
        SetAttr(f, ARCHIVE);
    }
    ClearBoxes();
    platform::InjectFault("setattr", ENOMEDIUM, 1, 3);
    platform::MsgBoxScript::Answer(platform::vbRetry);
    Drop({"C:\\A", "C:\\B"});
    EXPECT_EQ(Prompts(), QStringList{box});
    ASSERT_TRUE(PanelShown());
    // 3.txt was changed before the error and stays so; the second walk counts what it did.
    EXPECT_EQ(Report(), DropReport(FolderPart(487, 4, 3, 0, 0), 0, 0, true));
    for (const char* f : {"C:\\A\\1.txt", "C:\\A\\2.txt", "C:\\B\\3.txt", "C:\\B\\4.txt"}) {
        EXPECT_EQ(Attr(f) & RO, RO) << f;
    }
}

TEST_F(WalkTest, PatternsMatchAsTheFileSearchDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "README", true},       {"*.*", "a.txt", true},     {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false}, {"*.txt", "x.y.txt", true}, {"*.", "README", true},
        {"*.", "a.txt", false},        {"*.t?t", "a.tXt", true},   {"*.htm", "x.html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tb::MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

TEST_F(WalkTest, AttributeChangesWorkBitwiseOnTheAttributesAsTheyAreNow) {
    const QString f = "C:\\Tree\\a.txt";
    SetAttr(f, HIDDEN | ARCHIVE);
    // Not read-only any more: nothing is taken away from the other bits.
    EXPECT_FALSE(tb::ChangeReadOnly(f, 0));
    EXPECT_EQ(Attr(f), HIDDEN | ARCHIVE);
    EXPECT_TRUE(tb::ChangeReadOnly(f, 1));
    EXPECT_EQ(Attr(f), RO | HIDDEN | ARCHIVE);
    EXPECT_FALSE(tb::ChangeReadOnly(f, 1));
    EXPECT_TRUE(tb::ChangeReadOnly(f, 0));
    EXPECT_EQ(Attr(f), HIDDEN | ARCHIVE);
    EXPECT_FALSE(tb::ChangeAttributes(f, int(HIDDEN | ARCHIVE)));
    EXPECT_TRUE(tb::ChangeAttributes(f, int(RO)));
    EXPECT_EQ(Attr(f), RO);
    // A folder keeps its folder bit out of what is written; a link takes nothing.
    EXPECT_TRUE(tb::ChangeReadOnly("C:\\Tree\\Sub", 1));
    EXPECT_EQ(Attr("C:\\Tree\\Sub"), DIR | RO);
    EXPECT_FALSE(tb::ChangeReadOnly("C:\\Tree\\link.txt", 0));
    EXPECT_FALSE(tb::ChangeAttributes("C:\\Tree\\LinkDir", 0));
    ExpectOutsideUntouched();

    // Counters are 32-bit; an overflow is an error and changes nothing.
    qint32 c = 40000;
    tb::AddCount(c, 40000);
    EXPECT_EQ(c, 80000);
    c = std::numeric_limits<qint32>::max();
    EXPECT_EQ(ErrorOf([&] { tb::AddCount(c); }), 6);
    EXPECT_EQ(c, std::numeric_limits<qint32>::max());
}

// The engine opens every level below the drive root without following a link: a path with a
// link on its way reaches nothing, so no change is ever made through one, even a link put there
// after the path was checked.
TEST_F(WalkTest, TheEngineNeverWorksThroughALinkOnItsWay) {
    Link(Host("C:\\Outside"), "C:\\Via");
    tb::ModifyJob job;
    job.Operation = tb::OpRemoveReadOnly;
    job.DoFiles = true;
    job.DoFolders = true;
    job.AttrNew = 0;
    job.NewAttrSet = -1;
    job.PatternFm = "*.*";
    job.PatternTo = "*.*";
    for (const char* start : {"C:\\Via", "C:\\Via\\Dir"}) {
        job.Path = start;
        tb::SearchFolder(job);
        tb::SetFilesInFolder(job);
        EXPECT_EQ(job.Path, start);
    }
    EXPECT_EQ(job.FilesMatched, 0);
    EXPECT_EQ(job.FoldersChanged, 0);
    EXPECT_FALSE(tb::ChangeReadOnly("C:\\Via\\target.txt", 0));
    EXPECT_FALSE(tb::ChangeAttributes("C:\\Via\\Dir", 0));
    EXPECT_FALSE(tb::ChangeReadOnly("C:\\Via\\Dir\\inner.txt", 0));
    EXPECT_FALSE(tb::RenameFile("C:\\Via\\target.txt", "C:\\Via\\target.md"));
    ExpectOutsideUntouched();

    // Through the real folder the same work is done.
    job.Path = "C:\\Outside\\Dir";
    tb::SearchFolder(job);
    EXPECT_EQ(job.FilesMatched, 1);
    EXPECT_EQ(job.FilesChanged, 1);
    EXPECT_EQ(job.FoldersChanged, 1);
    EXPECT_EQ(Attr("C:\\Outside\\Dir\\inner.txt"), ARCHIVE);
    EXPECT_EQ(Attr("C:\\Outside\\Dir"), DIR);
    EXPECT_TRUE(tb::RenameFile("C:\\Outside\\target.txt", "C:\\Outside\\target.md"));
}
