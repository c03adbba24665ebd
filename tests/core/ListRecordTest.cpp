#include <QString>

#include "core/PublicUse.h"
#include "support/TestEnv.h"

using namespace tb;

namespace {

struct RecordCase {
    const char16_t* record;
    // Six fields, then the key and the rest; all empty for an invalid record.
    const char16_t* name;
    const char16_t* source;
    const char16_t* backupDir;
    const char16_t* finalDir;
    const char16_t* backupPath;
    const char16_t* backupDate;
    const char16_t* rest;
};

const RecordCase kRecords[] = {
    // A new entry without a copy.
    {u"a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?", u"a.txt", u"C:\\Data\\a.txt",
     u"D:\\Backup", u"D:\\Backup\\Data", u"", u"",
     u"<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?"},
    // Marked, no date: the mark is the date field.
    {u"a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?@", u"a.txt", u"C:\\Data\\a.txt",
     u"D:\\Backup", u"D:\\Backup\\Data", u"", u"@",
     u"<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?@"},
    // With a copy, a date and the mark.
    {u"a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\a.txt?2024/03/05 "
     u"13:02:03@",
     u"a.txt", u"C:\\Data\\a.txt", u"D:\\Backup", u"D:\\Backup\\Data", u"D:\\Backup\\Data\\a.txt",
     u"2024/03/05 13:02:03@",
     u"<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\Data\\a.txt?2024/03/05 "
     u"13:02:03@"},
    // 11 characters with all separators in order: too short.
    {u"<>|*?abcdef", u"", u"", u"", u"", u"", u"", u""},
    // 12 characters: valid, everything but the date empty (an empty key, too).
    {u"<>|*?1234567", u"", u"", u"", u"", u"", u"1234567", u"<>|*?1234567"},
    // One separator missing, each in turn.
    {u"name:C:\\x>D:\\B|D:\\B\\x*?", u"", u"", u"", u"", u"", u"", u""},
    {u"name<C:\\x:D:\\B|D:\\B\\x*?", u"", u"", u"", u"", u"", u"", u""},
    {u"name<C:\\x>D:\\B:D:\\B\\x*?", u"", u"", u"", u"", u"", u"", u""},
    {u"name<C:\\x>D:\\B|D:\\B\\x:?", u"", u"", u"", u"", u"", u"", u""},
    {u"name<C:\\x>D:\\B|D:\\B\\x*:", u"", u"", u"", u"", u"", u"", u""},
    // The first ">" before the first "<", even with a later ">" after it.
    {u"n>C:\\x<D:\\B>y|D:\\B\\x*?", u"", u"", u"", u"", u"", u"", u""},
    // The first "?" before "*".
    {u"n<C:\\x>D:\\B|?D:\\B\\x*", u"", u"", u"", u"", u"", u"", u""},
    // "<" twice before ">": the second belongs to the source.
    {u"n<C:\\<x>D:\\B|D:\\B\\x*?", u"n", u"C:\\<x", u"D:\\B", u"D:\\B\\x", u"", u"",
     u"<C:\\<x>D:\\B|D:\\B\\x*?"},
    // Separators after the first "?" stay in the date.
    {u"n<C:\\x>D:\\B|D:\\B\\x*?a?b<c>d|e*f", u"n", u"C:\\x", u"D:\\B", u"D:\\B\\x", u"",
     u"a?b<c>d|e*f", u"<C:\\x>D:\\B|D:\\B\\x*?a?b<c>d|e*f"},
    // Empty and short texts.
    {u"", u"", u"", u"", u"", u"", u"", u""},
    {u"<>|*?", u"", u"", u"", u"", u"", u"", u""},
};

}  // namespace

TEST_F(TbTest, ListRecordParseAndSplit) {
    for (const RecordCase& c : kRecords) {
        const QString record = QString::fromUtf16(c.record);
        SCOPED_TRACE(record.toStdString());
        // Outputs start filled, to show that every one of them is assigned.
        QString f[6] = {"x", "x", "x", "x", "x", "x"};
        ParseListRecord(record, f[0], f[1], f[2], f[3], f[4], f[5]);
        EXPECT_EQ(f[0], QString::fromUtf16(c.name));
        EXPECT_EQ(f[1], QString::fromUtf16(c.source));
        EXPECT_EQ(f[2], QString::fromUtf16(c.backupDir));
        EXPECT_EQ(f[3], QString::fromUtf16(c.finalDir));
        EXPECT_EQ(f[4], QString::fromUtf16(c.backupPath));
        EXPECT_EQ(f[5], QString::fromUtf16(c.backupDate));

        QString key = "x";
        QString rest = "x";
        SplitListRecord(record, key, rest);
        EXPECT_EQ(key, QString::fromUtf16(c.name));
        EXPECT_EQ(rest, QString::fromUtf16(c.rest));
        // Key and rest give the record back whenever it is valid.
        if (!rest.isEmpty()) {
            EXPECT_EQ(key + rest, record);
        }
    }
}

TEST_F(TbTest, ListRecordBuildRoundTrip) {
    const QString plain =
        BuildListRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\Backup\\Data", "", "");
    EXPECT_EQ(plain, "a.txt<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?");
    EXPECT_FALSE(HasScheduleMark(plain));

    const QString marked =
        BuildListRecord("a.txt", "C:\\Data\\a.txt", "D:\\Backup", "D:\\Backup\\Data",
                        "D:\\Backup\\Data\\a.txt", "2024/03/05 13:02:03", true);
    EXPECT_TRUE(HasScheduleMark(marked));
    QString f[6];
    ParseListRecord(marked, f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_EQ(f[4], "D:\\Backup\\Data\\a.txt");
    EXPECT_EQ(f[5], "2024/03/05 13:02:03@");
}
