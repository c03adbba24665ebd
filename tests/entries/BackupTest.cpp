#include <sys/mount.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QScrollBar>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/Convert.h"
#include "entries/EntriesFixture.h"
#include "entries/InTheFolder.h"
#include "platform/Clock.h"
#include "platform/Removals.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"

using platform::vbCritical;

namespace {

struct Fields {
    QString name, source, dir, finalDir, path, date;
};

Fields FieldsOf(const QString& record) {
    Fields f;
    tb::ParseListRecord(record, f.name, f.source, f.dir, f.finalDir, f.path, f.date);
    return f;
}

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 20, 30));
const QString kOldDate = QStringLiteral("2020/01/02 03:04:05");

// A date written by this run: at the test clock's moment or a little after it.
bool IsNowDate(QString date) {
    if (date.endsWith(u'@')) {
        date.chop(1);
    }
    QDateTime d;
    return tb::ParseDateTime(date, &d) && d >= kNow && d < kNow.addSecs(120);
}

QString WithoutMark(QString date) {
    if (date.endsWith(u'@')) {
        date.chop(1);
    }
    return date;
}

// Puts the shell's progress window and step hook back whatever a test did with them.
struct ShellScriptGuard {
    platform::ShellUi saved = platform::GetShellUi();
    ~ShellScriptGuard() {
        platform::SetShellStepHook({});
        platform::SetShellUi(saved);
    }
};

}  // namespace

class BackupTest : public EntriesTest {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetClockTo(kNow);
    }
    void BackupAll() { Form().BackupAll(); }
    // A source whose archive bit is clear, as after a backup.
    void WriteClean(const QString& drivePath, const QByteArray& content) {
        WriteFile(drivePath, content);
        tb::ClearArchiveAttr(drivePath);
    }
    QStringList Names(const QString& drivePath) const {
        // What a given-up first copy left goes on its own thread after the backup answers.
        platform::WaitForBackgroundRemovals(30000);
        return QDir(Host(drivePath))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The user cancels the next slow shell operation once its progress window is up (which
    // takes a second); later ones run to their end.
    static void CancelNextSlowOperation() {
        platform::SetShellStepHook(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        auto cancelled = std::make_shared<bool>(false);
        platform::ShellUi ui;
        ui.progressCancelled = [cancelled](const QString&) {
            return !std::exchange(*cancelled, true);
        };
        platform::SetShellUi(ui);
    }
};

TEST_F(BackupTest, AFileIsCopiedOnlyWhenItNeedsIt) {
    const struct {
        const char* name;
        bool copyThere;
        bool archive;
        const char* date;
        bool marked;
        bool copied;
    } cases[] = {
        {"missing", false, false, "2020/01/02 03:04:05", true, true},
        {"archive", true, true, "2020/01/02 03:04:05", true, true},
        {"nodate", true, false, "", false, true},
        {"baddate", true, false, "soon", false, true},
        {"uptodate", true, false, "2020/01/02 03:04:05", true, false},
    };
    QStringList records;
    for (const auto& c : cases) {
        const QString source = QStringLiteral("C:\\Data\\%1.txt").arg(c.name);
        const QString copy = QStringLiteral("D:\\Backup\\Data\\%1.txt").arg(c.name);
        WriteFile(source, QByteArray("new ") + c.name);
        if (!c.archive) {
            tb::ClearArchiveAttr(source);
        }
        if (c.copyThere) {
            WriteFile(copy, "old");
        }
        records << EntryRecord(QString(c.name) + ".txt", source, "D:\\Backup",
                               c.copyThere ? copy : QString(), c.date, c.marked);
    }
    ASSERT_TRUE(LoadRecords(records));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QString copy = QStringLiteral("D:\\Backup\\Data\\%1.txt").arg(c.name);
        ClickBackup(int(i));
        EXPECT_EQ(ReadFile(copy), c.copied ? QByteArray("new ") + c.name : QByteArray("old"))
            << c.name;
        const Fields f = FieldsOf(Record(int(i)));
        EXPECT_EQ(f.path, copy) << c.name;
        // The date is renewed whether or not anything was copied; the mark stays.
        EXPECT_TRUE(IsNowDate(f.date)) << c.name << " " << f.date.toStdString();
        EXPECT_EQ(tb::HasScheduleMark(Record(int(i))), c.marked) << c.name;
        EXPECT_EQ(NameColour(int(i)), Form().NormalNameColor) << c.name;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BackupTest, AFileChangedAfterItsBackupIsCopiedAgain) {
    WriteFile("C:\\Data\\w.txt", "first");
    ASSERT_TRUE(LoadRecords({EntryRecord("w.txt", "C:\\Data\\w.txt")}));
    ClickBackup(0);
    ASSERT_EQ(ReadFile("D:\\Backup\\Data\\w.txt"), "first");
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);

    // Changed by another program, and made read-only.
    WriteFile("C:\\Data\\w.txt", "second, longer");
    QFile::setPermissions(Host("C:\\Data\\w.txt"), QFile::ReadOwner | QFile::ReadUser);
    Form().SetBackup(0);
    EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);

    ClickBackup(0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\w.txt"), "second, longer");
    EXPECT_EQ(platform::GetAttributes("C:\\Data\\w.txt") &
                  (platform::FILE_ATTRIBUTE_ARCHIVE | platform::FILE_ATTRIBUTE_READONLY),
              0u);
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
}

TEST_F(BackupTest, ACdRomSourceIsCopiedEveryTime) {
    WriteFile("G:\\disc.txt", "disc");
    WriteFile("G:\\Album\\one.txt", "one");
    WriteFile("G:\\Album\\Deep\\two.txt", "two");
    ASSERT_TRUE(LoadRecords({EntryRecord("disc.txt", "G:\\disc.txt", "D:\\Backup", {}, kOldDate),
                             EntryRecord("Album", "G:\\Album")}));
    for (int round = 0; round < 2; ++round) {
        ClickBackup(0);
        ClickBackup(1);
        EXPECT_EQ(ReadFile("D:\\Backup\\disc.txt"), "disc") << round;
        EXPECT_EQ(ReadFile("D:\\Backup\\Album\\one.txt"), "one") << round;
        EXPECT_EQ(ReadFile("D:\\Backup\\Album\\Deep\\two.txt"), "two") << round;
        EXPECT_EQ(FieldsOf(Record(0)).path, "D:\\Backup\\disc.txt");
        EXPECT_EQ(FieldsOf(Record(1)).path, "D:\\Backup\\Album");
        EXPECT_TRUE(IsNowDate(FieldsOf(Record(1)).date));
        // Spoil the copies: the next round copies the disc again all the same.
        WriteFile("D:\\Backup\\disc.txt", "spoilt");
        WriteFile("D:\\Backup\\Album\\one.txt", "spoilt");
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BackupTest, TheBackupButtonOfAMissingSourceSaysSo) {
    const QString record = EntryRecord("x.txt", "C:\\Gone\\x.txt", "D:\\Backup", {}, {}, true);
    ASSERT_TRUE(LoadRecords({record}));
    ClickBackup(0);
    // The mirror folders are made all the same.
    EXPECT_TRUE(QFileInfo(Host("D:\\Backup\\Gone")).isDir());
    EXPECT_EQ(NameColour(0), Form().NoSourceNameColor);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{"x.txt " + Text(211), vbCritical}}));
    EXPECT_EQ(Record(0), record);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
}

