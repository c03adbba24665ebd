#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "entries/EntriesFixture.h"
#include "platform/Shell.h"
#include "support/Mounts.h"

using platform::vbCritical;
using platform::vbQuestion;

namespace {

const QString kDate = QStringLiteral("2024/01/02 03:04:05");

struct Fields {
    QString name, source, dir, finalDir, path, date;
};

Fields FieldsOf(const QString& record) {
    Fields f;
    tb::ParseListRecord(record, f.name, f.source, f.dir, f.finalDir, f.path, f.date);
    return f;
}

}  // namespace

class DeleteTest : public EntriesTest {
  protected:
    // An entry backed up under its backup folder: the source and its copy on disk, the source's
    // archive bit clear as after the backup.
    QString BackedUp(const QString& name, const QString& source,
                     const QString& dir = QStringLiteral("D:\\Backup"), bool marked = false) {
        const QString copy = tb::MirrorCopyPathOf(source, dir).Text();
        WriteFile(source, "source " + name.toUtf8());
        tb::ClearArchiveAttr(source);
        WriteFile(copy, "copy " + name.toUtf8());
        return EntryRecord(name, source, dir, copy, kDate, marked);
    }
    // The record of an entry that has no copy now, its mark as given.
    static QString Cleared(const QString& record) {
        const Fields f = FieldsOf(record);
        return tb::BuildListRecord(f.name, f.source, f.dir, f.finalDir, {}, {},
                                   tb::HasScheduleMark(record));
    }
    void DeleteEntry(int i) {
        const Fields f = FieldsOf(Record(i));
        Form().Delete(i, f.name, f.source, f.dir, f.finalDir, f.path);
    }
    void Click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        QApplication::processEvents();
    }
    // The toolbar's delete-all button.
    void DeleteAll() { Form().Toolbar1_ButtonClick(4); }
    QString HomeTrash() const { return Root() + "/data/Trash"; }
    // The original place a .trashinfo names, decoded.
    static QString TrashedFrom(const QString& infoFile) {
        QFile f(infoFile);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("Path=")) {
                return QUrl::fromPercentEncoding(line.mid(5));
            }
        }
        return {};
    }
    static Box Question(const QString& name) { return {Text(213) + name + Text(214), vbQuestion}; }
};

TEST_F(DeleteTest, TheRowDeletesTheCopyToTheTrashOrForGood) {
    const QStringList records = {BackedUp("a.txt", "C:\\Data\\a.txt", "D:\\Backup", true),
                                 BackedUp("b.txt", "C:\\Data\\b.txt")};
    ASSERT_TRUE(LoadRecords(records));
    Form().optRecycle[0]->setChecked(true);
    ASSERT_EQ(tb::FileOpFlags, 80);

    // Cancelled: nothing changes.
    Click(Form().cmdDelete[0]);
    EXPECT_EQ(Prompts(), std::vector<Box>{Question("a.txt")});
    EXPECT_EQ(Records(), records);
    EXPECT_TRUE(Exists("D:\\Backup\\Data\\a.txt"));

    // To the recycle bin: the copy lands in the trash with its .trashinfo.
    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Click(Form().cmdDelete[0]);
    EXPECT_EQ(Prompts(), std::vector<Box>{Question("a.txt")});
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\a.txt"));
    const QString trashed = HomeTrash() + "/files/a.txt";
    EXPECT_EQ(QFile(trashed).size(), QByteArray("copy a.txt").size());
    const QString from = TrashedFrom(HomeTrash() + "/info/a.txt.trashinfo");
    EXPECT_EQ(from, Host("D:\\Backup\\Data\\a.txt"));
    // The entry forgets its copy and keeps its mark; the source counts as changed.
    EXPECT_EQ(Record(0), Cleared(records[0]));
    EXPECT_TRUE(Archived("C:\\Data\\a.txt"));
    EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);
    EXPECT_FALSE(Form().cmdRestore[0]->isEnabled());
    EXPECT_FALSE(Form().cmdDelete[0]->isEnabled());
    EXPECT_EQ(Form().cboFileList->currentIndex(), 0);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // It can be put back from there.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(from).absolutePath()));
    ASSERT_TRUE(QFile::rename(trashed, from));
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "copy a.txt");

    // For good: nothing more goes to the trash.
    ClearBoxes();
    Form().optRecycle[1]->setChecked(true);
    ASSERT_EQ(tb::FileOpFlags, 16);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Click(Form().cmdDelete[1]);
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\b.txt"));
    EXPECT_EQ(QDir(HomeTrash() + "/files").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{});
    EXPECT_EQ(Record(1), Cleared(records[1]));

    // A row whose copy vanished meanwhile says so, without a question.
    ClearBoxes();
    Form().cmdDelete_Click(1);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(212), vbCritical}}));
}

