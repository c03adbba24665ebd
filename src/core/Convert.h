#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

// The one place where texts become numbers and dates and back. Every part of the program that
// reads a number or a date from the settings file or from a record uses these.
namespace tb {

// Run-time error numbers of the conversions (thrown as platform::RuntimeError).
constexpr int errOverflow = 6;
constexpr int errTypeMismatch = 13;

// --- Numbers ---
//
// A text reads as a number when, after blanks (spaces and tabs) at both ends are removed, it is
//   [+|-] digits [. [digits]]  or  [+|-] . digits
// optionally followed by an exponent  E|e [+|-] digits,  with ASCII digits and "." as the
// decimal sign whatever the locale, and its value is finite. Nothing else is a number: no
// empty text, no thousands separators, currency signs, parentheses, trailing signs, blanks
// inside, "&H" or "&O" literals, "Inf" or "NaN". The settings file only ever holds what the
// program wrote, so a stricter reading keeps a hand-edited oddity at its default.
bool ParseNumber(const QString& text, double* value);
bool IsNumeric(const QString& text);

// The value of a numeric text. Throws RuntimeError(13) when the text is not a number.
double ToDouble(const QString& text);

// Rounds to the nearest integer, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
double RoundHalfEven(double value);

// To a 16-bit integer, rounding halves to even. Throws RuntimeError(6) when the rounded value
// lies outside -32768..32767 (or is not finite), RuntimeError(13) for a text that is no number.
qint16 ToInteger(double value);
qint16 ToInteger(const QString& text);

// The same for a 32-bit Long (-2147483648..2147483647).
qint32 ToLong(double value);
qint32 ToLong(const QString& text);

// The text of a number as the program shows it: at most 15 significant digits, no trailing
// zeros, "." as the decimal sign, no grouping, an exponent only for very large or small
// values ("1E+15", "1E-05"). 512 -> "512", 1.5 -> "1.5".
QString NumberText(double value);

// --- Dates and times (local) ---
//
// Written in one fixed form: "yyyy/MM/dd HH:mm:ss"; a moment at midnight writes the date alone
// ("yyyy/MM/dd"), a time alone (a moment on ZeroDate) writes "HH:mm:ss". Seconds are whole;
// milliseconds are dropped. An invalid value writes "".
//
// Read: a date "yyyy/M/d" (four-digit year, one- or two-digit month and day; "-" may stand for
// "/"), a time "H:m" or "H:m:s" (one or two digits each), a date and a time separated by
// blanks, and a time with a 上午/下午 or AM/PM marker before or after it (hours 1 to 12 then),
// such as "2024/3/5 下午 01:02:03" or "2024/3/5 1:02:03 PM". Fields must form a real date and
// time. A date alone reads as that day at 00:00:00; a time alone as that time on ZeroDate.

// The day of a time alone (day 0 of the platform's date values).
QDate ZeroDate();

QString DateTimeText(const QDateTime& value);
QString DateText(const QDate& date);
QString TimeText(const QTime& time);

bool ParseDateTime(const QString& text, QDateTime* value);
bool IsDate(const QString& text);
// Throws RuntimeError(13) when the text is not a date.
QDateTime ToDate(const QString& text);

}  // namespace tb