TEST_F(BackupTest, BackUpAllGoesOverEveryEntryWithoutAWord) {
    WriteFile("C:\\Data\\a.txt", "a");
    WriteFile("C:\\Data\\b.txt", "b");
    WriteFile("C:\\Data\\c.txt", "c");
    Options options;
    options.sound = true;
    const QString gone = EntryRecord("gone.txt", "C:\\Data\\gone.txt");
    ASSERT_TRUE(LoadRecords(
        {EntryRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup", {}, {}, true), gone,
         EntryRecord("b.txt", "C:\\Data\\b.txt"), EntryRecord("c.txt", "C:\\Data\\c.txt")},
        options));
    // A row whose name box shows another name is passed over.
    Form().txtBackupName[2]->setText("renamed");
    const qsizetype sounds = platform::PlayedSounds().size();

    BackupAll();

    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "a");
    EXPECT_TRUE(tb::HasScheduleMark(Record(0)));
    EXPECT_EQ(Record(1), gone);
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\b.txt"));
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\c.txt"), "c");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(NameColour(1), Form().NoSourceNameColor);
    EXPECT_EQ(platform::PlayedSounds().mid(sounds), QStringList{"BACKUP"});
    EXPECT_EQ(Form().cboFileList->currentIndex(), 3);
}

TEST_F(BackupTest, BackUpAllOfAnEmptyListDoesNothing) {
    Options options;
    options.sound = true;
    ASSERT_TRUE(LoadRecords({}, options));
    const qsizetype sounds = platform::PlayedSounds().size();
    BackupAll();
    EXPECT_EQ(platform::PlayedSounds().size(), sounds);
    EXPECT_EQ(Form().cboFileList->currentIndex(), -1);
}

TEST_F(BackupTest, AFolderEntryIsCopiedWholeThenKeptInStep) {
    WriteFile("C:\\Tree\\a.txt", "a");
    WriteFile("C:\\Tree\\b.txt", "b");
    WriteFile("C:\\Tree\\Sub\\c.txt", "c");
    MakeDirs("C:\\Tree\\Empty");
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true)}));

    ClickBackup(0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\a.txt"), "a");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\Sub\\c.txt"), "c");
    EXPECT_TRUE(QFileInfo(Host("D:\\Backup\\Tree\\Empty")).isDir());
    const Fields first = FieldsOf(Record(0));
    EXPECT_EQ(first.path, "D:\\Backup\\Tree");
    EXPECT_TRUE(IsNowDate(first.date));
    EXPECT_TRUE(tb::HasScheduleMark(Record(0)));
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);

    // Afterwards only what changed is copied: the unchanged file's copy (written later, of the
    // same size) is left alone.
    WriteFile("D:\\Backup\\Tree\\b.txt", "B");
    WriteFile("C:\\Tree\\a.txt", "a changed");
    WriteFile("C:\\Tree\\Sub\\d.txt", "d");
    platform::SetClockTo(kNow.addSecs(30));
    ClickBackup(0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\a.txt"), "a changed");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\Sub\\d.txt"), "d");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\b.txt"), "B");
    EXPECT_NE(FieldsOf(Record(0)).date, first.date);
    EXPECT_TRUE(tb::HasScheduleMark(Record(0)));
    EXPECT_TRUE(Boxes().empty());
}

// --- A backup that goes wrong ---

