/*
 * Tests of restoring entries, through a row's restore button and through the toolbar's
 * restore-all, on the fixture's drive letters. Each test writes copies at their mirror paths and
 * sources as they have changed since, loads the records, and queues the answers to message boxes
 * before it clicks. It then checks the boxes shown (text and style), the files, their archive and
 * read-only bits, and whether the records changed. Where no answer is queued, the tests expect the
 * box to end as a cancel.
 */
#include <QFile>
#include <QScrollBar>
#include <cerrno>

#include "entries/EntriesFixture.h"

using platform::vbCritical;
using platform::vbExclamation;
using platform::vbQuestion;

namespace {

const QString kDate = QStringLiteral("2024/01/02 03:04:05");
const QString kCrLf = QStringLiteral("\r\n");

// Bits masks attributes down to these two, so an expected 0 means a restored file has neither bit
// set.
constexpr quint32 kArchiveOrReadOnly =
    platform::FILE_ATTRIBUTE_ARCHIVE | platform::FILE_ATTRIBUTE_READONLY;

}  // namespace

class RestoreTest : public EntriesTest {
  protected:
    // An entry backed up into D:\Backup: the copy written at its mirror path.
    QString BackedUp(const QString& name, const QString& source, const QByteArray& content,
                     const QString& dir = QStringLiteral("D:\\Backup"), bool marked = false) {
        // The copy's place follows from the source and the backup folder: C:\Data\a.txt under
        // D:\Backup gives D:\Backup\Data\a.txt, which the first test reads back.
        const QString copy = tb::MirrorCopyPathOf(source, dir).Text();
        WriteFile(copy, content);
        // marked is passed on as the entry's schedule mark, which a row's restore of a missing
        // copy must keep.
        return EntryRecord(name, source, dir, copy, kDate, marked);
    }
    void ClickRestore(int i) {
        // A disabled button would make click() do nothing, so the test fails here instead of on
        // later, confusing checks.
        ASSERT_TRUE(Form().cmdRestore[size_t(i)]->isEnabled()) << i;
        Form().cmdRestore[size_t(i)]->click();
        // Lets the queued work of the click finish before the caller looks at files or boxes.
        QApplication::processEvents();
    }
    // The toolbar's restore-all button.
    void RestoreAll() { Form().Toolbar1_ButtonClick(3); }
    quint32 Bits(const QString& path) const {
        return platform::GetAttributes(path) & kArchiveOrReadOnly;
    }
    // The question each row's restore asks before it touches anything.
    static Box Question(const QString& name) { return {Text(238) + name + Text(239), vbQuestion}; }
};

TEST_F(RestoreTest, ARowRestoresAFileAndAFolderOverChangedSources) {
    const QStringList records = {
        BackedUp("a.txt", "C:\\Data\\a.txt", "copy of a"),
        EntryRecord("Work", "C:\\Work", "D:\\Backup", "D:\\Backup\\Work", kDate),
    };
    // The folder's copy: two files, one in a sub-folder.
    WriteFile("D:\\Backup\\Work\\x.txt", "copy of x");
    WriteFile("D:\\Backup\\Work\\Sub\\y.txt", "copy of y");
    // The sources changed since: a changed, read-only file; in the folder a changed file, a
    // deleted one and one that has no copy.
    WriteFile("C:\\Data\\a.txt", "changed a");
    // Makes the changed source read-only, so the restore must overwrite it and the later Bits
    // check shows read-only cleared.
    QFile::setPermissions(Host("C:\\Data\\a.txt"), QFile::ReadOwner | QFile::ReadUser);
    WriteFile("C:\\Work\\x.txt", "changed x");
    WriteFile("C:\\Work\\z.txt", "only here");
    ASSERT_TRUE(LoadRecords(records));

    // Cancelled: nothing is touched.
    ClickRestore(0);
    ClickRestore(1);
    EXPECT_EQ(Prompts(), (std::vector<Box>{Question("a.txt"), Question("Work")}));
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "changed a");
    EXPECT_EQ(ReadFile("C:\\Work\\x.txt"), "changed x");
    // Sub exists only in the copy, so its absence shows that the cancelled folder restore created
    // nothing.
    EXPECT_FALSE(Exists("C:\\Work\\Sub"));
    EXPECT_EQ(Records(), records);

    // Answered OK: the copies are read back over the sources.
    ClearBoxes();
    // Each click consumes one queued answer, so one OK is queued before each.
    platform::MsgBoxScript::Answer(platform::vbOK);
    ClickRestore(0);
    platform::MsgBoxScript::Answer(platform::vbOK);
    ClickRestore(1);
    EXPECT_EQ(Prompts(), (std::vector<Box>{Question("a.txt"), Question("Work")}));
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "copy of a");
    EXPECT_EQ(Bits("C:\\Data\\a.txt"), 0u);
    EXPECT_EQ(ReadFile("C:\\Work\\x.txt"), "copy of x");
    EXPECT_EQ(ReadFile("C:\\Work\\Sub\\y.txt"), "copy of y");
    EXPECT_EQ(Bits("C:\\Work\\x.txt"), 0u);
    // Nothing is deleted by a restore, and the copies stay as they were.
    EXPECT_EQ(ReadFile("C:\\Work\\z.txt"), "only here");
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "copy of a");
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
    EXPECT_EQ(NameColour(1), Form().NormalNameColor);
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // A source file that was deleted comes back into its folder.
    QFile::remove(Host("C:\\Data\\a.txt"));
    platform::MsgBoxScript::Answer(platform::vbOK);
    ClickRestore(0);
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "copy of a");
    EXPECT_EQ(Bits("C:\\Data\\a.txt"), 0u);
}

