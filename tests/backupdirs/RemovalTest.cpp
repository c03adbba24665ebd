/*
 * Tests removing a backup folder from the main window's list. In mode 0 only the list item and its
 * entries go; in mode 1 the folder on disk goes too, either to the trash or for good, as
 * optRecycle says. The RemovalTest fixture writes each entry's copy at its mirror place, loads the
 * records with the folders listed, and selects one folder. It then queues message-box answers and
 * clicks the delete button. Each test checks the prompts shown, the records left, the [BackupDir]
 * section and the disk tree. Tests that reload per case reset form_ and call Close between
 * iterations, because the form, the config file and the MsgBoxScript queue are shared.
 */
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "backupdirs/BackupDirRemoval.h"
#include "entries/EntriesFixture.h"
#include "platform/Shell.h"
#include "support/Mounts.h"

using namespace tb;
using platform::MsgBoxScript;
using platform::vbCancel;
using platform::vbCritical;
using platform::vbExclamation;
using platform::vbOK;
using platform::vbQuestion;

namespace {

class RemovalTest : public EntriesTest {
  protected:
    // An entry of the folder whose copy exists at its mirror place.
    QString WithCopy(const QString& name, const QString& source, const QString& dir) {
        // The copy of source C:\Data\a.txt in D:\Backup lands at D:\Backup\Data\a.txt: the drive
        // letter is dropped and the rest is mirrored. The tests below check for that place.
        const QString copy = MirrorCopyPathOf(source, dir).Text();
        WriteFile(copy, "copy");
        // The copy path goes in as the record's own path field, so the entry points at the file
        // just written.
        return EntryRecord(name, source, dir, copy, "2026/1/2 03:04:05");
    }
    // Loads the entries with the folders listed (made on disk) and selects `folder`.
    void LoadAndSelect(const QStringList& records, const QStringList& dirs, const QString& folder,
                       int mode) {
        Options o;
        o.dirs = dirs;
        ASSERT_TRUE(LoadRecords(records, o));
        // Index 0 removes the folder from the lists only; index 1 also deletes it from the disk.
        Form().optDeleteDir[size_t(mode)]->setChecked(true);
        // The match is exact in case, so a list holding both spellings of a folder still yields
        // the one asked for.
        const int i = Form().cboBackupDirList->findText(
            folder, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        ASSERT_GE(i, 0) << folder.toStdString();
        Form().cboBackupDirList->setCurrentIndex(i);
        // Only the boxes of the coming press are then seen by Prompts and Boxes.
        ClearBoxes();
    }
    // Trashed items are looked for under this folder's files subfolder.
    QString HomeTrash() const { return Root() + "/data/Trash"; }
    // Answers are queued before the click and are taken one per box, in order.
    void Press(const std::vector<int>& answers) {
        for (int a : answers) {
            MsgBoxScript::Answer(a);
        }
        Form().cmdDeleteBackupdir->click();
    }
    QStringList Names() const {
        QStringList names;
        for (const QString& r : Records()) {
            names << FieldsOf(r).name;
        }
        return names;
    }
    struct Fields {
        QString name, source, dir, finalDir, path, date;
    };
    static Fields FieldsOf(const QString& record) {
        Fields f;
        // Splits a stored record into its six fields. Only name and dir are read here.
        ParseListRecord(record, f.name, f.source, f.dir, f.finalDir, f.path, f.date);
        return f;
    }
    QStringList DirSection() const {
        return platform::GetProfileSection("BackupDir", 32767, ConfigFile);
    }
    // Every file and folder under a drive path, relative to it.
    QStringList Tree(const QString& drivePath) const {
        QStringList out;
        QString base = Host(drivePath);
        // The trailing separator is chopped so that mid(base.size() + 1) strips the base and
        // exactly one separator. With base /r/d, the entry /r/d/Backup/a.txt becomes Backup/a.txt.
        if (base.endsWith(u'/')) {
            base.chop(1);
        }
        QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next().mid(base.size() + 1);
        }
        // Sorted, so that two trees compare equal whatever order the iterator walked them in.
        out.sort();
        return out;
    }
    // Joins the parts into the one prompt a box should show; a question icon is the default.
    static Box Ask(std::initializer_list<QString> parts, int icon = vbQuestion) {
        QString p;
        for (const QString& s : parts) {
            p += s;
        }
        return {p, icon};
    }
};

}  // namespace