TEST_F(BackupTest, AFailedCopyKeepsTheLastGoodCopyAndItsRecord) {
    WriteFile("C:\\Data\\f.txt", "newer");
    WriteFile("D:\\Backup\\Data\\f.txt", "good");
    WriteFile("C:\\Data\\g.txt", "first");
    const QString f = EntryRecord("f.txt", "C:\\Data\\f.txt", "D:\\Backup",
                                  "D:\\Backup\\Data\\f.txt", kOldDate, true);
    ASSERT_TRUE(
        LoadRecords({f, EntryRecord("g.txt", "C:\\Data\\g.txt", "D:\\Backup", {}, {}, true)}));

    // The disk is full.
    platform::InjectFault("copy", ENOSPC);
    ClickBackup(0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\f.txt"), "good");
    EXPECT_EQ(Names("D:\\Backup\\Data"), QStringList{"f.txt"});
    // The record still names the good copy and its date; the entry leaves the schedule.
    EXPECT_EQ(Record(0), EntryRecord("f.txt", "C:\\Data\\f.txt", "D:\\Backup",
                                     "D:\\Backup\\Data\\f.txt", kOldDate, false));
    EXPECT_TRUE(Archived("C:\\Data\\f.txt"));

    // A first copy that fails leaves nothing behind.
    platform::InjectFault("copy", ENOSPC);
    ClickBackup(1);
    EXPECT_EQ(Names("D:\\Backup\\Data"), QStringList{"f.txt"});
    EXPECT_EQ(Record(1), EntryRecord("g.txt", "C:\\Data\\g.txt"));
}

TEST_F(BackupTest, ACancelledCopyRemovesOnlyWhatItMade) {
    ShellScriptGuard guard;
    for (int n = 0; n < 8; ++n) {
        WriteFile(QStringLiteral("G:\\Album\\t%1.txt").arg(n), "track");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Album", "G:\\Album", "D:\\Backup", {}, {}, true)}));

    // The first copy, cancelled half-way: its part goes, for good and not to the trash (it is
    // the program's own), whatever the delete setting.
    CancelNextSlowOperation();
    ClickBackup(0);
    EXPECT_FALSE(Exists("D:\\Backup\\Album"));
    EXPECT_EQ(Record(0), EntryRecord("Album", "G:\\Album"));
    EXPECT_EQ(Names("D:\\Backup"), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(Root() + "/data/Trash"));

    // A good copy, then a cancelled one over it: the good copy stays, and the record names it.
    platform::SetShellStepHook({});
    platform::SetShellUi(guard.saved);
    Form().lstHiddenList.replace(0, tb::BackupEntry::FromRecord(EntryRecord(
                                        "Album", "G:\\Album", "D:\\Backup", {}, {}, true)));
    ClickBackup(0);
    ASSERT_EQ(Names("D:\\Backup\\Album").size(), 8);
    const Fields good = FieldsOf(Record(0));
    CancelNextSlowOperation();
    ClickBackup(0);
    EXPECT_EQ(Names("D:\\Backup\\Album").size(), 8);
    EXPECT_EQ(ReadFile("D:\\Backup\\Album\\t7.txt"), "track");
    EXPECT_EQ(Record(0), EntryRecord("Album", "G:\\Album", "D:\\Backup", good.path,
                                     WithoutMark(good.date), false));
}

// Cancel in the progress window of a single file's copy stops that copy: the old copy, its path
// and its date stay, the entry leaves the schedule, and the source still needs its backup.
TEST_F(BackupTest, ACancelledFileCopyKeepsTheOldCopyAndItsRecord) {
    ShellScriptGuard guard;
    WriteFile("C:\\Data\\f.txt", "changed since");
    WriteFile("D:\\Backup\\Data\\f.txt", "good");
    ASSERT_TRUE(LoadRecords({EntryRecord("f.txt", "C:\\Data\\f.txt", "D:\\Backup",
                                         "D:\\Backup\\Data\\f.txt", kOldDate, true)}));
    // The file takes longer than a second, so the progress window comes and is cancelled.
    platform::SetShellStepHook(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1300)); });
    auto asked = std::make_shared<bool>(false);
    platform::ShellUi ui;
    ui.progressCancelled = [asked](const QString&) { return !std::exchange(*asked, true); };
    platform::SetShellUi(ui);

    ClickBackup(0);
    EXPECT_TRUE(*asked);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\f.txt"), "good");
    EXPECT_EQ(Names("D:\\Backup\\Data"), QStringList{"f.txt"});
    EXPECT_EQ(Record(0), EntryRecord("f.txt", "C:\\Data\\f.txt", "D:\\Backup",
                                     "D:\\Backup\\Data\\f.txt", kOldDate, false));
    EXPECT_TRUE(Archived("C:\\Data\\f.txt"));
}

// A stick without a recorded identity, pulled while back up all copies the first entry: the
// entries after it must not land on the disk below its empty mount point.
TEST_F(BackupTest, BackUpAllNeverWritesBelowTheEmptyMountPointOfAPulledStick) {
    ShellScriptGuard guard;
    const QString stick = Host("E:\\");
    if (::mount("tbstick", stick.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    auto pulled = std::make_shared<bool>(false);
    struct Unmount {
        QString at;
        std::shared_ptr<bool> done;
        ~Unmount() {
            if (!*done) {
                ::umount2(at.toUtf8().constData(), MNT_DETACH);
            }
        }
    } unmount{stick, pulled};
    WriteFile("C:\\Data\\a.txt", "a");
    WriteFile("C:\\Data\\b.txt", "b");
    WriteFile("C:\\Other\\c.txt", "c");
    Options options;
    options.dirs = {"E:\\Backup"};
    ASSERT_TRUE(LoadRecords({EntryRecord("a.txt", "C:\\Data\\a.txt", "E:\\Backup"),
                             EntryRecord("b.txt", "C:\\Data\\b.txt", "E:\\Backup"),
                             EntryRecord("c.txt", "C:\\Other\\c.txt", "E:\\Backup")},
                            options));
    // The stick goes while the first copy starts.
    platform::SetShellStepHook([stick, pulled] {
        if (!std::exchange(*pulled, true)) {
            ::umount2(stick.toUtf8().constData(), MNT_DETACH);
        }
    });

    BackupAll();
    EXPECT_TRUE(*pulled);
    EXPECT_EQ(Names("E:\\"), QStringList{});
}

TEST_F(BackupTest, AnItemOfTheOtherKindAtTheCopyPathIsLeftAlone) {
    WriteFile("C:\\Data\\k.txt", "file");
    WriteFile("D:\\Backup\\Data\\k.txt\\inside.txt", "kept");
    WriteFile("C:\\Tree\\a.txt", "a");
    WriteFile("D:\\Backup\\Tree", "a file where the folder's copy belongs");
    WriteFile("G:\\cd.txt", "cd");
    WriteFile("D:\\Backup\\cd.txt\\inside.txt", "kept");
    const QStringList records = {
        EntryRecord("k.txt", "C:\\Data\\k.txt", "D:\\Backup", "D:\\Backup\\Data\\k.txt", kOldDate,
                    true),
        EntryRecord("Tree", "C:\\Tree", "D:\\Backup", "D:\\Backup\\Tree", kOldDate, true),
        EntryRecord("cd.txt", "G:\\cd.txt", "D:\\Backup", "D:\\Backup\\cd.txt", kOldDate, true)};
    ASSERT_TRUE(LoadRecords(records));
    for (int i = 0; i < 3; ++i) {
        ClearBoxes();
        ClickBackup(i);
        EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(264), vbCritical}})) << i;
        // The record keeps what it named; only the mark goes.
        QString unmarked = records[i];
        unmarked.chop(1);
        EXPECT_EQ(Record(i), unmarked) << i;
    }
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\k.txt\\inside.txt"), "kept");
    EXPECT_EQ(Names("D:\\Backup\\Data\\k.txt"), QStringList{"inside.txt"});
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree"), "a file where the folder's copy belongs");
    EXPECT_EQ(Names("D:\\Backup\\cd.txt"), QStringList{"inside.txt"});
    EXPECT_EQ(Names("D:\\Backup"), (QStringList{"cd.txt", "Data", "Tree"}));
}