TEST_F(DeleteTest, ACopyTheShellCannotDeleteChangesNothing) {
    const QString record = BackedUp("a.txt", "C:\\Data\\a.txt");
    ASSERT_TRUE(LoadRecords({record}));
    Form().optRecycle[0]->setChecked(true);
    platform::InjectFault("trash", EACCES);
    DeleteEntry(0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "copy a.txt");
    EXPECT_EQ(Record(0), record);
    EXPECT_FALSE(Archived("C:\\Data\\a.txt"));
}

TEST_F(DeleteTest, EmptiedMirrorFoldersGoUpToTheBackupFolderOrTheDesktop) {
    const struct {
        const char* source;
        const char* dir;
        QStringList gone;   // folders removed
        QStringList stays;  // folders that stay
    } cases[] = {
        {"C:\\Data\\Docs\\a.txt",
         "D:\\Backup",
         {"D:\\Backup\\Data\\Docs", "D:\\Backup\\Data"},
         {"D:\\Backup"}},
        // Another entry's copy is still in the mirror folder.
        {"C:\\Share\\Docs\\b.txt", "D:\\Backup", {}, {"D:\\Backup\\Share\\Docs"}},
        // A copy right in the backup folder.
        {"C:\\r.txt", "D:\\Backup", {}, {"D:\\Backup"}},
        // A backup folder that is a drive's root: the walk ends below it.
        {"C:\\Stick\\Deep\\s.txt", "E:\\", {"E:\\Stick\\Deep", "E:\\Stick"}, {}},
        // The Desktop is never removed, nor anything above it.
        {"C:\\Desk\\Sub\\d.txt", "D:\\Backup", {"D:\\Backup\\Desk\\Sub"}, {"D:\\Backup\\Desk"}},
        // A name no listing shows still keeps its folder.
        {"C:\\Odd\\o.txt", "D:\\Backup", {}, {"D:\\Backup\\Odd"}},
    };
    QStringList records;
    for (const auto& c : cases) {
        records << BackedUp(tb::ExtractFileName(c.source), c.source, c.dir);
    }
    WriteFile("D:\\Backup\\Share\\Docs\\other.txt", "another entry's copy");
    WriteFile("D:\\Backup\\Odd\\bad?name", "kept");
    Options options;
    options.dirs << "E:\\";
    ASSERT_TRUE(LoadRecords(records, options));
    tb::DesktopFolder = QStringLiteral("D:\\Backup\\Desk");

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        DeleteEntry(int(i));
        EXPECT_FALSE(Exists(FieldsOf(records[int(i)]).path)) << c.source;
        EXPECT_EQ(Record(int(i)), Cleared(records[int(i)])) << c.source;
        for (const QString& folder : c.gone) {
            EXPECT_FALSE(Exists(folder)) << c.source << " " << folder.toStdString();
        }
        for (const QString& folder : c.stays) {
            EXPECT_TRUE(QFileInfo(Host(folder)).isDir()) << c.source << " " << folder.toStdString();
        }
    }
    EXPECT_EQ(ReadFile("D:\\Backup\\Share\\Docs\\other.txt"), "another entry's copy");
    EXPECT_EQ(ReadFile("D:\\Backup\\Odd\\bad?name"), "kept");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DeleteTest, DeleteAllDeletesEveryCopyAndKeepsTheEntries) {
    const QStringList records = {BackedUp("a.txt", "C:\\Data\\a.txt"),
                                 EntryRecord("b.txt", "C:\\Data\\b.txt"),
                                 BackedUp("c.txt", "C:\\Data\\Sub\\c.txt", "D:\\Backup", true)};
    Options options;
    options.sound = true;
    ASSERT_TRUE(LoadRecords(records, options));
    const qsizetype sounds = platform::PlayedSounds().size();

    DeleteAll();
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(257), vbQuestion}}));
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(platform::PlayedSounds().size(), sounds);

    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    DeleteAll();
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(257), vbQuestion}}));
    EXPECT_EQ(Records(), (QStringList{Cleared(records[0]), records[1], Cleared(records[2])}));
    EXPECT_FALSE(Exists("D:\\Backup\\Data"));
    EXPECT_TRUE(QFileInfo(Host("D:\\Backup")).isDir());
    EXPECT_EQ(Form().cboFileList->currentIndex(), 0);
    EXPECT_EQ(platform::PlayedSounds().mid(sounds), QStringList{"DELETE"});
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
}

