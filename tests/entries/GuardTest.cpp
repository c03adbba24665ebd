#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRadioButton>
#include <map>

#include "entries/EntriesFixture.h"

using platform::vbCritical;
using platform::vbQuestion;

namespace {

const QString kDate = QStringLiteral("2024/01/02 03:04:05");

}  // namespace

// Records the intakes would never have made, and links planted on the way to a copy or a
// source: neither may make a restore, a delete or a removal touch anything.
class GuardTest : public EntriesTest {
  protected:
    // Every file and link on the drives with its content (a link with its text), the program
    // folder left out.
    std::map<QString, QByteArray> Snapshot() const {
        std::map<QString, QByteArray> files;
        const QString program = HostProgramDir();
        for (const char* letter : {"C:\\", "D:\\", "E:\\", "F:\\"}) {
            QDirIterator it(Host(letter),
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info = it.fileInfo();
                if (path.startsWith(program)) {
                    continue;
                }
                if (info.isSymLink()) {
                    files[path] = "link " + info.symLinkTarget().toUtf8();
                } else if (info.isFile()) {
                    QFile f(path);
                    files[path] = f.open(QIODevice::ReadOnly) ? f.readAll() : "?";
                } else {
                    files[path] = "folder";
                }
            }
        }
        return files;
    }
    // Makes the drive path a link to the host folder, made with the given files.
    void PlantLink(const QString& drivePath, const QString& hostTarget,
                   const std::map<QString, QByteArray>& files) {
        ASSERT_TRUE(QDir().mkpath(hostTarget));
        for (const auto& [name, content] : files) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(hostTarget + "/" + name).absolutePath()));
            QFile f(hostTarget + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QDir(Host(drivePath)).removeRecursively();
        QFile::remove(Host(drivePath));
        MakeDirs(tb::ParentDirPath(drivePath));
        ASSERT_TRUE(QFile::link(hostTarget, Host(drivePath))) << drivePath.toStdString();
    }
    void Click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        QApplication::processEvents();
    }
    // Each row's Restore, Delete and Backup button, answering OK to any question; the boxes
    // each showed.
    std::vector<std::vector<Box>> ClickRows(const std::vector<QPushButton*>& buttons, int count) {
        std::vector<std::vector<Box>> shown;
        for (int i = 0; i < count; ++i) {
            ClearBoxes();
            platform::MsgBoxScript::Answer(platform::vbOK);
            buttons[size_t(i)]->click();
            QApplication::processEvents();
            shown.push_back(Prompts());
        }
        ClearBoxes();
        return shown;
    }
    static std::vector<Box> Refused() { return {{Text(264), vbCritical}}; }
};