TEST_F(BackupTest, StoredMirrorPathsAreCheckedBeforeAnythingIsWritten) {
    WriteFile("C:\\Data\\u.txt", "u");
    WriteFile("C:\\Data\\v.txt", "v");
    const QStringList records = {
        tb::BuildListRecord("u.txt", "C:\\Data\\u.txt", "D:\\Backup", "D:\\Elsewhere", {}, {}),
        tb::BuildListRecord("v.txt", "C:\\Data\\v.txt", "D:\\Backup",
                            "D:\\Backup\\Data\\..\\..\\Elsewhere", {}, {})};
    ASSERT_TRUE(LoadRecords(records));
    for (int i = 0; i < 2; ++i) {
        ClearBoxes();
        ClickBackup(i);
        EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(264), vbCritical}})) << i;
        EXPECT_EQ(Record(i), records[i]);
    }
    ClearBoxes();
    BackupAll();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Records(), records);
    EXPECT_FALSE(Exists("D:\\Elsewhere"));
    EXPECT_TRUE(Names("D:\\Backup").isEmpty());
}

TEST_F(BackupTest, AFolderBackupWithAFailedFileLeavesTheRecord) {
    for (const char* f : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        WriteFile(QStringLiteral("C:\\Tree") + f, "old");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true)}));
    ClickBackup(0);
    const QString done = Record(0);
    ASSERT_EQ(FieldsOf(done).path, "D:\\Backup\\Tree");
    ASSERT_TRUE(tb::HasScheduleMark(done));

    for (const char* f : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        WriteFile(QStringLiteral("C:\\Tree") + f, "new");
    }
    platform::SetClockTo(kNow.addSecs(30));
    platform::InjectFault("copy", ENOSPC, 1, 1);
    ClearBoxes();
    ClickBackup(0);
    EXPECT_EQ(Record(0), done);
    // Told once, at the end: how many files failed and the first one's path; the row shows
    // that the entry needs a backup.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, Text(396));
    EXPECT_TRUE(Boxes()[0].prompt.startsWith(Text(387))) << Boxes()[0].prompt.toStdString();
    EXPECT_TRUE(Boxes()[0].prompt.contains(QStringLiteral(" 1 ")));
    EXPECT_TRUE(Boxes()[0].prompt.contains(QStringLiteral("C:\\Tree\\")));
    EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);

    // The next backup that completes makes it whole again.
    ClearBoxes();
    ClickBackup(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_NE(Record(0), done);
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
}

// A file entry that is a link is backed up by the content of its file: a copy that is itself
// a link would hold nothing once the file goes. A link that leads nowhere fails and is told.
TEST_F(BackupTest, AFileEntryThatIsALinkIsBackedUpByContent) {
    WriteFile("C:\\Data\\real.txt", "real");
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(Host("C:\\Data\\link.txt")).constData()), 0);
    ASSERT_TRUE(
        LoadRecords({EntryRecord("link.txt", "C:\\Data\\link.txt", "D:\\Backup", {}, {}, true)}));
    ClickBackup(0);
    const QString copy = "D:\\Backup\\Data\\link.txt";
    EXPECT_FALSE(QFileInfo(Host(copy)).isSymLink());
    EXPECT_EQ(ReadFile(copy), "real");
    EXPECT_EQ(FieldsOf(Record(0)).path, copy);
    EXPECT_TRUE(IsNowDate(FieldsOf(Record(0)).date));
    EXPECT_TRUE(Boxes().empty());

    // The linked file changed: copied again.
    WriteFile("C:\\Data\\real.txt", "real, changed");
    platform::SetClockTo(kNow.addSecs(30));
    ClickBackup(0);
    EXPECT_EQ(ReadFile(copy), "real, changed");
    const QString good = Record(0);

    // The linked file is gone: the copy is kept, the backup fails and says so (the link now
    // leads nowhere, so nothing is copied through it).
    ASSERT_TRUE(QFile::remove(Host("C:\\Data\\real.txt")));
    platform::SetClockTo(kNow.addSecs(60));
    ClearBoxes();
    ShellScriptGuard guard;
    platform::InstallShellUi();  // the shell's own error box
    ClickBackup(0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(264), vbCritical}}));
    EXPECT_EQ(ReadFile(copy), "real, changed");
    EXPECT_EQ(FieldsOf(Record(0)).date, WithoutMark(FieldsOf(good).date));
    EXPECT_FALSE(tb::HasScheduleMark(Record(0)));
}

