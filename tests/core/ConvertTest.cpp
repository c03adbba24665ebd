/*
 * Tests the conversions in core/Convert: text to 16-bit and 32-bit integers, numbers to text, and
 * dates and times to and from text. ErrorOf gives the number of the error a call raised, or 0 when
 * it raised none. In these cases 6 means a result outside the range after rounding and 13 means
 * text that is not a number. Each date case checks that ParseDateTime, IsDate and ToDate agree,
 * and that the text DateTimeText writes reads back as the same moment.
 */
#include <QString>
#include <optional>

#include "core/Convert.h"
#include "platform/RuntimeError.h"
#include "support/TestEnv.h"

using namespace tb;

// Halves round to even: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The range check comes after
// rounding, so 32767.5 becomes 32768 and raises 6, while -32768.5 becomes -32768 and is accepted.
// 1e10 is a number that is too large and raises 6, but 1e400 counts as not numeric and raises 13.
// Spaces and tabs around the number are allowed, but a trailing newline is not.
TEST_F(TbTest, NumbersToInteger) {
    // text, numeric?, 16-bit value or the error raised
    const struct {
        const char16_t* text;
        bool numeric;
        int value;  // when no error
        int error;  // 0 for none
    } cases[] = {
        {u"2", true, 2, 0},           {u"-1", true, -1, 0},
        {u"0", true, 0, 0},           {u"1.5", true, 2, 0},
        {u"0.5", true, 0, 0},         {u"2.5", true, 2, 0},
        {u"3.5", true, 4, 0},         {u"-2.5", true, -2, 0},
        {u"-1.5", true, -2, 0},       {u"1.4", true, 1, 0},
        {u"1.6", true, 2, 0},         {u" 7 ", true, 7, 0},
        {u"\t7", true, 7, 0},         {u"+3", true, 3, 0},
        {u".5", true, 0, 0},          {u"5.", true, 5, 0},
        {u"1e2", true, 100, 0},       {u"1E+2", true, 100, 0},
        {u"150E-2", true, 2, 0},      {u"32767", true, 32767, 0},
        {u"-32768", true, -32768, 0}, {u"-32768.5", true, -32768, 0},  // to even
        {u"32767.5", true, 0, 6},                                      // rounds to 32768
        {u"70000", true, 0, 6},       {u"1e10", true, 0, 6},
        {u"abc", false, 0, 13},       {u"", false, 0, 13},
        {u"   ", false, 0, 13},       {u".", false, 0, 13},
        {u"-", false, 0, 13},         {u"1e", false, 0, 13},
        {u"e1", false, 0, 13},        {u"--1", false, 0, 13},
        {u"1-", false, 0, 13},        {u"1 2", false, 0, 13},
        {u"1,000", false, 0, 13},     {u"&H10", false, 0, 13},
        {u"(1)", false, 0, 13},       {u"$1", false, 0, 13},
        {u"0x10", false, 0, 13},      {u"inf", false, 0, 13},
        {u"nan", false, 0, 13},       {u"1e400", false, 0, 13},
        {u"\uFF11", false, 0, 13},  // a full-width digit
        {u"1\n", false, 0, 13},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IsNumeric(text), c.numeric);
        qint16 v = 0;
        // The lambda assigns inside ErrorOf, so an error raised by ToInteger is turned into a
        // number and the loop goes on to the next case.
        const auto err = ErrorOf([&] { v = ToInteger(text); });
        if (c.error) {
            EXPECT_EQ(err, c.error);
        } else {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(v, c.value);
        }
    }
}

// ToLong uses the 32-bit range with the same rounding to even: 2147483647.5 rounds past the
// maximum and raises 6. A NaN given as a number raises 6, not 13.
TEST_F(TbTest, NumbersToLong) {
    EXPECT_EQ(ToLong(QString("70000")), 70000);
    EXPECT_EQ(ToLong(QString("-2147483648")), std::numeric_limits<qint32>::min());
    EXPECT_EQ(ToLong(QString("2147483647")), std::numeric_limits<qint32>::max());
    EXPECT_EQ(ToLong(QString("2.5")), 2);
    EXPECT_EQ(ErrorOf([] { ToLong(QString("2147483647.5")); }), 6);
    EXPECT_EQ(ErrorOf([] { ToLong(QString("-2147483649")); }), 6);
    EXPECT_EQ(ErrorOf([] { ToLong(QString("x")); }), 13);
    EXPECT_EQ(ToLong(-0.5), 0);
    EXPECT_EQ(ErrorOf([] { ToInteger(std::numeric_limits<double>::quiet_NaN()); }), 6);
}

// Whole numbers are written without a decimal point, and -0 is written as "0". Fifteen digits are
// still written out in full, but 1e15 switches to the exponent form "1E+15".
TEST_F(TbTest, NumberTexts) {
    EXPECT_EQ(NumberText(512), "512");
    EXPECT_EQ(NumberText(1.5), "1.5");
    EXPECT_EQ(NumberText(-0.0), "0");
    EXPECT_EQ(NumberText(1023.99), "1023.99");
    EXPECT_EQ(NumberText(123456789012345.0), "123456789012345");
    EXPECT_EQ(NumberText(1e15), "1E+15");
}