// b.txt's folder is spelled d:\BACKUP, so removing D:\Backup takes it too: folders match
// regardless of case.
TEST_F(RemovalTest, ListOnlyRemovesTheFolderAndItsEntriesButNoFile) {
    const QStringList records = {
        WithCopy("a.txt", "C:\\Data\\a.txt", "D:\\Backup"),
        WithCopy("b.txt", "C:\\Data\\b.txt", "d:\\BACKUP"),
        WithCopy("c.txt", "C:\\Data\\c.txt", "D:\\Other"),
    };
    LoadAndSelect(records, {"D:\\Backup", "D:\\Other"}, "D:\\Backup", 0);
    const QByteArray ini = Ini();
    const QStringList disk = Tree("D:\\");

    // Cancel: nothing changes.
    Press({vbCancel});
    // Mode 0 asks one question made of text 220, the folder and text 231.
    EXPECT_EQ(Prompts(), std::vector<Box>({Ask({Text(220), "D:\\Backup", Text(231)})}));
    EXPECT_EQ(Names(), QStringList({"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Ini(), ini);

    ClearBoxes();
    Press({vbOK});
    EXPECT_EQ(Names(), QStringList({"c.txt"}));
    EXPECT_EQ(Items(Form().cboBackupDirList), QStringList({"D:\\Other"}));
    // The first entry is selected, and the first folder.
    EXPECT_EQ(Form().cboFileList->currentIndex(), 0);
    EXPECT_EQ(Form().cboBackupDirList->currentText(), "D:\\Other");
    EXPECT_EQ(DirSection(), QStringList({"Dir0=D:\\Other"}));
    // [BackupFile] keeps the entries until the next save; every copy stays.
    EXPECT_EQ(IniKeys(), QStringList({"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Tree("D:\\"), disk);
    // The busy pointer set during removal must be back to the default afterwards.
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // The last folder: the list is empty, its tooltip says so.
    Form().cboBackupDirList->setCurrentIndex(0);
    Press({vbOK});
    EXPECT_EQ(Form().cboBackupDirList->count(), 0);
    EXPECT_EQ(Form().cboBackupDirList->toolTip(), Text(174));
    EXPECT_TRUE(Records().isEmpty());

    // Nothing selected: nothing at all.
    ClearBoxes();
    // With no folder selected the button shows no box and removes nothing.
    Form().cmdDeleteBackupdir->click();
    EXPECT_TRUE(Boxes().empty());
}

// Mode 1 with optRecycle[0] sends the whole folder to the trash, the user's own mine.txt included.
// The other folder and its copy stay.
TEST_F(RemovalTest, DeletingAFolderTakesItWithItsCopiesToTheTrashOrForGood) {
    const QStringList records = {WithCopy("a.txt", "C:\\Data\\a.txt", "D:\\Backup"),
                                 WithCopy("c.txt", "C:\\Data\\c.txt", "D:\\Other")};
    WriteFile("D:\\Backup\\mine.txt");
    LoadAndSelect(records, {"D:\\Backup", "D:\\Other"}, "D:\\Backup", 1);
    Form().optRecycle[0]->setChecked(true);

    Press({vbOK});
    EXPECT_EQ(Prompts(), std::vector<Box>({Ask({Text(220), "D:\\Backup", Text(225)})}));
    EXPECT_FALSE(Exists("D:\\Backup"));
    EXPECT_TRUE(QFileInfo(HomeTrash() + "/files/Backup/Data/a.txt").isFile());
    EXPECT_TRUE(QFileInfo(HomeTrash() + "/files/Backup/mine.txt").isFile());
    EXPECT_EQ(Names(), QStringList({"c.txt"}));
    EXPECT_EQ(DirSection(), QStringList({"Dir0=D:\\Other"}));
    EXPECT_TRUE(Exists("D:\\Other\\Data\\c.txt"));

    // For good.
    Form().optRecycle[1]->setChecked(true);
    // D:\Other is now the only item, at index 0.
    Form().cboBackupDirList->setCurrentIndex(0);
    ClearBoxes();
    Press({vbOK});
    EXPECT_FALSE(Exists("D:\\Other"));
    // Deleting for good leaves nothing in the trash.
    EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/files/Other"));
    EXPECT_TRUE(Records().isEmpty());
}

// One case per drive kind and state. The E root's entry goes after OK but its files stay. A folder
// under the Windows folder, or a special one on a removable drive, asks a second question, and its
// files stay even after OK. F, G and H are refused in mode 1 with text 197; K, which has no drive,
// gets text 230.
TEST_F(RemovalTest, DecisionTableByDriveKindAndState) {
    WindowsFolder = "C:\\Windows";
    MyPicturesFolder = "E:\\Pictures\\Mine";
    struct Case {
        QString folder;
        int mode;
        std::vector<int> answers;
        std::vector<Box> boxes;
        bool removed;     // the entry and the list item went
        bool folderGone;  // the folder went from the disk
    };
    const QString q = Text(220);
    const Case cases[] = {
        {"E:\\", 1, {vbOK}, {Ask({q, "E:\\", Text(221), "\r\n", Text(222)})}, true, false},
        {"E:\\", 1, {vbCancel}, {Ask({q, "E:\\", Text(221), "\r\n", Text(222)})}, false, false},
        {"E:\\Stick", 1, {vbOK}, {Ask({Text(223), "E:\\Stick", Text(224)})}, true, true},
        {"E:\\Stick", 1, {vbCancel}, {Ask({Text(223), "E:\\Stick", Text(224)})}, false, false},
        {"D:\\Backup", 1, {vbCancel}, {Ask({q, "D:\\Backup", Text(225)})}, false, false},
        {"C:\\Windows\\Keep",
         1,
         {vbOK, vbCancel},
         {Ask({q, "C:\\Windows\\Keep", Text(225)}), Ask({Text(226), Text(227)}, vbExclamation)},
         false,
         false},
        {"C:\\Windows\\Keep",
         1,
         {vbOK, vbOK},
         {Ask({q, "C:\\Windows\\Keep", Text(225)}), Ask({Text(226), Text(227)}, vbExclamation)},
         true,
         false},
        // A special folder on a removable drive is narrowed as well.
        {"E:\\Pictures",
         1,
         {vbOK, vbOK},
         {Ask({Text(223), "E:\\Pictures", Text(224)}), Ask({Text(228), Text(227)}, vbExclamation)},
         true,
         false},
        {"F:\\Net", 1, {}, {Ask({Text(197)}, vbCritical)}, false, false},
        {"G:\\Cd", 1, {}, {Ask({Text(197)}, vbCritical)}, false, false},
        {"H:\\Ram", 1, {}, {Ask({Text(197)}, vbCritical)}, false, false},
        {"K:\\Nowhere", 1, {}, {Ask({Text(230)}, vbCritical)}, false, false},
        {"F:\\Net", 0, {vbOK}, {Ask({q, "F:\\Net", Text(231)})}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " mode " + std::to_string(c.mode));
        // Only folders below a root get made, and none on K, which is no drive.
        if (c.folder.size() > 3 && !c.folder.startsWith("K:")) {
            MakeDirs(c.folder);
        }
        WriteFile(c.folder + (c.folder.size() > 3 ? "\\" : "") + "kept.txt");
        // Each case starts from its own hand-built file: the folder under test, D:\Zother, and one
        // entry written as key=rest under [BackupFile].
        QByteArray ini = "[BackupDir]\nDir0=" + c.folder.toUtf8() + "\nDir1=D:\\Zother\n";
        const QString record = EntryRecord("a.txt", "C:\\Data\\a.txt", c.folder);
        QString key, rest;
        SplitListRecord(record, key, rest);
        ini += "[BackupFile]\n" + (key + u'=' + rest).toUtf8() + "\n";
        WriteIni(ini);
        // A new form is built, so Load reads this case's file rather than the previous one.
        form_.reset();
        ASSERT_TRUE(Load());
        Form().optDeleteDir[size_t(c.mode)]->setChecked(true);
        Form().cboBackupDirList->setCurrentIndex(Form().cboBackupDirList->findText(c.folder));
        ClearBoxes();
        const QByteArray before = Ini();
        Press(c.answers);
        EXPECT_EQ(Prompts(), c.boxes);
        EXPECT_EQ(Records().isEmpty(), c.removed);
        EXPECT_EQ(Form().cboBackupDirList->findText(c.folder) < 0, c.removed);
        // A refused or cancelled removal must leave the settings file byte for byte as it was.
        if (!c.removed) {
            EXPECT_EQ(Ini(), before);
        }
        if (!c.folder.startsWith("K:")) {
            EXPECT_EQ(!Exists(c.folder + (c.folder.size() > 3 ? "\\" : "") + "kept.txt"),
                      c.folderGone);
        }
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
        // The form is closed and dropped before the next case writes its own file.
        Close();
        form_.reset();
    }
}

TEST_F(RemovalTest, UnreachableOrMissingFoldersLeaveTheListsWithoutAQuestion) {
    const QStringList records = {EntryRecord("a.txt", "C:\\Data\\a.txt", "D:\\Gone"),
                                 EntryRecord("b.txt", "C:\\Data\\b.txt", "E:\\Stick")};
    LoadAndSelect(records, {"D:\\Gone", "E:\\Stick"}, "D:\\Gone", 1);
    // The folder is removed behind the program's back. Pressing then shows no box and just drops
    // its entry.
    QDir(Host("D:\\Gone")).removeRecursively();
    Press({});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Names(), QStringList({"b.txt"}));

    // A removable drive without its medium: the file-error box, and Cancel takes the folder
    // out of the lists without a further question.
    WriteFile("E:\\Stick\\kept.txt");
    const QString stick = Root() + "/e";
    // Renaming the host folder behind drive E makes the stick look unplugged.
    ASSERT_TRUE(QDir().rename(stick, stick + "-out"));
    Form().cboBackupDirList->setCurrentIndex(0);
    ClearBoxes();
    Press({vbCancel});
    ASSERT_EQ(Boxes().size(), 1u);
    // The low three bits of the style hold the button set, so this checks Retry and Cancel
    // whatever the icon.
    EXPECT_EQ(Boxes()[0].style & 7, platform::vbRetryCancel);
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(Form().cboBackupDirList->count(), 0);
    // Once the folder is back, kept.txt is still there: a missing medium deletes nothing.
    ASSERT_TRUE(QDir().rename(stick + "-out", stick));
    EXPECT_TRUE(Exists("E:\\Stick\\kept.txt"));
}

// Three special folders, each holding copies beside the user's own files. After two OKs only the
// copies go, with the mirror folders they left empty.
TEST_F(RemovalTest, SpecialFoldersKeepEverythingButTheProgramsOwnCopies) {
    DesktopFolder = "C:\\Users\\Ann\\Desktop";
    ProgramFilesFolder = "C:\\Program Files";
    PersonalFolder = "C:\\Users\\Ann\\Documents";
    // The user's own things beside the copies.
    WriteFile("C:\\Users\\Ann\\Desktop\\note.txt", "mine");
    WriteFile("C:\\Users\\Ann\\Desktop\\Data\\mine.txt", "mine");
    MakeDirs("C:\\Users\\Ann\\Desktop\\Photos");
    WriteFile("C:\\Program Files\\App\\app.exe", "program");
    WriteFile("C:\\Program Files\\Data\\app.dat", "program");
    WriteFile("C:\\Users\\Ann\\Documents\\letter.txt", "mine");
    MakeDirs("C:\\Archive");  // exists, not listed: taken back when the first entry is selected

    for (const QString& folder : {QString("C:\\Users\\Ann\\Desktop"), QString("C:\\Program Files"),
                                  QString("C:\\Users\\Ann")}) {
        SCOPED_TRACE(folder.toStdString());
        const QStringList records = {
            EntryRecord("first.txt", "C:\\Zeta\\first.txt", "C:\\Archive"),
            WithCopy("a.txt", "C:\\Data\\a.txt", folder),
            WithCopy("b.txt", "C:\\Docs\\Deep\\b.txt", folder),
            WithCopy("root.txt", "C:\\root.txt", folder),
        };
        form_.reset();
        // The form is rebuilt each round, so each folder starts from a fresh load.
        LoadAndSelect(records, {folder, "D:\\Zother"}, folder, 1);
        const QStringList before = Tree("C:\\");
        Form().optRecycle[1]->setChecked(true);
        const QStringList listedBefore = DirSection();
        Press({vbOK, vbOK});
        EXPECT_EQ(Prompts(), std::vector<Box>({Ask({Text(220), folder, Text(225)}),
                                               Ask({Text(228), Text(227)}, vbExclamation)}));
        // Only the copies went, with the mirror folders they left empty.
        QStringList expected = before;
        // The folder's path relative to the C: drive, in the form that Tree lists it.
        const QString rel = Host(folder).mid(Host("C:\\").size());
        for (const char* gone :
             {"/Data/a.txt", "/Docs/Deep/b.txt", "/Docs/Deep", "/Docs", "/root.txt"}) {
            expected.removeAll(rel + gone);
        }
        // In the Desktop folder Data also holds mine.txt, and in Program Files it holds app.dat.
        // In the third folder only the copy was in Data, so Data goes.
        if (folder == "C:\\Users\\Ann") {  // elsewhere the user's file keeps it
            expected.removeAll(rel + "/Data");
        }
        EXPECT_EQ(Tree("C:\\"), expected);
        EXPECT_TRUE(Exists(folder));
        // The entries and the item went; the neighbour is selected; [BackupDir] waits.
        EXPECT_EQ(Names(), QStringList({"first.txt"}));
        EXPECT_EQ(Form().cboBackupDirList->findText(folder), -1);
        EXPECT_EQ(Items(Form().cboBackupDirList), QStringList({"C:\\Archive", "D:\\Zother"}));
        EXPECT_EQ(DirSection(), listedBefore);
        Close();
        form_.reset();
    }
    // The user's files never moved.
    EXPECT_EQ(ReadFile("C:\\Program Files\\Data\\app.dat"), "program");
    EXPECT_EQ(ReadFile("C:\\Users\\Ann\\Documents\\letter.txt"), "mine");
}

// A folder is special when it equals a system folder, regardless of case, or holds one. A folder
// below the Desktop or Documents is not. A damaged text counts as special.
TEST_F(RemovalTest, SpecialMeansEqualToOrHoldingASystemFolder) {
    DesktopFolder = "C:\\Users\\Ann\\Desktop";
    PersonalFolder = "C:\\Users\\Ann\\Documents";
    MyPicturesFolder = "C:\\Users\\Ann\\Documents\\My Pictures";
    ProgramFilesFolder = "C:\\Program Files";
    WindowsFolder = "C:\\Windows";
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Users\\Ann\\Desktop", true},
        {"c:\\users\\ann\\DESKTOP", true},
        {"C:\\Users\\Ann", true},
        {"C:\\Users", true},
        {"C:\\Users\\Ann\\Documents\\My Pictures", true},
        {"C:\\Program Files", true},
        {"C:\\Windows", true},
        {"C:\\Program", true},  // holds the program folder
        {"C:\\Program\\Tobrevin", true},
        {"C:\\Users\\Ann\\Desktop\\Backup", false},
        {"C:\\Users\\Ann\\Documents\\Backup", false},
        {"C:\\Users\\Bob", false},
        {"C:\\Program Files2", false},
        {"D:\\Backup", false},
        {"D:\\B*", true},  // no folder text: treated as special
    };
    for (const auto& [folder, expected] : cases) {
        // The folder is streamed on failure so the failing case is named.
        EXPECT_EQ(SpecialFolder(folder), expected) << folder;
    }
}

// A backup folder below Documents gets only the one question and is deleted whole, while the
// letter beside it stays.
TEST_F(RemovalTest, DocumentsBelowIsNoSpecialFolder) {
    PersonalFolder = "C:\\My Documents";
    const QStringList records = {WithCopy("a.txt", "C:\\Data\\a.txt", "C:\\My Documents\\Backup")};
    WriteFile("C:\\My Documents\\letter.txt");
    LoadAndSelect(records, {"C:\\My Documents\\Backup"}, "C:\\My Documents\\Backup", 1);
    Form().optRecycle[1]->setChecked(true);
    Press({vbOK});
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(Exists("C:\\My Documents\\Backup"));
    EXPECT_TRUE(Exists("C:\\My Documents\\letter.txt"));
}

// Each damaged text is loaded with DeleteDir=1 and Recycle=1 from the settings file. The press
// shows no box, drops the item and deletes none of the three real folders the text resembles.
TEST_F(RemovalTest, DamagedFolderTextsDeleteNothing) {
    MakeDirs("D:\\Bx");
    WriteFile("D:\\Bx\\kept.txt");
    WriteFile("D:\\Backup\\kept.txt");
    WriteFile("D:\\Other\\kept.txt");
    for (const QString& damaged : {QString("D:\\B*"), QString("D:\\Backup\\..\\Other"),
                                   QString("D:\\ Backup "), QString("D:\\Ba?kup")}) {
        SCOPED_TRACE(damaged.toStdString());
        WriteIni("[Settings]\nDeleteDir=1\nRecycle=1\n[BackupDir]\nDir0=" + damaged.toUtf8() +
                 "\n");
        form_.reset();
        ASSERT_TRUE(Load());
        Form().cboBackupDirList->setCurrentIndex(0);
        ClearBoxes();
        Press({vbOK, vbOK});
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Form().cboBackupDirList->count(), 0);
        EXPECT_TRUE(Exists("D:\\Bx\\kept.txt"));
        EXPECT_TRUE(Exists("D:\\Backup\\kept.txt"));
        EXPECT_TRUE(Exists("D:\\Other\\kept.txt"));
        Close();
        form_.reset();
    }
}

// The folder pressed is the one removed, even if the selection changes while the removal runs.
TEST_F(RemovalTest, TheFolderPressedIsTheOneRemovedWhateverHappensMeanwhile) {
    const QStringList records = {WithCopy("a.txt", "C:\\Data\\a.txt", "D:\\Backup"),
                                 WithCopy("c.txt", "C:\\Data\\c.txt", "D:\\Other")};
    LoadAndSelect(records, {"D:\\Backup", "D:\\Other"}, "D:\\Backup", 1);
    Form().optRecycle[1]->setChecked(true);
    // Something running while the shell deletes (the timer, a click) selects the other folder.
    QTimer::singleShot(0, &Form(), [this] { Form().cboBackupDirList->setCurrentIndex(1); });
    Press({vbOK});
    EXPECT_FALSE(Exists("D:\\Backup"));
    EXPECT_TRUE(Exists("D:\\Other\\Data\\c.txt"));
    EXPECT_EQ(Names(), QStringList({"c.txt"}));
    EXPECT_EQ(Items(Form().cboBackupDirList), QStringList({"D:\\Other"}));
    // Only the pressed folder is gone from the list and from [BackupDir].
    EXPECT_EQ(DirSection(), QStringList({"Dir0=D:\\Other"}));
}

TEST_F(RemovalTest, NoFolderIsDeletedThroughALink) {
    WriteFile("C:\\Elsewhere\\Backup\\precious.txt");
    // D:\Link is a symbolic link to C:\Elsewhere, so the listed folder lies behind the link.
    ASSERT_TRUE(QFile::link(Host("C:\\Elsewhere"), Host("D:\\Link")));
    LoadAndSelect({}, {"D:\\Link\\Backup"}, "D:\\Link\\Backup", 1);
    Form().optRecycle[1]->setChecked(true);
    Press({vbOK});
    // One box, the question only, and the file beyond the link survives; the item is still
    // dropped.
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Exists("C:\\Elsewhere\\Backup\\precious.txt"));
    EXPECT_EQ(Form().cboBackupDirList->count(), 0);
}

// A backup folder that holds a mount point is deleted neither for good nor to the trash: the
// mounted files and everything else in it stay, the shell's box says why, and the folder and
// its entries leave the lists all the same.
TEST_F(RemovalTest, AFolderHoldingAMountIsLeftWholeAndLeavesTheLists) {
    // The real shell interface is installed so that the shell's own error box is shown. RestoreUi
    // puts the saved one back when the test ends, even after a skip or a failed assertion.
    const platform::ShellUi saved = platform::GetShellUi();
    platform::InstallShellUi();
    struct RestoreUi {
        const platform::ShellUi& saved;
        ~RestoreUi() { platform::SetShellUi(saved); }
    } restore{saved};
    const struct {
        const char* folder;
        TestMounts::Kind kind;
        bool trash;
    } cases[] = {
        {"D:\\Bk0", TestMounts::Tmpfs, false}, {"D:\\Bk1", TestMounts::Tmpfs, true},
        {"D:\\Bk2", TestMounts::Bind, false},  {"D:\\Bk3", TestMounts::Bind, true},
        {"E:\\Bk4", TestMounts::Tmpfs, false},  // removable: always for good
    };
    QStringList records, dirs;
    TestMounts mounts;
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = QString::fromLatin1(c.folder);
        records << WithCopy("a.txt", QStringLiteral("C:\\Data%1\\a.txt").arg(n), folder);
        WriteFile(folder + "\\mine.txt", "mine");
        dirs << folder;
        // One mount per folder at its mnt subfolder. If the system refuses the mount, the test is
        // skipped and the errno text is shown.
        if (!mounts.Mount(c.kind, Host(folder + "\\mnt"),
                          Root() + QStringLiteral("/elsewhere%1").arg(n++))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        // Written after mounting, so the file lies on the mounted file system.
        WriteFile(folder + "\\mnt\\mounted.txt", "mounted");
    }
    Options o;
    o.dirs = dirs;
    ASSERT_TRUE(LoadRecords(records, o));
    Form().optDeleteDir[1]->setChecked(true);
    for (const auto& c : cases) {
        const QString folder = QString::fromLatin1(c.folder);
        SCOPED_TRACE(folder.toStdString() + " " + TestMounts::Name(c.kind) +
                     (c.trash ? ", to the trash" : ""));
        // optRecycle[0] sends to the trash and optRecycle[1] deletes for good.
        Form().optRecycle[c.trash ? 0 : 1]->setChecked(true);
        const int item = Form().cboBackupDirList->findText(folder);
        ASSERT_GE(item, 0);
        Form().cboBackupDirList->setCurrentIndex(item);
        const QStringList before = Tree(folder);
        ClearBoxes();
        Press({vbOK});

        const bool removable = folder.startsWith("E:");
        // The shell's critical box opens with a head that differs for the trash and for deletion,
        // and names folder\mnt as a mount point.
        const QString head =
            c.trash ? "無法將 " + folder + " 移到垃圾桶：" : "無法刪除 " + folder + "：";
        EXPECT_EQ(
            Prompts(),
            std::vector<Box>({removable ? Ask({Text(223), folder, Text(224)})
                                        : Ask({Text(220), folder, Text(225)}),
                              Ask({head, folder, "\\mnt 是另一個檔案系統的掛載點"}, vbCritical)}));
        EXPECT_EQ(ReadFile(folder + "\\mnt\\mounted.txt"), "mounted");
        // The whole tree, mounted files included, is unchanged.
        EXPECT_EQ(Tree(folder), before);
        EXPECT_EQ(ReadFile(folder + "\\mine.txt"), "mine");
        EXPECT_LT(Form().cboBackupDirList->findText(folder), 0);
        for (const QString& r : Records()) {
            EXPECT_NE(FieldsOf(r).dir, folder);
        }
    }
    // Every entry left the lists, yet no trash folder was ever created.
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/files"));
}
