/*
 * Tests the backup entry and list types: how EntryPath parses and compares paths, how BackupEntry
 * reads a record and writes it back unchanged, and how BackupList limits its size, reports bad
 * rows, emits signals and keeps track of the selection. Three helpers build an entry from a name,
 * read back the names in row order, and fill a list and select a row, so each case starts from a
 * known order. The list tests attach QSignalSpy to changed, moved, inserted, removed, replaced and
 * reset to check which edits send signals and which edits leave the list and its signals
 * untouched.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include "core/BackupList.h"
#include "core/PublicUse.h"
#include "platform/DrivePath.h"
#include "platform/RuntimeError.h"

using namespace tb;

namespace {

// Only the name and the source, which is built from the name, differ between entries; for example
// Named("a") has the source "C:\Data\a". The tests therefore tell entries apart by name alone.
BackupEntry Named(const QString& name) {
    return BackupEntry{name,      "C:\\Data\\" + name, "D:\\Backup", "D:\\Backup\\Data",
                       QString(), QString(),           false};
}

QStringList Names(const BackupList& list) {
    QStringList names;
    // The loop stays below count(), because at() throws on any row outside the list.
    for (int i = 0; i < list.count(); ++i) {
        names << list.at(i).name;
    }
    return names;
}

// A list of the named entries, the given one selected.
void Fill(BackupList& list, const QStringList& names, int current) {
    std::vector<BackupEntry> entries;
    for (const QString& n : names) {
        entries.push_back(Named(n));
    }
    // The whole list is replaced before the row is selected, so the selection refers to the new
    // entries; a current of -1 leaves nothing selected.
    list.assign(entries);
    list.setCurrentRow(current);
}

}  // namespace

// A trailing separator gives no item but does give a folder, with the separator removed; a drive
// root gives both. Empty text, a doubled separator, a share path and a wildcard give neither, yet
// the stored text is kept each time.
TEST(BackupEntryTest, PathsAreParsedOnceAndKeepTheirStoredText) {
    const struct {
        const char* text;
        const char* item;    // the drive path of an item; nullptr: none
        const char* folder;  // the drive path of a folder; nullptr: none
    } cases[] = {
        {"C:\\Data\\a.txt", "C:\\Data\\a.txt", "C:\\Data\\a.txt"},
        {"d:\\Backup\\", nullptr, "d:\\Backup"},
        {"D:\\", "D:\\", "D:\\"},
        {"", nullptr, nullptr},
        {"D:\\Backup\\\\x", nullptr, nullptr},
        {"\\\\server\\share", nullptr, nullptr},
        {"C:\\Da*ta", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The counter is created before the path and its copy, so it sees every parse that happens
        // during this case; the expected count of 1 shows that copying an EntryPath does not parse
        // the text again.
        const platform::PathCount count;
        const EntryPath p(c.text);
        const EntryPath copied = p;
        EXPECT_EQ(count.Parses(QString::fromUtf8(c.text)), 1);
        EXPECT_EQ(copied.Text(), QString::fromUtf8(c.text));
        EXPECT_EQ(copied.Item() ? copied.Item()->Text() : QString("none"),
                  QString(c.item ? c.item : "none"));
        EXPECT_EQ(copied.Folder() ? copied.Folder()->Text() : QString("none"),
                  QString(c.folder ? c.folder : "none"));
    }
    // One item in two spellings is the same item, not the same spelling; the record compares
    // texts as they are.
    const EntryPath a("D:\\Backup\\");
    const EntryPath b("d:\\BACKUP");
    // SameAs ignores both letter case and a trailing separator. SameSpelling ignores case but not
    // the trailing separator, and == compares the two texts exactly. OnSameDrive compares drive
    // letters regardless of case.
    EXPECT_TRUE(a.SameAs(b));
    EXPECT_FALSE(a.SameSpelling(b));
    EXPECT_TRUE(a.SameSpelling(EntryPath("d:\\backup\\")));
    EXPECT_FALSE(a == EntryPath("d:\\backup\\"));
    EXPECT_TRUE(a.OnSameDrive(EntryPath("d:\\Other")));
    // "x" does not parse as a path, so SameAs is false even for two equal texts.
    EXPECT_FALSE(EntryPath("x").SameAs(EntryPath("x")));
}

// A record has the form name<source>dir|finalDir*path?date, and a final "@" marks the entry. The
// expected source, dir and finalDir come from ParseListRecord rather than from literals, so the
// entry only has to agree with that reference split.
TEST(BackupEntryTest, FieldsComeFromTheRecordAndGiveItBackWhole) {
    struct Case {
        const char16_t* record;
        const char16_t* name;
        const char16_t* path;
        const char16_t* date;
        bool marked;
    };
    const Case cases[] = {
        {u"a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?", u"a.txt", u"", u"", false},
        {u"a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?@", u"a.txt", u"", u"", true},
        {u"a<C:\\Data\\a>D:\\B|D:\\B\\Data*D:\\B\\Data\\a?2024/03/05 13:02:03@", u"a",
         u"D:\\B\\Data\\a", u"2024/03/05 13:02:03", true},
        // A later separator belongs to the field it stands in; "@" inside the date is no mark.
        {u"n<C:\\x<y>D:\\B|D:\\B*?date?more@x", u"n", u"", u"date?more@x", false},
        {u"<>|*?1234567", u"", u"", u"1234567", false},
        // Paths that are no drive paths, or are spelled otherwise, come back as they were read.
        {u"d<c:\\data\\>d:\\backup\\|D:\\BACKUP\\*d:\\Backup\\\\data?", u"d", u"d:\\Backup\\\\data",
         u"", false},
        {u"w<C:\\Data\\..\\x>\\\\server\\share|D:/B/x*C:x?", u"w", u"C:x", u"", false},
    };
    for (const Case& c : cases) {
        const QString record = QString::fromUtf16(c.record);
        SCOPED_TRACE(record.toStdString());
        const BackupEntry e = BackupEntry::FromRecord(record);
        QString name, source, dir, finalDir, path, date;
        // ParseListRecord gives the reference split that each entry field and DateField are
        // checked against.
        ParseListRecord(record, name, source, dir, finalDir, path, date);
        EXPECT_EQ(e.name, QString::fromUtf16(c.name));
        EXPECT_EQ(e.source, source);
        EXPECT_EQ(e.dir, dir);
        EXPECT_EQ(e.finalDir, finalDir);
        EXPECT_EQ(e.path, QString::fromUtf16(c.path));
        EXPECT_EQ(e.date, QString::fromUtf16(c.date));
        EXPECT_EQ(e.marked, c.marked);
        EXPECT_EQ(e.DateField(), date);  // the last field as the record reads
        // Record() must give back the exact text that was read, including odd spellings such as
        // "d:\backup\" and a doubled separator.
        EXPECT_EQ(e.Record(), record);
        QString key, rest;
        // Rest() must match the part that SplitListRecord puts after the key.
        SplitListRecord(record, key, rest);
        EXPECT_EQ(e.Rest(), rest);
    }
    // An invalid record gives empty fields and no mark, even when it ends in "@".
    EXPECT_EQ(BackupEntry::FromRecord("name:C:\\x>D:\\B|D:\\B\\x*?@"), BackupEntry{});

    // WithoutCopy empties the path and the date. Its argument decides whether the "@" mark is
    // kept, as the two expected records show.
    const BackupEntry copy =
        BackupEntry::FromRecord("a<C:\\a>D:\\B|D:\\B*D:\\B\\a?2024/03/05 13:02:03@");
    EXPECT_EQ(copy.WithoutCopy(true).Record(), "a<C:\\a>D:\\B|D:\\B*?@");
    EXPECT_EQ(copy.WithoutCopy(false).Record(), "a<C:\\a>D:\\B|D:\\B*?");
}

// Once the list holds kMaxEntries entries, append returns -1 and insert returns false, and neither
// of them sends changed. assign keeps only the first 100 of 150 entries.
TEST(BackupListTest, HoldsAtMostOneHundredEntries) {
    BackupList list;
    for (int i = 0; i < BackupList::kMaxEntries; ++i) {
        ASSERT_EQ(list.append(Named(QString::number(i))), i);
    }
    EXPECT_TRUE(list.isFull());
    QSignalSpy changed(&list, &BackupList::changed);
    EXPECT_EQ(list.append(Named("extra")), -1);
    EXPECT_FALSE(list.insert(0, Named("extra")));
    EXPECT_EQ(list.count(), 100);
    EXPECT_EQ(changed.count(), 0);

    std::vector<BackupEntry> many(150, Named("x"));
    list.assign(many);
    EXPECT_EQ(list.count(), 100);

    list.removeAt(0);
    EXPECT_FALSE(list.isFull());
    // After one entry is removed, the count is 99, so inserting at 99 adds the entry at the end.
    EXPECT_TRUE(list.insert(99, Named("last")));
    EXPECT_EQ(list.at(99).name, "last");
}

// at() with a row outside the list raises errControlArrayElement, and replace() also throws. By
// contrast, removeAt, move and insert with a bad row do nothing and send no changed signal.
TEST(BackupListTest, AbsentEntriesRaiseTheMissingElementError) {
    BackupList list;
    list.append(Named("a"));
    for (int i : {-1, 1, 5}) {
        try {
            (void)list.at(i);
            ADD_FAILURE() << i;
        } catch (const platform::RuntimeError& e) {
            EXPECT_EQ(e.number(), platform::errControlArrayElement) << i;
        }
        EXPECT_THROW(list.replace(i, Named("b")), platform::RuntimeError) << i;
    }
    QSignalSpy changed(&list, &BackupList::changed);
    list.removeAt(3);
    list.move(0, 2);
    list.move(-1, 0);
    // With one entry, row 3 is beyond the count, so insert refuses it and returns false.
    EXPECT_FALSE(list.insert(3, Named("b")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(Names(list), QStringList({"a"}));
}

// A move takes the entry out of row from and puts it back at row to. For example, {0,3} on a b c d
// e gives b c d a e, and the selected c moves from row 2 to row 1 because a has passed it.
TEST(BackupListTest, MoveReordersAndTheSelectionStaysWithItsEntry) {
    struct Case {
        int from, to;
        int current;  // selected before
        const char* order;
        int after;  // selected after
    };
    const Case cases[] = {
        {0, 3, 0, "b c d a e", 3},   // the selected entry itself moves down
        {3, 0, 3, "d a b c e", 0},   // and up
        {0, 3, 2, "b c d a e", 1},   // an entry passes the selection downwards
        {4, 1, 2, "a e b c d", 3},   // and upwards
        {1, 2, 4, "a c b d e", 4},   // outside the moved span
        {2, 2, 2, "a b c d e", 2},   // no move
        {0, 4, -1, "b c d e a", -1}  // nothing selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        BackupList list;
        Fill(list, {"a", "b", "c", "d", "e"}, c.current);
        QSignalSpy moved(&list, &BackupList::moved);
        list.move(c.from, c.to);
        EXPECT_EQ(Names(list).join(' '), QString::fromLatin1(c.order));
        EXPECT_EQ(list.currentRow(), c.after);
        // Moving an entry onto its own row sends no moved signal.
        EXPECT_EQ(moved.count(), c.from == c.to ? 0 : 1);
        if (!moved.isEmpty()) {
            EXPECT_EQ(moved[0][0].toInt(), c.from);
            EXPECT_EQ(moved[0][1].toInt(), c.to);
        }
    }
}

// The selection starts on b at row 1. Inserting z at row 0 moves b to row 2; appending y does not
// change it; removing row 0 brings b back to row 1; and replacing row 1 keeps the selection on
// that row.
TEST(BackupListTest, InsertAndRemoveKeepTheSelectionOnItsEntry) {
    BackupList list;
    Fill(list, {"a", "b", "c"}, 1);
    QSignalSpy inserted(&list, &BackupList::inserted);
    QSignalSpy removed(&list, &BackupList::removed);
    QSignalSpy replaced(&list, &BackupList::replaced);
    QSignalSpy changed(&list, &BackupList::changed);

    list.insert(0, Named("z"));
    EXPECT_EQ(list.currentRow(), 2);
    list.append(Named("y"));
    EXPECT_EQ(list.currentRow(), 2);
    list.removeAt(0);
    EXPECT_EQ(list.currentRow(), 1);
    list.replace(1, Named("B"));
    EXPECT_EQ(list.currentRow(), 1);
    list.removeAt(1);  // the selected entry goes: nothing is selected
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_EQ(Names(list), QStringList({"a", "c", "y"}));

    // Appending sends inserted with the new row, which is 4 here: z a b c plus y.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[0][0].toInt(), 0);
    EXPECT_EQ(inserted[1][0].toInt(), 4);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(replaced.count(), 1);
    // changed fires once for each edit: two inserts, two removals and one replace make 5.
    EXPECT_EQ(changed.count(), 5);

    // Selecting a row that does not exist leaves nothing selected rather than keeping the old row.
    list.setCurrentRow(7);  // no such entry: none selected
    EXPECT_EQ(list.currentRow(), -1);
    list.setCurrentRow(2);
    QSignalSpy reset(&list, &BackupList::reset);
    list.clear();
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.isEmpty());
    // clear() sends a single reset signal, not a removed signal for each entry, and it clears the
    // selection.
    EXPECT_EQ(reset.count(), 1);
}