// A re-sync onto a disk that fills up (a real one: a tiny memory file system) stops short of
// some files: the user is told, the record keeps the last complete backup.
TEST_F(BackupTest, AReSyncOntoAFullDiskSaysSo) {
    const QString mount = Root() + "/tiny";
    ASSERT_TRUE(QDir().mkpath(mount));
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mount)};
    MapDrive('E', "removable", mount);
    for (int i = 0; i < 4; ++i) {
        WriteFile(QStringLiteral("C:\\Tree\\f%1.txt").arg(i), "small");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "E:\\Backup", {}, {}, true)},
                            Options{{"E:\\Backup"}}));
    ClickBackup(0);
    const QString done = Record(0);
    ASSERT_EQ(FieldsOf(done).path, "E:\\Backup\\Tree");
    ASSERT_TRUE(Boxes().empty());

    const QByteArray big(100 * 1024, 'x');
    for (int i = 0; i < 4; ++i) {
        WriteFile(QStringLiteral("C:\\Tree\\f%1.txt").arg(i), big);
    }
    platform::SetClockTo(kNow.addSecs(30));
    ClickBackup(0);
    EXPECT_EQ(Record(0), done);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].prompt.startsWith(Text(387))) << Boxes()[0].prompt.toStdString();
    EXPECT_TRUE(Boxes()[0].prompt.contains(QStringLiteral("C:\\Tree\\f")));
    EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);
    // Every copy is its source's old or new content, never a part of it.
    const QString tree = mount + "/Backup/Tree";
    for (int i = 0; i < 4; ++i) {
        QFile f(tree + QStringLiteral("/f%1.txt").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << i;
        const QByteArray c = f.readAll();
        EXPECT_TRUE(c == "small" || c == big) << i;
    }
    QStringList names =
        QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{"f0.txt", "f1.txt", "f2.txt", "f3.txt"}));
}

// A drive pulled during a re-sync: after the first not-ready box answered with Cancel the whole
// backup stops, the record stays, and nothing else is said.
TEST_F(BackupTest, ADrivePulledDuringAReSyncStopsTheBackupAtTheFirstCancel) {
    const QString stick = Root() + "/stick";
    ASSERT_TRUE(QDir().mkpath(stick));
    MapDrive('E', "removable", stick);
    for (int i = 0; i < 30; ++i) {
        WriteFile(QStringLiteral("C:\\Tree\\D%1\\f.txt").arg(i, 2, 10, QLatin1Char('0')), "old");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "E:\\Backup", {}, {}, true)},
                            Options{{"E:\\Backup"}}));
    ClickBackup(0);
    const QString done = Record(0);
    ASSERT_EQ(FieldsOf(done).path, "E:\\Backup\\Tree");
    for (int i = 0; i < 30; ++i) {
        WriteFile(QStringLiteral("C:\\Tree\\D%1\\f.txt").arg(i, 2, 10, QLatin1Char('0')), "new");
    }
    std::atomic<int> folders{0};
    tb::SetWalkFolderHook([&](const QString&) {
        if (folders++ == 5) {
            QDir().rename(stick, stick + "-pulled");
        }
    });
    struct NoHook {
        ~NoHook() { tb::SetWalkFolderHook({}); }
    } noHook;
    platform::SetClockTo(kNow.addSecs(30));
    ClearBoxes();
    ClickBackup(0);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(391), vbCritical}}));
    EXPECT_EQ(Record(0), done);
    EXPECT_LT(folders.load(), 30);
}

// Whatever ends one folder's step on a walk's thread fails that folder: its path is named once in
// the files-failed box, nothing below it is treated, the rest of the tree is, and the record
// keeps its last good date.
TEST_F(BackupTest, AnErrorThatEndsAFoldersStepFailsThatFolderWithWhatLiesBelowIt) {
    const char* files[] = {"C:\\Tree\\a.txt", "C:\\Tree\\A\\x.txt", "C:\\Tree\\B\\y.txt",
                           "C:\\Tree\\B\\Deep\\z.txt"};
    for (const char* f : files) {
        WriteFile(f, "old");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree")}));
    ClickBackup(0);
    const QString done = Record(0);
    ASSERT_EQ(FieldsOf(done).path, "D:\\Backup\\Tree");
    ASSERT_TRUE(Boxes().empty());

    const struct {
        const char* what;
        std::function<void()> fail;
        int number;  // the error the box names
    } cases[] = {
        {"run-time error", [] { throw platform::RuntimeError(platform::errDeviceIO); },
         platform::errDeviceIO},
        {"logic error", [] { throw std::runtime_error("fault"); }, platform::errPathFileAccess},
        {"no memory", [] { throw std::bad_alloc(); }, platform::errPathFileAccess},
        {"no exception class", [] { throw 7; }, platform::errPathFileAccess},
    };
    struct NoHook {
        ~NoHook() { tb::SetWalkFolderHook({}); }
    } noHook;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray content = "new " + QByteArray::number(++round);
        for (const char* f : files) {
            WriteFile(f, content);
        }
        tb::SetWalkFolderHook([&c](const QString& folder) {
            if (folder == QLatin1String("C:\\Tree\\B")) {
                c.fail();
            }
        });
        platform::SetClockTo(kNow.addSecs(30 * round));
        ClearBoxes();
        ClickBackup(0);
        EXPECT_EQ(Record(0), done);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].prompt, tb::FileErrorText(c.number) + "\r\n" +
                                         QStringLiteral("共有 1 個檔案未能完成，第一個是：") +
                                         "\r\nC:\\Tree\\B");
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\a.txt"), content);
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\A\\x.txt"), content);
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\B\\y.txt"), "old");
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\B\\Deep\\z.txt"), "old");
        EXPECT_TRUE(Archived("C:\\Tree\\B\\Deep\\z.txt"));
    }

    // The same in a restore: the folder is named, the rest comes back.
    for (const char* f : files) {
        WriteFile(f, "lost");
    }
    tb::SetWalkFolderHook([](const QString& folder) {
        if (folder == QLatin1String("D:\\Backup\\Tree\\B")) {
            throw std::bad_alloc();
        }
    });
    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRestore[0]->click();
    QApplication::processEvents();
    ASSERT_EQ(Boxes().size(), 2u);  // the question, then the files that failed
    EXPECT_TRUE(Boxes()[1].prompt.endsWith(QStringLiteral("共有 1 個檔案未能完成，第一個是：") +
                                           "\r\nD:\\Backup\\Tree\\B"))
        << Boxes()[1].prompt.toStdString();
    EXPECT_EQ(ReadFile("C:\\Tree\\a.txt"), "new 4");
    EXPECT_EQ(ReadFile("C:\\Tree\\A\\x.txt"), "new 4");
    EXPECT_EQ(ReadFile("C:\\Tree\\B\\y.txt"), "lost");
    EXPECT_EQ(ReadFile("C:\\Tree\\B\\Deep\\z.txt"), "lost");
    EXPECT_EQ(Record(0), done);
}

