#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QUrl>
#include <cerrno>

#include "entries/EntriesFixture.h"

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
        const QString copy = tb::MirrorCopyPathOf(source, dir);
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
