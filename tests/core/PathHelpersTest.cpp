/*
 * Table tests for the path, text and attribute helpers. Each table row gives an input and its
 * expected answer, and each loop streams the input into any failure. The file-system cases build
 * drive folders with MakeDirs and WriteFile, then check results on the host through Host and the
 * platform attribute calls. The day-limit case sets the program clock before its out-of-range
 * checks.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "core/FileAttr.h"
#include "core/PublicUse.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "support/TestEnv.h"

using namespace tb;

namespace {
struct TextCase {
    const char16_t* in;
    const char16_t* out;
};
QString S(const char16_t* s) {
    return QString::fromUtf16(s);
}
}  // namespace

TEST_F(TbTest, ParentDirPathTable) {
    // A drive root or a bare drive letter gives the root with its backslash, and a trailing
    // backslash is dropped before the parent is taken. Text without a drive prefix, such as ab\c,
    // gives an empty string.
    const TextCase cases[] = {
        {u"C:\\Data\\a.txt", u"C:\\Data"},
        {u"C:\\a", u"C:\\"},
        {u"C:\\Data\\", u"C:\\Data"},
        {u"C:", u"C:\\"},
        {u"C:\\", u"C:\\"},
        {u"C:\\Data\\Docs\\b", u"C:\\Data\\Docs"},
        {u"ab\\c", u""},
        {u"abcdef", u""},
        {u"", u""},
        {u"a", u""},
        {u"abc", u""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ParentDirPath(S(c.in)), S(c.out)) << QString(S(c.in)).toStdString();
    }
}

TEST_F(TbTest, ExtractFileNameTable) {
    // The name is the text after the last backslash. A trailing backslash or a root gives an empty
    // name, and so does text with no backslash at all, such as abcdef.
    const TextCase cases[] = {
        {u"C:\\Data\\a.txt", u"a.txt"},
        {u"C:\\Data", u"Data"},
        {u"C:\\Data\\", u""},
        {u"C:\\a", u"a"},
        {u"C:\\", u""},
        {u"abcdef", u""},
        {u"ab\\", u""},
        {u"", u""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ExtractFileName(S(c.in)), S(c.out)) << QString(S(c.in)).toStdString();
    }
}

TEST_F(TbTest, AddBackslashAndTrimNullTables) {
    // A backslash is added only when the text does not already end in one, so empty text becomes a
    // lone backslash.
    const TextCase backslash[] = {{u"", u"\\"},
                                  {u"D:\\Backup", u"D:\\Backup\\"},
                                  {u"D:\\Backup\\", u"D:\\Backup\\"},
                                  {u"D:", u"D:\\"}};
    for (const TextCase& c : backslash) {
        EXPECT_EQ(AddBackslash(S(c.in)), S(c.out));
    }
    EXPECT_EQ(TrimNull(QString()), QString());
    EXPECT_EQ(TrimNull(QString("abc")), "abc");
    // TrimNull cuts at the first NUL: ab, NUL, cd, NUL gives ab, and a leading NUL gives empty
    // text.
    EXPECT_EQ(TrimNull(QString("ab") + QChar(0) + "cd" + QChar(0)), "ab");
    EXPECT_EQ(TrimNull(QString(QChar(0)) + "abc"), "");
}

TEST_F(TbTest, FormatFileSizeTable) {
    // Sizes below 1024 are printed as Bytes. Larger sizes are divided by 1024 per unit and printed
    // with up to two decimals, dropping trailing zeros: 1536/1024 = 1.5 gives 1.5 KB, and
    // 2621440/1048576 = 2.5 gives 2.5 MB.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},      {512, "512 Bytes"},   {1023, "1023 Bytes"},
        {1024, "1 KB"},      {1536, "1.5 KB"},     {1029, "1 KB"},  // 1.0049 KB
        {1151, "1.12 KB"},                                          // 1.1240 KB
        {1152, "1.13 KB"},                                          // 1.125 KB: halves go up
        {1048575, "1 MB"},                                          // 1023.999 KB rounds to 1024 KB
        {2621440, "2.5 MB"}, {1073741824, "1 GB"}, {1099511627776.0, "1024 GB"},  // nothing above
                                                                                  // GB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST_F(TbTest, LimitMonthDayTable) {
    // Days are capped to the month's length, with leap years counted. 1900 is not a leap year, so
    // February 29 gives 28; 2000 is, so February 30 gives 29.
    const struct {
        int year, month, day, answer;
    } cases[] = {
        {2001, 4, 31, 30}, {2001, 2, 29, 28}, {2004, 2, 29, 29}, {2001, 12, 31, 31},
        {1900, 2, 29, 28}, {2000, 2, 30, 29}, {2001, 1, 15, 15}, {2024, 11, 31, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LimitMonthDay(c.year, c.month, c.day), c.answer)
            << c.year << "/" << c.month << "/" << c.day;
    }
    // Out of range: today's day of the month, on the program clock.
    platform::SetClockTo(QDateTime(QDate(2023, 6, 17), QTime(10, 0)));
    // A month outside 1 to 12, or year 10000, is out of range and yields the day of the month of
    // the clock set above, which is 17.
    EXPECT_EQ(LimitMonthDay(2001, 13, 5), 17);
    EXPECT_EQ(LimitMonthDay(2001, 0, 5), 17);
    EXPECT_EQ(LimitMonthDay(10000, 1, 5), 17);
}

TEST_F(TbTest, GetPathTypeCases) {
    MakeDirs("C:\\Data\\Sub");
    WriteFile("C:\\Data\\a.txt");
    WriteFile("C:\\Data\\b.log");
    // Roots and paths that end in a backslash count as missing even when they exist. A wildcard
    // name takes the type of its first match, so S* finds the Sub folder.
    const struct {
        const char16_t* path;
        PathType type;
    } cases[] = {
        {u"C:\\", PathMissing},        // a root, although it exists
        {u"C:\\Data\\", PathMissing},  // trailing backslash
        {u"C:\\Data", PathFolder},
        {u"C:\\Data\\a.txt", PathFile},
        {u"C:\\Data\\missing.txt", PathMissing},
        {u"C:\\Nowhere\\a.txt", PathMissing},
        {u"", PathMissing},
        {u"C:\\Data\\*.log", PathFile},  // first match
        {u"C:\\Data\\S*", PathFolder},
        {u"C:\\Data\\?.txt", PathFile},
        {u"C:\\Data\\*.none", PathMissing},
        {u"Q:\\Data", PathMissing},  // unmapped drive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathType(S(c.path)), c.type) << QString(S(c.path)).toStdString();
    }
}

TEST_F(TbTest, GetFileTimesOfFolderAndFile) {
    MakeDirs("D:\\Data");
    WriteFile("D:\\Data\\a.txt");
    for (const char16_t* path : {u"D:\\Data", u"D:\\Data\\a.txt"}) {
        SCOPED_TRACE(QString(S(path)).toStdString());
        QDateTime created, accessed, written;
        GetFileTimes(S(path), created, accessed, written);
        const QDateTime expected = QFileInfo(Host(S(path))).lastModified();
        // Only the write time is checked exactly: it must match the host's modification time to
        // the second, with milliseconds cut to zero, in local time. The other two times are only
        // checked loosely.
        EXPECT_EQ(written.toSecsSinceEpoch(), expected.toSecsSinceEpoch());
        EXPECT_EQ(written.time().msec(), 0);
        EXPECT_EQ(written.timeSpec(), Qt::LocalTime);
        EXPECT_GE(created.date().year(), 2000);
        EXPECT_GE(accessed.date().year(), 2000);
    }
}

TEST_F(TbTest, GetFileTimesOfMissingItemIsNoDate) {
    QDateTime created, accessed, written;
    GetFileTimes("D:\\missing.txt", created, accessed, written);
    for (const QDateTime& t : {created, accessed, written}) {
        EXPECT_LT(t.date().year(), 1800);
        // For a missing item, all three times are the zero point of Windows file times, compared
        // in UTC.
        EXPECT_EQ(t.toUTC(), QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC));
    }
}

// The archive and read-only helpers, on real attribute bits. Hidden and system need the file
// system's user extended attributes; without them the cases that use them are skipped.
TEST_F(TbTest, AttributeHelpersTable) {
    enum Op { SetArchive, ClearArchive, ClearReadOnly };
    const struct {
        Op op;
        quint32 before, after;
    } cases[] = {
        {SetArchive, 3, 35},   {SetArchive, 32, 32},    {SetArchive, 0, 32},
        {SetArchive, 33, 33},  {ClearArchive, 33, 1},   {ClearArchive, 2, 2},
        {ClearArchive, 32, 0}, {ClearReadOnly, 33, 32}, {ClearReadOnly, 32, 32},
        {ClearReadOnly, 7, 6},
    };
    const QString path = "D:\\attr.txt";
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " on " << c.before);
        // Each case starts from a fresh file. If the starting bits cannot be set, the error is
        // swallowed, and the read-back below decides whether the case is skipped.
        WriteFile(path);
        try {
            platform::SetAttributes(path, c.before);
        } catch (const platform::RuntimeError&) {
        }
        if (platform::GetAttributes(path) != c.before) {
            ++skipped;  // the bits cannot be stored here
            continue;
        }
        // SetArchive adds 32 and keeps the other bits (3 becomes 35). ClearArchive removes 32 (33
        // becomes 1), and ClearReadOnly removes 1 (7 becomes 6). A bit already in the wanted state
        // is left as it was.
        switch (c.op) {
            case SetArchive:
                SetArchiveAttr(path);
                break;
            case ClearArchive:
                ClearArchiveAttr(path);
                break;
            case ClearReadOnly:
                ClearReadOnlyAttr(path);
                break;
        }
        EXPECT_EQ(platform::GetAttributes(path), c.after);
        platform::SetAttributes(path, 0);
        QFile::remove(Host(path));
    }
    if (skipped) {
        std::printf("[   NOTE   ] %d attribute cases skipped: no user extended attributes\n",
                    skipped);
    }
    // A folder: its folder bit stays out of the value written.
    MakeDirs("D:\\Folder");
    platform::SetAttributes("D:\\Folder", 0);
    SetArchiveAttr("D:\\Folder");
    // 48 is the 32 written plus 16, which the folder reports of itself.
    EXPECT_EQ(platform::GetAttributes("D:\\Folder"), 48u);
    // Missing items and drives that are not mapped: silently nothing.
    EXPECT_NO_THROW(SetArchiveAttr("D:\\missing.txt"));
    EXPECT_NO_THROW(ClearArchiveAttr("Q:\\x"));
    EXPECT_NO_THROW(ClearReadOnlyAttr(""));
}

TEST_F(TbTest, SetFileAttrAnswers) {
    WriteFile("D:\\a.txt");
    // SetFileAttr replaces the whole set, so writing 32 after 1 leaves exactly 32. It answers
    // false for a missing file, for -1 and for an empty path.
    EXPECT_TRUE(SetFileAttr("D:\\a.txt", 1));
    EXPECT_EQ(platform::GetAttributes("D:\\a.txt") & 1u, 1u);
    EXPECT_TRUE(SetFileAttr("D:\\a.txt", 32));
    EXPECT_EQ(platform::GetAttributes("D:\\a.txt"), 32u);
    EXPECT_FALSE(SetFileAttr("D:\\missing.txt", 32));
    EXPECT_FALSE(SetFileAttr("D:\\a.txt", -1));
    EXPECT_FALSE(SetFileAttr("", 0));
}