TEST_F(RestoreTest, ARowRefusesWhatCannotBeRestoredBeforeAsking) {
    // Gives G:\Disc a file of its own, while g.txt, the cd case's source, is never written there.
    WriteFile("G:\\Disc\\c.txt", "on a disc");
    const struct {
        const char* name;
        QString record;
        Box box;
    } cases[] = {
        {"diskette", BackedUp("e.txt", "E:\\Stick\\e.txt", "e"), {Text(234), vbCritical}},
        {"cd", BackedUp("g.txt", "G:\\Disc\\g.txt", "g"), {Text(235), vbCritical}},
        {"network", BackedUp("f.txt", "F:\\Share\\f.txt", "f"), {Text(197), vbCritical}},
        {"ramdisk", BackedUp("h.txt", "H:\\Temp\\h.txt", "h"), {Text(197), vbCritical}},
        {"parent gone",
         BackedUp("p.txt", "C:\\Gone\\p.txt", "p"),
         {"p.txt " + Text(233) + kCrLf + Text(246) + "C:\\Gone\\p.txt", vbCritical}},
        {"copy on a cd",
         BackedUp("c.txt", "C:\\Data\\c.txt", "c", "G:\\Disc"),
         {Text(236), vbExclamation}},
        {"onto itself",
         tb::BuildListRecord("s.txt", "C:\\Data\\s.txt", "D:\\Backup", "D:\\Backup\\Data",
                             "C:\\Data\\s.txt", kDate),
         {Text(232), vbCritical}},
        // The record names a copy outside its backup folder.
        {"copy elsewhere",
         tb::BuildListRecord("o.txt", "C:\\Data\\o.txt", "D:\\Backup", "D:\\Backup2\\Data",
                             "D:\\Backup2\\Data\\o.txt", kDate),
         {Text(264), vbCritical}},
    };
    // The sources of the last two cases exist, so their refusal comes only from where the record
    // puts the copy.
    WriteFile("C:\\Data\\s.txt", "source s");
    WriteFile("C:\\Data\\o.txt", "source o");
    // These parents exist, so these cases differ from "parent gone" only in their drive.
    for (const char* parent : {"E:\\Stick", "F:\\Share", "H:\\Temp"}) {
        MakeDirs(parent);
    }
    // Something is at the named copy, so "copy elsewhere" is refused for its place and not as a
    // missing copy.
    WriteFile("D:\\Backup2\\Data\\o.txt", "not its copy");
    QStringList records;
    for (const auto& c : cases) {
        records << c.record;
    }
    ASSERT_TRUE(LoadRecords(records));
    // Each row must show exactly its one refusal box and never reach the question, so no answer is
    // queued.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ClearBoxes();
        ClickRestore(int(i));
        EXPECT_EQ(Prompts(), std::vector<Box>{cases[i].box}) << cases[i].name;
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault) << cases[i].name;
    }
    EXPECT_EQ(Records(), records);
    // None of these sources were written by the test, so their absence shows that no refused row
    // restored anything.
    for (const char* untouched : {"E:\\Stick\\e.txt", "G:\\Disc\\g.txt", "F:\\Share\\f.txt",
                                  "H:\\Temp\\h.txt", "C:\\Gone", "C:\\Data\\c.txt"}) {
        EXPECT_FALSE(Exists(untouched)) << untouched;
    }
    EXPECT_EQ(ReadFile("C:\\Data\\s.txt"), "source s");
    EXPECT_EQ(ReadFile("C:\\Data\\o.txt"), "source o");
}