// A folder the walk cannot open or list, and an item a listing names but that cannot be looked
// at, fail like a file that cannot be copied, in a re-sync from the row and from back up all
// and in a restore: told once with the count and the path, the record's date kept, the rest of
// the tree done. Real modes where permission bits stop the user; as root the same calls fail
// by injection.
TEST_F(BackupTest, WhatAWalkCannotOpenListOrLookAtFailsAndIsTold) {
    const char* files[] = {"C:\\Tree\\a.txt", "C:\\Tree\\B\\Deep\\z.txt"};
    for (const char* f : files) {
        WriteFile(f, "old");
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true)}));
    ClickBackup(0);
    const QString done = Record(0);
    ASSERT_EQ(FieldsOf(done).path, "D:\\Backup\\Tree");
    ASSERT_TRUE(Boxes().empty());

    const bool asRoot = ::geteuid() == 0;
    enum class Route { Row, All, Restore };
    const struct {
        const char* what;
        const char* call;  // injected as root, and where no mode makes the fault
        int err;
        mode_t mode;  // of the folder B, for a plain user; 0 for none
        Route route;
        const char* failed;  // the path the box names
    } cases[] = {
        {"folder that will not open", "opendir", EACCES, 0000, Route::Row, "C:\\Tree\\B"},
        {"listing that fails", "list", EIO, 0, Route::Row, "C:\\Tree\\B"},
        {"item that cannot be looked at", "fstatat", EACCES, 0444, Route::Row, "C:\\Tree\\B\\Deep"},
        {"folder that will not open, back up all", "opendir", EACCES, 0000, Route::All,
         "C:\\Tree\\B"},
        {"folder of the copy that will not open", "opendir", EACCES, 0000, Route::Restore,
         "D:\\Backup\\Tree\\B"},
        {"item of the copy that cannot be looked at", "fstatat", EACCES, 0444, Route::Restore,
         "D:\\Backup\\Tree\\B\\Deep"},
    };
    struct NoHook {
        ~NoHook() { tb::SetWalkFolderHook({}); }
    } noHook;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool restore = c.route == Route::Restore;
        const QByteArray content = "new " + QByteArray::number(++round);
        const QString folder = restore ? "D:\\Backup\\Tree\\B" : "C:\\Tree\\B";
        for (const char* f : files) {
            WriteFile(f, restore ? QByteArray("lost") : content);
        }
        const QByteArray host = QFile::encodeName(Host(folder));
        if (!asRoot && c.mode != 0) {
            ASSERT_EQ(::chmod(host.constData(), c.mode), 0);
        } else {
            // B is the only folder at its level: no other folder's step runs beside its own.
            tb::SetWalkFolderHook([&c, folder](const QString& walked) {
                if (walked == folder) {
                    platform::InjectFault(c.call, c.err);
                }
            });
        }
        platform::SetClockTo(kNow.addSecs(30 * round));
        ClearBoxes();
        if (restore) {
            platform::MsgBoxScript::Answer(platform::vbOK);
            Form().cmdRestore[0]->click();
            QApplication::processEvents();
        } else if (c.route == Route::All) {
            BackupAll();
        } else {
            ClickBackup(0);
        }
        tb::SetWalkFolderHook({});
        platform::ClearFaults();
        ::chmod(host.constData(), 0755);

        ASSERT_EQ(Boxes().size(), restore ? 2u : 1u);  // a restore asks first
        const QString prompt = Boxes().back().prompt;
        EXPECT_EQ(Boxes().back().title, Text(396));
        EXPECT_TRUE(
            prompt.endsWith(QStringLiteral("共有 1 個檔案未能完成，第一個是：\r\n") + c.failed))
            << prompt.toStdString();
        EXPECT_EQ(Record(0), done);
        if (restore) {
            EXPECT_EQ(ReadFile("C:\\Tree\\a.txt"), "new 4");
            EXPECT_EQ(ReadFile("C:\\Tree\\B\\Deep\\z.txt"), "lost");
        } else {
            EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\a.txt"), content);
            EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\B\\Deep\\z.txt"), "old");
            EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);
        }
    }

    // Nothing in the way: the next backup completes and renews the date.
    platform::SetClockTo(kNow);
    ClearBoxes();
    ClickBackup(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(IsNowDate(FieldsOf(Record(0)).date));
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
}