// Time-only texts take the date from ZeroDate(). A 12-hour marker may come before the time (下午/上午)
// or after it (AM/PM, in any case). With a marker, 12 in the morning means hour 0, 12 in the
// afternoon stays 12, hours 0 and 13 are rejected, and two markers are rejected. The year needs
// four digits, the day must exist (2023/2/29 fails, 2000/2/29 passes), and the date separators
// must match.
TEST_F(TbTest, DateTextsReadAndWrite) {
    const QDate day(2024, 3, 5);
    const QDate zero = ZeroDate();
    const struct {
        const char16_t* text;
        std::optional<QDateTime> value;
    } cases[] = {
        {u"2024/03/05 13:02:03", QDateTime(day, QTime(13, 2, 3))},
        {u"2024/3/5 1:2:3", QDateTime(day, QTime(1, 2, 3))},
        {u"  2024/3/5   13:02  ", QDateTime(day, QTime(13, 2))},
        {u"2024/3/5", QDateTime(day, QTime(0, 0))},
        {u"2024-03-05 13:02:03", QDateTime(day, QTime(13, 2, 3))},
        {u"13:02:03", QDateTime(zero, QTime(13, 2, 3))},
        {u"7:05", QDateTime(zero, QTime(7, 5))},
        {u"2024/3/5 下午 01:02:03", QDateTime(day, QTime(13, 2, 3))},
        {u"2024/3/5 上午 01:02:03", QDateTime(day, QTime(1, 2, 3))},
        {u"2024/3/5 上午 12:00:00", QDateTime(day, QTime(0, 0))},
        {u"2024/3/5 下午 12:30:00", QDateTime(day, QTime(12, 30))},
        {u"2024/3/5 下午01:02:03", QDateTime(day, QTime(13, 2, 3))},
        {u"2024/3/5 01:02:03 PM", QDateTime(day, QTime(13, 2, 3))},
        {u"2024/3/5 1:02:03 am", QDateTime(day, QTime(1, 2, 3))},
        {u"2024/3/5 12:15 AM", QDateTime(day, QTime(0, 15))},
        {u"下午 11:59:59", QDateTime(zero, QTime(23, 59, 59))},
        {u"2000/2/29", QDateTime(QDate(2000, 2, 29), QTime(0, 0))},
        // Not dates.
        {u"", std::nullopt},
        {u"abc", std::nullopt},
        {u"2024/2/30", std::nullopt},
        {u"2023/2/29", std::nullopt},
        {u"2024/13/1", std::nullopt},
        {u"2024/0/1", std::nullopt},
        {u"24/3/5", std::nullopt},
        {u"2024/3-5", std::nullopt},
        {u"2024/3/5/1", std::nullopt},
        {u"2024/3/513:02", std::nullopt},
        {u"2024/3/5 24:00:00", std::nullopt},
        {u"2024/3/5 1:60", std::nullopt},
        {u"2024/3/5 1:02:60", std::nullopt},
        {u"2024/3/5 下午 13:00:00", std::nullopt},
        {u"2024/3/5 下午 0:30:00", std::nullopt},
        {u"2024/3/5 下午 01:02:03 PM", std::nullopt},
        {u"2024/3/5 下午", std::nullopt},
        {u"2024/3/5 1", std::nullopt},
        {u"2024/3/5 13:02:03@", std::nullopt},
        {u"２０２４/3/5", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        QDateTime v;
        EXPECT_EQ(ParseDateTime(text, &v), c.value.has_value());
        EXPECT_EQ(IsDate(text), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(v, *c.value);
            // What is written reads back as the same moment.
            QDateTime again;
            // ASSERT_TRUE ends the whole test, so if this fails, the remaining cases are not
            // checked.
            ASSERT_TRUE(ParseDateTime(DateTimeText(v), &again)) << DateTimeText(v).toStdString();
            EXPECT_EQ(again, v);
            EXPECT_EQ(ToDate(text), *c.value);
        } else {
            // ToDate rejects every text that ParseDateTime rejects by throwing RuntimeError.
            EXPECT_THROW(ToDate(text), platform::RuntimeError);
        }
    }
}

// Texts are written as yyyy/MM/dd HH:mm:ss in 24-hour form with zero padding. Milliseconds are
// dropped, not rounded: 01:02:03.999 is written as 01:02:03.
TEST_F(TbTest, DateTextsWrittenForm) {
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(13, 2, 3))), "2024/03/05 13:02:03");
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3, 999))),
              "2024/03/05 01:02:03");
    // Midnight writes the date alone; a moment on the zero day the time alone.
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "2024/03/05");
    // Midnight is detected without looking at milliseconds: 400 ms past midnight still writes the
    // date alone.
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 400))), "2024/03/05");
    EXPECT_EQ(DateTimeText(QDateTime(ZeroDate(), QTime(8, 5, 0))), "08:05:00");
    // Midnight on the zero day is written as "00:00:00", so the text is never empty for a valid
    // moment.
    EXPECT_EQ(DateTimeText(QDateTime(ZeroDate(), QTime(0, 0))), "00:00:00");
    // Only an invalid QDateTime gives the empty text.
    EXPECT_EQ(DateTimeText(QDateTime()), "");
    // Years below 1000 are padded to four digits; this matters because the parser rejects shorter
    // years such as "24/3/5".
    EXPECT_EQ(DateText(QDate(987, 1, 2)), "0987/01/02");
    EXPECT_EQ(TimeText(QTime(23, 59, 59)), "23:59:59");
}