TEST_F(GuardTest, DamagedRecordsActOnNothing) {
    // Each record's mirror folder and copy path are the ones its source and backup folder give,
    // so only the relation of the two shows the damage.
    // The backup folder is the source: its "copy" is the user's own folder inside it.
    WriteFile("C:\\Data\\x.txt", "user x");
    WriteFile("C:\\Data\\Data\\x.txt", "user's inner x");
    // The backup folder inside the source.
    WriteFile("C:\\Work\\w.txt", "user w");
    WriteFile("C:\\Work\\Backup\\Work\\w.txt", "old w");
    // The backup folder holds the source.
    WriteFile("D:\\Backup\\Data\\h.txt", "source h");
    WriteFile("D:\\Backup\\Backup\\Data\\h.txt", "copy h");
    // The root of a fixed drive as the backup folder: the "copy" is a user's file on D:.
    WriteFile("C:\\Notes\\r.txt", "source r");
    WriteFile("D:\\Notes\\r.txt", "user's r on D:");
    // A backup folder on a network drive, for a source in a drive root.
    WriteFile("C:\\n.txt", "source n");
    WriteFile("F:\\Backup\\n.txt", "n on the network");
    // The same top folder level as the backup folder (the intakes refuse it with text 272).
    WriteFile("D:\\Backup\\Other\\o.txt", "source o");
    WriteFile("D:\\Backup\\Sub\\Backup\\Other\\o.txt", "copy o");
    const QStringList records = {
        EntryRecord("Data", "C:\\Data", "C:\\Data", "C:\\Data\\Data", kDate),
        EntryRecord("Work", "C:\\Work", "C:\\Work\\Backup", "C:\\Work\\Backup\\Work", kDate),
        EntryRecord("h.txt", "D:\\Backup\\Data\\h.txt", "D:\\Backup",
                    "D:\\Backup\\Backup\\Data\\h.txt", kDate),
        EntryRecord("r.txt", "C:\\Notes\\r.txt", "D:\\", "D:\\Notes\\r.txt", kDate),
        EntryRecord("n.txt", "C:\\n.txt", "F:\\Backup", "F:\\Backup\\n.txt", kDate),
        EntryRecord("o.txt", "D:\\Backup\\Other\\o.txt", "D:\\Backup\\Sub",
                    "D:\\Backup\\Sub\\Backup\\Other\\o.txt", kDate),
    };
    Options options;
    options.dirs << "C:\\Work\\Backup"
                 << "F:\\Backup";
    ASSERT_TRUE(LoadRecords(records, options));
    Form().optRecycle[1]->setChecked(true);  // deleted for good
    const auto before = Snapshot();

    // The rows refuse with text 264; the network drive is refused by the drive rules of the
    // copy (restore: before asking, delete: after).
    const int n = int(records.size());
    const std::vector<Box> network = {{Text(197), vbCritical}};
    const std::vector<Box> deleteNetwork = {{Text(213) + "n.txt" + Text(214), vbQuestion},
                                            {Text(197), vbCritical}};
    EXPECT_EQ(ClickRows(Form().cmdRestore, n),
              (std::vector<std::vector<Box>>{Refused(), Refused(), Refused(), Refused(), network,
                                             Refused()}));
    EXPECT_EQ(ClickRows(Form().cmdDelete, n),
              (std::vector<std::vector<Box>>{Refused(), Refused(), Refused(), Refused(),
                                             deleteNetwork, Refused()}));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Records(), records);

    // The runs over all entries pass them over without a word.
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().Toolbar1_ButtonClick(3);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(255), vbQuestion}}));
    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().Toolbar1_ButtonClick(4);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(257), vbQuestion}}));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Records(), records);

    // Removed from the list all the same, their files left alone.
    ClearBoxes();
    Form().SetIndex(3);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveOne->click();
    EXPECT_EQ(Records().size(), n - 1);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveAll->click();
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(GuardTest, NothingIsWrittenOrDeletedThroughALink) {
    const QString other = Root() + "/d/Other";
    // a.txt: its mirror folder D:\Backup\Data was made a link to another folder holding a
    // file of the same name.
    WriteFile("C:\\Data\\a.txt", "source a");
    // b.txt: a level of the source, C:\Linked, is a link.
    WriteFile("D:\\Backup\\Linked\\Sub\\b.txt", "copy b");
    // Work: the folder copy itself is a link.
    WriteFile("C:\\Work\\x.txt", "source x");
    const QStringList records = {
        EntryRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\a.txt", kDate),
        EntryRecord("b.txt", "C:\\Linked\\Sub\\b.txt", "D:\\Backup",
                    "D:\\Backup\\Linked\\Sub\\b.txt", kDate),
        EntryRecord("Work", "C:\\Work", "D:\\Backup", "D:\\Backup\\Work", kDate),
    };
    PlantLink("D:\\Backup\\Data", other, {{"a.txt", "other's a"}});
    PlantLink("C:\\Linked", Root() + "/c/Elsewhere", {{"Sub/b.txt", "elsewhere b"}});
    PlantLink("D:\\Backup\\Work", Root() + "/d/Foreign", {{"x.txt", "foreign x"}});
    ASSERT_TRUE(LoadRecords(records));
    Form().optRecycle[1]->setChecked(true);
    const auto before = Snapshot();

    // The rows: text 264 for every restore, for the delete and the backup through the linked
    // mirror folder.
    EXPECT_EQ(ClickRows(Form().cmdRestore, 3),
              (std::vector<std::vector<Box>>{Refused(), Refused(), Refused()}));
    EXPECT_EQ(ClickRows(Form().cmdDelete, 1), (std::vector<std::vector<Box>>{Refused()}));
    ClearBoxes();
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    EXPECT_EQ(Prompts(), Refused());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Records(), records);

    // The runs over all entries, silently.
    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().Toolbar1_ButtonClick(3);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(255), vbQuestion}}));
    EXPECT_EQ(Snapshot(), before);
    ClearBoxes();
    Form().BackupAll();
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "other's a");
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().Toolbar1_ButtonClick(4);
    EXPECT_EQ(QFile(other + "/a.txt").size(), QByteArray("other's a").size());
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveAll->click();
    EXPECT_TRUE(Records().isEmpty());
    QFile a(other + "/a.txt");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "other's a");
    QFile b(Root() + "/c/Elsewhere/Sub/b.txt");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "elsewhere b");
    EXPECT_EQ(ReadFile("C:\\Work\\x.txt"), "source x");
}