// A first copy that cannot read or write some items keeps the rest as the entry's copy: the
// record names it without a date (the mark as it was), the user is told once, the row shows a
// backup is needed and offers Restore and Delete, and the next backup re-syncs it. Real modes
// where permission bits stop the user; as root the same calls fail by injection.
TEST_F(BackupTest, AFirstCopyWithFailedItemsBecomesTheCopyWithoutADate) {
    const bool asRoot = ::geteuid() == 0;
    const struct {
        const char* what;
        const char* call;  // injected as root, and where no mode makes the fault
        int err;
        const char* chmodded;  // the item that gets `mode` for a plain user; null for none
        mode_t mode;
        std::vector<const char*> failed;  // the paths the box may name
    } cases[] = {
        {"file that cannot be read",
         "copy",
         EACCES,
         "C:\\Tree\\B\\Deep\\z.txt",
         0000,
         // as root one of the files, whichever is copied first, fails
         {"C:\\Tree\\B\\Deep\\z.txt", "C:\\Tree\\a.txt"}},
        {"folder that will not open", "opendir", EACCES, "C:\\Tree\\B", 0000, {"C:\\Tree\\B"}},
        {"listing that fails", "list", EIO, nullptr, 0, {"C:\\Tree\\B"}},
        {"item that cannot be looked at",
         "fstatat",
         EACCES,
         "C:\\Tree\\B",
         0444,
         {"C:\\Tree\\B\\Deep"}},
    };
    const ShellScriptGuard guard;
    struct NoHook {
        ~NoHook() { platform::SetShellItemHook({}); }
    } noHook;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(!Exists("D:\\Backup\\Tree") ||
                    QDir(Host("D:\\Backup\\Tree")).removeRecursively());
        WriteFile("C:\\Tree\\a.txt", "a");
        WriteFile("C:\\Tree\\B\\Deep\\z.txt", "z");
        ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true)}));
        const QByteArray host = c.chmodded ? QFile::encodeName(Host(c.chmodded)) : QByteArray();
        if (!asRoot && c.chmodded != nullptr) {
            ASSERT_EQ(::chmod(host.constData(), c.mode), 0);
        } else if (QByteArray(c.call) == "copy") {
            platform::InjectFault(c.call, c.err);
        } else {
            // The copy's own thread walks the folders: the next folder it opens or lists is B.
            platform::SetShellItemHook([&c](const QString& item) {
                if (item == QLatin1String("C:\\Tree\\B")) {
                    platform::InjectFault(c.call, c.err);
                }
            });
        }
        ClickBackup(0);
        platform::SetShellItemHook({});
        platform::ClearFaults();
        if (c.chmodded != nullptr) {
            ::chmod(host.constData(), QByteArray(c.chmodded).endsWith(".txt") ? 0644 : 0755);
        }

        ASSERT_EQ(Boxes().size(), 1u);
        const QString prompt = Boxes()[0].prompt;
        const QString lead = QStringLiteral("共有 1 個檔案未能完成，第一個是：\r\n");
        QString named;
        for (const char* f : c.failed) {
            if (prompt.endsWith(lead + f)) {
                named = f;
            }
        }
        EXPECT_FALSE(named.isEmpty()) << prompt.toStdString();
        EXPECT_EQ(Record(0),
                  EntryRecord("Tree", "C:\\Tree", "D:\\Backup", "D:\\Backup\\Tree", {}, true));
        EXPECT_EQ(Names("D:\\Backup"), QStringList{"Tree"});  // no staging folder left
        for (const auto& [source, copy] :
             {std::pair{"C:\\Tree\\a.txt", "D:\\Backup\\Tree\\a.txt"},
              std::pair{"C:\\Tree\\B\\Deep\\z.txt", "D:\\Backup\\Tree\\B\\Deep\\z.txt"}}) {
            const bool lost = named == source || QString(source).startsWith(named + "\\");
            EXPECT_EQ(Exists(copy), !lost) << copy;
        }
        EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);
        EXPECT_TRUE(Form().cmdRestore[0]->isEnabled());
        EXPECT_TRUE(Form().cmdDelete[0]->isEnabled());
        EXPECT_EQ(Form().lblBackupTime->text(), QString());

        // The next backup is a re-sync that brings the rest and dates the copy.
        ClearBoxes();
        ClickBackup(0);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\B\\Deep\\z.txt"), "z");
        EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\a.txt"), "a");
        EXPECT_TRUE(IsNowDate(FieldsOf(Record(0)).date));
        EXPECT_TRUE(tb::HasScheduleMark(Record(0)));
        EXPECT_EQ(NameColour(0), Form().NormalNameColor);
        ClearBoxes();
    }

    // Delete reaches a copy that has no date yet.
    ASSERT_TRUE(QDir(Host("D:\\Backup\\Tree")).removeRecursively());
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true)}));
    platform::InjectFault("opendir", EACCES, 1, 1);  // the first is the copy's own folder
    ClickBackup(0);
    platform::ClearFaults();
    ASSERT_EQ(FieldsOf(Record(0)).path, "D:\\Backup\\Tree");
    ASSERT_EQ(FieldsOf(Record(0)).date, "@");
    Form().optRecycle[1]->setChecked(true);
    ClearBoxes();
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdDelete[0]->click();
    QApplication::processEvents();
    EXPECT_FALSE(Exists("D:\\Backup\\Tree"));
    EXPECT_EQ(Record(0), EntryRecord("Tree", "C:\\Tree", "D:\\Backup", {}, {}, true));
}