TEST_F(DeleteTest, RemovingEntriesTakesTheirCopiesWithThem) {
    QStringList records;
    for (int i = 0; i < 5; ++i) {
        records << BackedUp(QStringLiteral("f%1.txt").arg(i),
                            QStringLiteral("C:\\Data\\f%1.txt").arg(i));
    }
    Options options;
    options.sound = true;
    ASSERT_TRUE(LoadRecords(records, options));
    const QStringList keys = IniKeys();
    auto removeOne = [&](int answer) {
        if (answer) {
            platform::MsgBoxScript::Answer(answer);
        }
        Form().cmdRemoveOne->click();
        QApplication::processEvents();
    };

    // Nothing selected: no question, nothing removed.
    Form().SetIndex(-1);
    removeOne(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Records().size(), 5);

    // The last of five, cancelled and then answered OK: the new last one is selected.
    Form().SetIndex(4);
    removeOne(0);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(218) + "f4.txt" + Text(219), vbQuestion}}));
    EXPECT_EQ(Records(), records);
    removeOne(platform::vbOK);
    EXPECT_EQ(Records(), records.mid(0, 4));
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\f4.txt"));
    EXPECT_EQ(ReadFile("C:\\Data\\f4.txt"), "source f4.txt");
    EXPECT_EQ(Form().cboFileList->currentIndex(), 3);
    EXPECT_EQ(Form().lstHiddenList.currentRow(), 3);

    // The second: the one that was third takes its place and is selected.
    Form().SetIndex(1);
    removeOne(platform::vbOK);
    EXPECT_EQ(Records(), (QStringList{records[0], records[2], records[3]}));
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\f1.txt"));
    EXPECT_EQ(Form().cboFileList->currentIndex(), 1);
    EXPECT_EQ(Form().txtBackupName[1]->text(), "f2.txt");
    EXPECT_EQ(Form().RowCount(), 3);

    // Remove all: every copy and the mirror folder they leave empty go; the settings file
    // keeps its keys until the lists are saved.
    ClearBoxes();
    const qsizetype sounds = platform::PlayedSounds().size();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveAll->click();
    QApplication::processEvents();
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(217), vbQuestion}}));
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(Form().cboFileList->count(), 0);
    EXPECT_FALSE(Exists("D:\\Backup\\Data"));
    EXPECT_TRUE(QFileInfo(Host("D:\\Backup")).isDir());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Exists(QStringLiteral("C:\\Data\\f%1.txt").arg(i)));
    }
    EXPECT_EQ(platform::PlayedSounds().mid(sounds), QStringList{"DELETE"});
    EXPECT_EQ(IniKeys(), keys);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // An empty list: removing asks nothing.
    ClearBoxes();
    Form().cmdRemoveAll->click();
    removeOne(0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DeleteTest, ADamagedRecordDeletesNothing) {
    // The copy path is the source itself (a backup folder at the source drive's root), a
    // copy outside the backup folder, and a copy path that names the source elsewhere.
    WriteFile("D:\\Data\\s.txt", "source s");
    WriteFile("C:\\Data\\o.txt", "source o");
    WriteFile("D:\\Backup2\\Data\\o.txt", "not o's copy");
    WriteFile("C:\\Data\\t.txt", "source t");
    const QStringList records = {
        EntryRecord("s.txt", "D:\\Data\\s.txt", "D:\\", "D:\\Data\\s.txt", kDate),
        tb::BuildListRecord("o.txt", "C:\\Data\\o.txt", "D:\\Backup", "D:\\Backup2\\Data",
                            "D:\\Backup2\\Data\\o.txt", kDate),
        tb::BuildListRecord("t.txt", "C:\\Data\\t.txt", "D:\\Backup", "D:\\Backup\\Data",
                            "C:\\Data\\t.txt", kDate),
    };
    ASSERT_EQ(FieldsOf(records[0]).finalDir, "D:\\Data");
    Options options;
    options.sound = true;
    ASSERT_TRUE(LoadRecords(records, options));
    auto untouched = [&] {
        EXPECT_EQ(ReadFile("D:\\Data\\s.txt"), "source s");
        EXPECT_EQ(ReadFile("C:\\Data\\o.txt"), "source o");
        EXPECT_EQ(ReadFile("D:\\Backup2\\Data\\o.txt"), "not o's copy");
        EXPECT_EQ(ReadFile("C:\\Data\\t.txt"), "source t");
    };

    for (int i = 0; i < 3; ++i) {
        ClearBoxes();
        platform::MsgBoxScript::Answer(platform::vbOK);
        Click(Form().cmdDelete[size_t(i)]);
        EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(264), vbCritical}})) << i;
        DeleteEntry(i);
    }
    untouched();
    EXPECT_EQ(Records(), records);

    platform::MsgBoxScript::Answer(platform::vbOK);
    DeleteAll();
    untouched();
    EXPECT_EQ(Records(), records);

    // Removed from the list all the same, their files left alone.
    Form().SetIndex(1);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveOne->click();
    EXPECT_EQ(Records(), (QStringList{records[0], records[2]}));
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveAll->click();
    EXPECT_TRUE(Records().isEmpty());
    untouched();
}