TEST_F(RestoreTest, AMissingCopyIsForgottenByTheRowAndReportedByRestoreAll) {
    WriteFile("C:\\Data\\gone.txt", "source");
    const QString record = EntryRecord("gone.txt", "C:\\Data\\gone.txt", "D:\\Backup",
                                       "D:\\Backup\\Data\\gone.txt", kDate, true);
    ASSERT_TRUE(LoadRecords({record}));

    // Restore all leaves the record as it is.
    platform::MsgBoxScript::Answer(platform::vbOK);
    // Restore-all reports the missing copy with an exclamation, and the record keeps its copy path
    // and date.
    RestoreAll();
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(255), vbQuestion},
                                           {"gone.txt " + Text(256), vbExclamation}}));
    EXPECT_EQ(Record(0), record);

    // The row's restore clears copy path and date, and the entry keeps its schedule mark.
    ClearBoxes();
    // Unlike restore-all, the row's handler rewrites the record, clearing copy and date while the
    // trailing true keeps the schedule mark.
    Form().cmdRestore_Click(0);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(237), vbCritical}}));
    EXPECT_EQ(Record(0), EntryRecord("gone.txt", "C:\\Data\\gone.txt", "D:\\Backup", {}, {}, true));
    EXPECT_EQ(ReadFile("C:\\Data\\gone.txt"), "source");
}

TEST_F(RestoreTest, RestoreAllPassesOverRefusedEntriesAndGoesOn) {
    // H: becomes a fixed drive that is not ready.
    MapDrive('H', "fixed", Root() + "/no-such-disk");
    WriteFile("C:\\Data\\a.txt", "changed a");
    WriteFile("C:\\Data\\c.txt", "source c");
    MakeDirs("C:\\Fresh");
    // The order matters: h.txt at index 5 comes before n.txt and r.txt, so their restore shows
    // that Cancel on h.txt gives up only that entry.
    const QStringList records = {
        BackedUp("a.txt", "C:\\Data\\a.txt", "copy of a"),
        EntryRecord("b.txt", "C:\\Data\\b.txt"),  // no copy
        BackedUp("e.txt", "E:\\Stick\\e.txt", "e"),
        BackedUp("c.txt", "C:\\Data\\c.txt", "c from a disc", "G:\\Disc"),
        BackedUp("p.txt", "C:\\Gone\\p.txt", "p"),
        BackedUp("h.txt", "H:\\Data\\h.txt", "h"),
        BackedUp("n.txt", "C:\\Fresh\\n.txt", "new"),
        BackedUp("r.txt", "C:\\r.txt", "root"),
    };
    Options options;
    options.sound = true;
    ASSERT_TRUE(LoadRecords(records, options));
    const qsizetype sounds = platform::PlayedSounds().size();

    // Cancelled: nothing happens.
    RestoreAll();
    // The sound count is unchanged: a cancelled restore-all plays nothing.
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(255), vbQuestion}}));
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "changed a");
    EXPECT_EQ(platform::PlayedSounds().size(), sounds);

    ClearBoxes();
    // The question and the four refusals, then the file-error box of the drive that is not
    // ready: Retry probes again, Cancel gives up.
    for (int box = 0; box < 5; ++box) {
        platform::MsgBoxScript::Answer(platform::vbOK);
    }
    platform::MsgBoxScript::Answer(platform::vbRetry);
    platform::MsgBoxScript::Answer(platform::vbCancel);
    RestoreAll();

    const std::vector<Box> expected = {
        {Text(255), vbQuestion},
        {"b.txt " + Text(256), vbExclamation},
        {Text(234), vbCritical},
        {Text(236), vbCritical},
        {"p.txt " + Text(233) + kCrLf + Text(246) + "C:\\Gone\\p.txt", vbCritical},
        {Text(391), vbCritical},
        {Text(391), vbCritical},
    };
    EXPECT_EQ(Prompts(), expected);
    // Boxes()[5] is the first of the two file-error boxes for H:, one per probe.
    EXPECT_EQ(Boxes()[5].title, Text(396));
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "copy of a");
    EXPECT_EQ(Bits("C:\\Data\\a.txt"), 0u);
    EXPECT_EQ(ReadFile("C:\\Data\\c.txt"), "source c");
    EXPECT_FALSE(Exists("E:\\Stick"));
    EXPECT_FALSE(Exists("C:\\Gone"));
    EXPECT_EQ(ReadFile("C:\\r.txt"), "root");
    // A file restored where there was none keeps the bits it took from its copy.
    EXPECT_EQ(ReadFile("C:\\Fresh\\n.txt"), "new");
    EXPECT_NE(platform::GetAttributes("C:\\Fresh\\n.txt") & platform::FILE_ATTRIBUTE_ARCHIVE, 0u);
    // Row 6 is n.txt, the file restored where there was none; a.txt in row 0 keeps the normal
    // colour.
    EXPECT_EQ(NameColour(6), Form().ModifiedNameColor);
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);

    EXPECT_EQ(Records(), records);
    // After restore-all the list is left on the last row, index 7 here.
    EXPECT_EQ(Form().cboFileList->currentIndex(), int(records.size()) - 1);
    // A single RESTORE sound for the whole run, however many entries were refused.
    EXPECT_EQ(platform::PlayedSounds().mid(sounds), QStringList{"RESTORE"});
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
}