// A disc's folder, copied whole every time without a staging folder, follows the same rule.
TEST_F(BackupTest, ADiscFolderCopyWithFailedItemsBecomesTheCopyWithoutADate) {
    WriteFile("G:\\Album\\one.txt", "one");
    WriteFile("G:\\Album\\Deep\\two.txt", "two");
    ASSERT_TRUE(LoadRecords({EntryRecord("Album", "G:\\Album", "D:\\Backup", {}, {}, true)}));
    const ShellScriptGuard guard;
    struct NoHook {
        ~NoHook() { platform::SetShellItemHook({}); }
    } noHook;
    platform::SetShellItemHook([](const QString& item) {
        if (item == QLatin1String("G:\\Album\\Deep")) {
            platform::InjectFault("opendir", EACCES);
        }
    });
    ClickBackup(0);
    platform::SetShellItemHook({});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].prompt.endsWith(
        QStringLiteral("共有 1 個檔案未能完成，第一個是：\r\nG:\\Album\\Deep")))
        << Boxes()[0].prompt.toStdString();
    EXPECT_EQ(ReadFile("D:\\Backup\\Album\\one.txt"), "one");
    EXPECT_FALSE(Exists("D:\\Backup\\Album\\Deep\\two.txt"));
    EXPECT_EQ(Record(0),
              EntryRecord("Album", "G:\\Album", "D:\\Backup", "D:\\Backup\\Album", {}, true));
    EXPECT_TRUE(Form().cmdRestore[0]->isEnabled());
    EXPECT_TRUE(Form().cmdDelete[0]->isEnabled());
    // A disc has no archive bit: the missing date tells that the copy needs a backup.
    EXPECT_EQ(NameColour(0), Form().ModifiedNameColor);
    EXPECT_EQ(Form().lblBackupTime->text(), QString());

    ClearBoxes();
    ClickBackup(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("D:\\Backup\\Album\\Deep\\two.txt"), "two");
    EXPECT_TRUE(IsNowDate(FieldsOf(Record(0)).date));
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
}

// Whatever ends a copying thread's work in the shell's tree copy fails the first copy: the
// shell's error box, no copy and no staging folder left, the record as it was; the program
// lives on and the next backup makes the copy.
TEST_F(BackupTest, AnErrorOnATreeCopysThreadFailsTheFirstCopy) {
    for (int i = 0; i < 40; ++i) {
        WriteFile(QStringLiteral("C:\\Tree\\D%1\\f%1.txt").arg(i), "content");
    }
    const QString record = EntryRecord("Tree", "C:\\Tree");
    ASSERT_TRUE(LoadRecords({record}));
    struct NoHook {
        ~NoHook() { platform::SetShellCopyHook({}); }
    } noHook;
    const ShellScriptGuard guard;
    QStringList shellErrors;
    platform::ShellUi ui = platform::GetShellUi();
    ui.showError = [&shellErrors](const QString& text) { shellErrors << text; };
    platform::SetShellUi(ui);
    for (const bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "no memory" : "logic error");
        platform::SetShellCopyHook([memory](const QByteArray& name) {
            if (name == "f17.txt") {
                if (memory) {
                    throw std::bad_alloc();
                }
                throw std::runtime_error("fault");
            }
        });
        ClearBoxes();
        shellErrors.clear();
        ClickBackup(0);
        EXPECT_EQ(Record(0), record);
        ASSERT_EQ(shellErrors.size(), 1);
        EXPECT_TRUE(shellErrors[0].contains(QStringLiteral("C:\\Tree\\D17")))
            << shellErrors[0].toStdString();
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Names("D:\\Backup"), QStringList{});
    }
    platform::SetShellCopyHook({});
    ClearBoxes();
    shellErrors.clear();
    ClickBackup(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(shellErrors.isEmpty());
    EXPECT_EQ(FieldsOf(Record(0)).path, "D:\\Backup\\Tree");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\D17\\f17.txt"), "content");
}

TEST_F(BackupTest, MirrorPathsStoredInAnotherCaseAreWrittenAndRecordedAsComputed) {
    // On a disk whose names keep their case, D:\BACKUP is another folder than D:\Backup: the
    // stored spelling must never be where the copy goes.
    WriteFile("C:\\Data\\a.txt", "a");
    WriteFile("C:\\Data\\b.txt", "b");
    WriteFile("C:\\Tree\\t.txt", "t");
    WriteFile("C:\\Data\\c.txt", "c changed");
    WriteFile("D:\\Backup\\Data\\c.txt", "c good");
    const QStringList records = {
        tb::BuildListRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\BACKUP\\DATA", {}, {}),
        tb::BuildListRecord("b.txt", "C:\\Data\\b.txt", "D:\\Backup", "d:\\backup\\data",
                            "D:\\BACKUP\\DATA\\B.TXT", kOldDate, true),
        tb::BuildListRecord("Tree", "C:\\Tree", "D:\\Backup", "D:\\BACKUP", "D:\\BACKUP\\TREE",
                            kOldDate),
        tb::BuildListRecord("c.txt", "C:\\Data\\c.txt", "D:\\Backup", "D:\\backup\\Data",
                            "D:\\backup\\Data\\c.txt", kOldDate),
    };
    ASSERT_TRUE(LoadRecords(records));

    // A failed backup keeps naming the last good copy, in the computed spelling.
    platform::InjectFault("copy", ENOSPC);
    ClickBackup(3);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\c.txt"), "c good");
    EXPECT_EQ(Record(3), EntryRecord("c.txt", "C:\\Data\\c.txt", "D:\\Backup",
                                     "D:\\Backup\\Data\\c.txt", kOldDate));
    ClearBoxes();

    ClickBackup(0);
    BackupAll();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "a");
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\b.txt"), "b");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\t.txt"), "t");
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\c.txt"), "c changed");
    EXPECT_EQ(Names("D:\\"), QStringList{"Backup"});
    const char* computed[][2] = {{"D:\\Backup\\Data", "D:\\Backup\\Data\\a.txt"},
                                 {"D:\\Backup\\Data", "D:\\Backup\\Data\\b.txt"},
                                 {"D:\\Backup", "D:\\Backup\\Tree"},
                                 {"D:\\Backup\\Data", "D:\\Backup\\Data\\c.txt"}};
    for (int i = 0; i < 4; ++i) {
        const Fields f = FieldsOf(Record(i));
        EXPECT_EQ(f.finalDir, computed[i][0]) << i;
        EXPECT_EQ(f.path, computed[i][1]) << i;
        EXPECT_TRUE(IsNowDate(f.date)) << i;
    }
    EXPECT_TRUE(tb::HasScheduleMark(Record(1)));
}