namespace {

// The shell's own error box shows as the program shows it, for the test's length.
struct ShellErrorBox {
    platform::ShellUi saved = platform::GetShellUi();
    ShellErrorBox() { platform::InstallShellUi(); }
    ~ShellErrorBox() { platform::SetShellUi(saved); }
};

}  // namespace

class DeleteTreeTest : public DeleteTest {
  protected:
    static constexpr int kFiles = 5;  // f0 to f3 and Sub\s.txt
    // A folder entry backed up under D:\Backup: its tree and the copy's tree.
    QString BackedUpTree(const QString& source) {
        const QString copy = tb::MirrorCopyPathOf(source, "D:\\Backup").Text();
        for (const char* f : {"\\f0.txt", "\\f1.txt", "\\f2.txt", "\\f3.txt", "\\Sub\\s.txt"}) {
            WriteFile(source + f, "source");
            WriteFile(copy + f, "copy");
        }
        return EntryRecord(tb::ExtractFileName(source), source, "D:\\Backup", copy, kDate);
    }
    // The files of a tree, relative to it.
    QStringList Files(const QString& drivePath) const {
        QStringList out;
        const QString base = Host(drivePath);
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next().mid(base.size() + 1);
        }
        out.sort();
        return out;
    }
    QStringList Names(const QString& drivePath) const {
        return QDir(Host(drivePath))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static QString MountText(bool trash, const QString& item, const QString& at) {
        return (trash ? "無法將 " + item + " 移到垃圾桶：" : "無法刪除 " + item + "：") + at +
               " 是另一個檔案系統的掛載點";
    }
};