TEST_F(RestoreTest, RestoreAllTakesNothingFromOutsideTheBackupFolder) {
    // A sibling of the backup folder whose name begins like it, and a row renamed meanwhile.
    WriteFile("D:\\Backup2\\Work\\x.txt", "not a copy");
    WriteFile("D:\\Backup\\Work\\x.txt", "copy of x");
    WriteFile("C:\\Work\\x.txt", "source x");
    WriteFile("C:\\Data\\a.txt", "source a");
    // Both Work and o.txt name a copy under D:\Backup2, whose name only begins like their backup
    // folder D:\Backup.
    const QStringList records = {
        tb::BuildListRecord("Work", "C:\\Work", "D:\\Backup", "D:\\Backup2", "D:\\Backup2\\Work",
                            kDate),
        BackedUp("a.txt", "C:\\Data\\a.txt", "copy of a"),
        tb::BuildListRecord("o.txt", "C:\\Data\\o.txt", "D:\\Backup", "D:\\Backup2\\Data",
                            "D:\\Backup2\\Data\\o.txt", kDate),
    };
    WriteFile("D:\\Backup2\\Data\\o.txt", "not o's copy");
    WriteFile("C:\\Data\\o.txt", "source o");
    Options options;
    // D:\Backup2 is also made a known backup folder, yet the copies under it must still not be
    // taken for entries of D:\Backup.
    options.dirs << "D:\\Backup2";
    ASSERT_TRUE(LoadRecords(records, options));
    // Changing row 1's name before restore-all is expected to keep a.txt from being restored too.
    Form().txtBackupName[1]->setText("renamed");
    platform::MsgBoxScript::Answer(platform::vbOK);
    RestoreAll();
    // Only the question is shown: the skipped entries produce no box.
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(255), vbQuestion}}));
    EXPECT_EQ(ReadFile("C:\\Work\\x.txt"), "source x");
    EXPECT_EQ(ReadFile("C:\\Data\\a.txt"), "source a");
    EXPECT_EQ(ReadFile("C:\\Data\\o.txt"), "source o");
    EXPECT_EQ(Records(), records);
}

// Files of a folder that could not be restored are told once, at the end, with how many and
// the first one's path; the record is not touched.
TEST_F(RestoreTest, AnIncompleteFolderRestoreSaysSoOnce) {
    const QString record = EntryRecord("Work", "C:\\Work", "D:\\Backup", "D:\\Backup\\Work", kDate);
    for (const char* f : {"\\a.txt", "\\b.txt", "\\Sub\\c.txt"}) {
        WriteFile(QStringLiteral("D:\\Backup\\Work") + f, "copy");
    }
    MakeDirs("C:\\Work");
    ASSERT_TRUE(LoadRecords({record}));
    // Makes two copy operations fail with EIO, so of the three files exactly one is restored.
    platform::InjectFault("copy", EIO, 2);
    platform::MsgBoxScript::Answer(platform::vbOK);
    ClickRestore(0);
    // The question and a single summary box: the two failures are reported together, not one box
    // each.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].title, Text(396));
    EXPECT_TRUE(Boxes()[1].prompt.startsWith(Text(385))) << Boxes()[1].prompt.toStdString();
    // The count of failed files appears as " 2 ", and the first failed file's path begins with
    // D:\Backup\Work\.
    EXPECT_TRUE(Boxes()[1].prompt.contains(QStringLiteral(" 2 ")));
    EXPECT_TRUE(Boxes()[1].prompt.contains(QStringLiteral("D:\\Backup\\Work\\")));
    int restored = 0;
    for (const char* f : {"\\a.txt", "\\b.txt", "\\Sub\\c.txt"}) {
        restored += Exists(QStringLiteral("C:\\Work") + f) ? 1 : 0;
    }
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(Records(), QStringList{record});
}
