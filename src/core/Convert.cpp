/*
 * Turns texts into numbers and dates and back under fixed, locale-free rules. Numbers are first
 * checked against a hand-written grammar, then read with std::from_chars. Dates are matched with
 * regular expressions: an optional date, then an optional time with a morning or afternoon marker.
 * The Integer and Long conversions round halves to even and throw overflow outside their ranges.
 * Parse failures in the throwing forms become type-mismatch errors.
 */
#include "core/Convert.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/RuntimeError.h"

namespace tb {

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs are trimmed; a newline or other whitespace stays and then fails the
// grammar.
QStringView TrimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Checks the number grammar of the header on a trimmed text.
bool IsNumberForm(QStringView s) {
    // "5." passes (one integer digit, no fraction digits), ".5" passes, "." and "1e" fail, and
    // "-.5E+3" passes.
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        ++i;
    }
    qsizetype intDigits = 0;
    while (i < n && IsDigit(s[i])) {
        ++i;
        ++intDigits;
    }
    qsizetype fracDigits = 0;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && IsDigit(s[i])) {
            ++i;
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0) {
        return false;
    }
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            ++i;
        }
        qsizetype expDigits = 0;
        while (i < n && IsDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    return i == n;
}

}  // namespace

bool ParseNumber(const QString& text, double* value) {
    const QStringView s = TrimBlanks(text);
    if (!IsNumberForm(s)) {
        return false;
    }
    // ASCII only by now; from_chars reads it the same whatever the user's locale.
    QByteArray ascii = s.toLatin1();
    // std::from_chars rejects a leading '+', so it is removed here; a '-' is read by from_chars
    // itself.
    if (ascii.startsWith('+')) {
        ascii.remove(0, 1);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
    // A value too large to hold, such as "1e400", gives an error code or infinity, and either
    // makes the text no number.
    if (ec != std::errc() || end != ascii.constData() + ascii.size() || !std::isfinite(v)) {
        return false;
    }
    if (value) {
        *value = v;
    }
    return true;
}

bool IsNumeric(const QString& text) {
    return ParseNumber(text, nullptr);
}

double ToDouble(const QString& text) {
    double v = 0;
    if (!ParseNumber(text, &v)) {
        throw platform::RuntimeError(errTypeMismatch);
    }
    return v;
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff > 0.5) {
        return lower + 1;
    }
    if (diff < 0.5) {
        return lower;
    }
    // Exact halves go to the even neighbour: for 2.5 the floor is 2, which is even, so 2; for -2.5
    // the floor is -3, fmod gives -1, so -2.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

qint16 ToInteger(double value) {
    const double r = RoundHalfEven(value);
    // The range is checked after rounding: 32767.4 becomes 32767, but 32767.5 rounds to 32768 and
    // overflows.
    if (!std::isfinite(r) || r < -32768.0 || r > 32767.0) {
        throw platform::RuntimeError(errOverflow);
    }
    return static_cast<qint16>(r);
}

qint16 ToInteger(const QString& text) {
    return ToInteger(ToDouble(text));
}

qint32 ToLong(double value) {
    const double r = RoundHalfEven(value);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) {
        throw platform::RuntimeError(errOverflow);
    }
    return static_cast<qint32>(r);
}

qint32 ToLong(const QString& text) {
    return ToLong(ToDouble(text));
}

QString NumberText(double value) {
    // Without this, -0 would print as "-0".
    if (value == 0) {
        return QStringLiteral("0");  // also for -0
    }
    QString s = QString::number(value, 'g', 15);
    // Qt writes the exponent with a lower-case e ("1e+15"); the program's form uses "E".
    s.replace(u'e', u'E');
    return s;
}

QDate ZeroDate() {
    return QDate(1899, 12, 30);
}

QString DateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

QString TimeText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString DateTimeText(const QDateTime& value) {
    if (!value.isValid()) {
        return {};
    }
    const QDate date = value.date();
    const QTime t = value.time();
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds.
    const QTime time(t.hour(), t.minute(), t.second());
    // The ZeroDate test comes first, so midnight on ZeroDate writes "00:00:00" and not a date.
    if (date == ZeroDate()) {
        return TimeText(time);
    }
    if (time == QTime(0, 0)) {
        return DateText(date);
    }
    return DateText(date) + u' ' + TimeText(time);
}

namespace {

// 1 for a morning marker, 2 for an afternoon one, 0 for none.
int MarkerKind(QStringView m) {
    if (m.isEmpty()) {
        return 0;
    }
    if (m == u"上午" || m.compare(u"AM", Qt::CaseInsensitive) == 0) {
        return 1;
    }
    // The pattern only admits four markers, so anything other than a morning one is 下午 or PM, in
    // any case.
    return 2;
}

bool ParseTimePart(QStringView s, QTime* out) {
    static const QRegularExpression re(
        QStringLiteral("^(?:(上午|下午|AM|PM)[ \\t]*)?([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?"
                       "(?:[ \\t]*(上午|下午|AM|PM))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch()) {
        return false;
    }
    const int before = MarkerKind(m.capturedView(1));
    const int after = MarkerKind(m.capturedView(5));
    // A marker on both sides, as in "PM 1:00 AM", is refused.
    if (before && after) {
        return false;
    }
    const int marker = before ? before : after;
    int hour = m.capturedView(2).toInt();
    const int minute = m.capturedView(3).toInt();
    const int second = m.capturedView(4).isEmpty() ? 0 : m.capturedView(4).toInt();
    if (marker) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        // 12 AM becomes 0 and 12 PM becomes 12, because 12 % 12 is 0 and then 12 is added for PM;
        // 1 PM becomes 13.
        hour %= 12;
        if (marker == 2) {
            hour += 12;
        }
    }
    if (!QTime::isValid(hour, minute, second)) {
        return false;
    }
    *out = QTime(hour, minute, second);
    return true;
}

}  // namespace

bool ParseDateTime(const QString& text, QDateTime* value) {
    static const QRegularExpression dateRe(
        QStringLiteral("^([0-9]{4})([/-])([0-9]{1,2})\\2([0-9]{1,2})(?=[ \\t]|$)"));
    const QStringView s = TrimBlanks(text);
    if (s.isEmpty()) {
        return false;
    }
    QDate date = ZeroDate();
    QStringView rest = s;
    const QRegularExpressionMatch dm = dateRe.match(s);
    if (dm.hasMatch()) {
        const int y = dm.capturedView(1).toInt();
        const int mo = dm.capturedView(3).toInt();
        const int d = dm.capturedView(4).toInt();
        // Four-digit years 0000 to 0099 are refused, like impossible days such as 2023/2/29.
        if (y < 100 || !QDate::isValid(y, mo, d)) {
            return false;
        }
        date = QDate(y, mo, d);
        rest = TrimBlanks(s.mid(dm.capturedLength(0)));
    }
    // With nothing after the date, the time stays at midnight; a text with no date keeps ZeroDate.
    QTime time(0, 0);
    if (!rest.isEmpty() && !ParseTimePart(rest, &time)) {
        return false;
    }
    if (value) {
        *value = QDateTime(date, time);
    }
    return true;
}

bool IsDate(const QString& text) {
    return ParseDateTime(text, nullptr);
}

QDateTime ToDate(const QString& text) {
    QDateTime v;
    if (!ParseDateTime(text, &v)) {
        throw platform::RuntimeError(errTypeMismatch);
    }
    return v;
}

}  // namespace tb