// A copy that holds a mount point is refused whole, for good and to the trash: the mounted
// files stay, the copy stays whole at its place, the record keeps it, and the user is told.
TEST_F(DeleteTreeTest, ACopyHoldingAMountStaysWholeWithItsRecord) {
    const ShellErrorBox box;
    struct Case {
        TestMounts::Kind kind;
        bool trash;
    };
    const Case cases[] = {{TestMounts::Tmpfs, false},
                          {TestMounts::Tmpfs, true},
                          {TestMounts::Bind, false},
                          {TestMounts::Bind, true}};
    QStringList records;
    for (size_t i = 0; i < std::size(cases); ++i) {
        records << BackedUpTree(QStringLiteral("C:\\Data\\Tree%1").arg(i));
    }
    TestMounts mounts;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString at = QStringLiteral("D:\\Backup\\Data\\Tree%1\\Sub\\mnt").arg(i);
        if (!mounts.Mount(cases[i].kind, Host(at),
                          Root() + QStringLiteral("/elsewhere%1").arg(i))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        WriteFile(at + "\\mounted.txt", "mounted");
    }
    ASSERT_TRUE(LoadRecords(records));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(TestMounts::Name(c.kind)) + (c.trash ? ", to the trash" : ""));
        const QString name = QStringLiteral("Tree%1").arg(i);
        const QString copy = "D:\\Backup\\Data\\" + name;
        const QStringList before = Files(copy);
        Form().optRecycle[c.trash ? 0 : 1]->setChecked(true);
        ClearBoxes();
        platform::MsgBoxScript::Answer(platform::vbOK);
        Click(Form().cmdDelete[i]);

        EXPECT_EQ(Prompts(),
                  (std::vector<Box>{Question(name),
                                    {MountText(c.trash, copy, copy + "\\Sub\\mnt"), vbCritical}}));
        EXPECT_EQ(ReadFile(copy + "\\Sub\\mnt\\mounted.txt"), "mounted");
        EXPECT_EQ(Files(copy), before);
        EXPECT_EQ(Record(int(i)), records[int(i)]);
        EXPECT_TRUE(Form().cmdDelete[i]->isEnabled());
    }
    EXPECT_EQ(Names("D:\\Backup\\Data"), (QStringList{"Tree0", "Tree1", "Tree2", "Tree3"}));
    EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/files"));
}

// A delete for good that fails part-way puts what is left back at the copy path: the record
// keeps naming it, and the next backup makes it whole.
TEST_F(DeleteTreeTest, AFailedDeleteForGoodPutsWhatIsLeftBack) {
    const ShellErrorBox box;
    const struct {
        const char* fault;
        int skip;
    } cases[] = {{"unlink", 2}, {"rmdir", 0}};
    QStringList records;
    for (size_t i = 0; i < std::size(cases); ++i) {
        records << BackedUpTree(QStringLiteral("C:\\Data\\Tree%1").arg(i));
    }
    ASSERT_TRUE(LoadRecords(records));
    Form().optRecycle[1]->setChecked(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        const QString copy = QStringLiteral("D:\\Backup\\Data\\Tree%1").arg(i);
        ClearBoxes();
        platform::InjectFault(cases[i].fault, EACCES, 1, cases[i].skip);
        DeleteEntry(int(i));
        platform::ClearFaults();

        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].style & 0x70, vbCritical);
        EXPECT_TRUE(Boxes()[0].prompt.startsWith("無法刪除 D:\\Backup\\Data\\"));
        EXPECT_EQ(Record(int(i)), records[int(i)]);
        EXPECT_TRUE(QFileInfo(Host(copy)).isDir());
        EXPECT_LT(Files(copy).size(), kFiles);
    }
    EXPECT_EQ(Names("D:\\Backup\\Data"), (QStringList{"Tree0", "Tree1"}));

    for (size_t i = 0; i < std::size(cases); ++i) {
        Click(Form().cmdBackup[i]);
        EXPECT_EQ(Files(QStringLiteral("D:\\Backup\\Data\\Tree%1").arg(i)).size(), kFiles);
        EXPECT_TRUE(Record(int(i)).contains(QStringLiteral("D:\\Backup\\Data\\Tree%1?").arg(i)));
    }
}

// What is left cannot go back either: the record stays, the user learns which copy is not in its
// place, and the next backup makes it whole.
TEST_F(DeleteTreeTest, RemainsThatCannotGoBackNameTheCopy) {
    const ShellErrorBox box;
    const QString record = BackedUpTree("C:\\Data\\Tree");
    const QString copy = "D:\\Backup\\Data\\Tree";
    ASSERT_TRUE(LoadRecords({record}));
    Form().optRecycle[1]->setChecked(true);
    platform::InjectFault("unlink", EACCES, 1, 1);
    platform::InjectFault("rename", EACCES, 1, 1);  // the way back, not the way out
    DeleteEntry(0);
    platform::ClearFaults();

    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(Boxes()[0].prompt.startsWith("無法刪除 D:\\Backup\\Data\\~tbcopy-"));
    EXPECT_EQ(Prompts()[1], (Box{Text(397) + "\r\n" + copy, vbCritical}));
    EXPECT_EQ(Record(0), record);
    EXPECT_FALSE(Exists(copy));
    const QStringList left = Names("D:\\Backup\\Data");
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith("~tbcopy-"));

    Click(Form().cmdBackup[0]);
    EXPECT_EQ(Files(copy).size(), kFiles);
    EXPECT_EQ(Names("D:\\Backup\\Data"), QStringList{"Tree"});
    EXPECT_TRUE(Record(0).contains(copy + u'?')) << Record(0).toStdString();
}

// An emptied mirror folder on which a file system is mounted is not removed; the box says why,
// and the deleted copy leaves the record as any deleted copy does.
TEST_F(DeleteTest, AnEmptiedMirrorFolderThatIsAMountPointStays) {
    const ShellErrorBox box;
    const struct {
        TestMounts::Kind kind;
        bool trash;
        bool told;  // in the trash, the file system's own trash folder keeps it from being empty
    } cases[] = {{TestMounts::Tmpfs, false, true},
                 {TestMounts::Bind, false, true},
                 {TestMounts::Tmpfs, true, false}};
    QStringList records;
    TestMounts mounts;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString mirror = QStringLiteral("D:\\Backup\\Mnt%1").arg(i);
        if (!mounts.Mount(cases[i].kind, Host(mirror),
                          Root() + QStringLiteral("/elsewhere%1").arg(i))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        records << BackedUp(QStringLiteral("a%1.txt").arg(i),
                            QStringLiteral("C:\\Mnt%1\\a%1.txt").arg(i));
    }
    ASSERT_TRUE(LoadRecords(records));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(TestMounts::Name(cases[i].kind)) +
                     (cases[i].trash ? ", to the trash" : ""));
        const QString mirror = QStringLiteral("D:\\Backup\\Mnt%1").arg(i);
        Form().optRecycle[cases[i].trash ? 0 : 1]->setChecked(true);
        ClearBoxes();
        DeleteEntry(int(i));
        EXPECT_FALSE(Exists(mirror + QStringLiteral("\\a%1.txt").arg(i)));
        EXPECT_EQ(Record(int(i)), Cleared(records[int(i)]));
        EXPECT_TRUE(QFileInfo(Host(mirror)).isDir());
        if (cases[i].told) {
            EXPECT_EQ(Prompts(), (std::vector<Box>{{"無法刪除 " + mirror + "：" + mirror +
                                                        " 是另一個檔案系統的掛載點",
                                                    vbCritical}}));
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
    }
}
