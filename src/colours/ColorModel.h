#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QtGlobal>

class MainWindowLink;
class QWidget;

// The seven colours of the main window's list: [Color] with its defaults and repair, and
// painting widgets with colour values.
//
// A colour value is a 32-bit signed integer: 0x00BBGGRR for a fixed colour (red in the low
// byte), or 0x800000nn for system colour nn, which follows the desktop's palette. Values are
// kept encoded everywhere (fields, [Color], widgets) and resolved only when painted.
namespace tb {

constexpr qint32 DefaultListBackColor = 0x00C0E0FF;
constexpr qint32 DefaultNormalNameColor = qint32(0x80000012);  // button text
constexpr qint32 DefaultModifiedNameColor = 0x00FF0000;        // blue
constexpr qint32 DefaultNoSourceNameColor = 0x000000FF;        // red
constexpr qint32 DefaultButtonColor = qint32(0x8000000F);      // button face

// System colour numbers the program uses by name.
constexpr qint32 SystemColor(int nn) {
    return qint32(0x80000000u | quint32(nn));
}
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNTEXT = 18;

// The colour a value paints with. A system colour takes its role from `palette` (the desktop's
// palette when none is given); an unknown system colour paints black. A value with another high
// byte paints its low 24 bits.
QColor ToQColor(qint32 value);
QColor ToQColor(qint32 value, const QPalette& palette);

// Painting one widget. The value is kept on the widget (BackColorOf, ForeColorOf) so that
// the colours can be resolved again when the desktop's palette changes.
//   back colour: a text box's field, a button's face, any other widget's background (a
//                transparent widget keeps the value but shows nothing);
//   fore colour: the text.
void PaintBackColor(QWidget* w, qint32 value);
void PaintForeColor(QWidget* w, qint32 value);
// A new widget painted like the widget whose palette it takes (`like`), then with a back colour
// and, unless `fore` is null, a fore colour: the same as setting that palette, PaintBackColor and
// PaintForeColor, in one change of the widget's palette.
void PaintNewWidget(QWidget* w, const QPalette& like, qint32 back, const qint32* fore = nullptr);
// The value last painted, or `fallback` when the widget was never painted with one.
qint32 BackColorOf(const QWidget* w, qint32 fallback = 0);
qint32 ForeColorOf(const QWidget* w, qint32 fallback = 0);
// Resolves the kept values of `root` and every widget inside it again.
void RepaintColors(QWidget* root);

// One key of [Color]: false for a text that is no number (missing keys read as ""); throws
// platform::RuntimeError(6) for a number beyond 32 bits.
bool ReadColorValue(const QString& key, qint32* value);
// Writes one key of [Color] as signed decimal text; false when the file could not be written.
bool WriteColorValue(const QString& key, qint32 value);

// [Color] into the fields of the main window.
// BackColor into ListBackColor; a bad or missing value gives the default, never written.
void ReadBackColor(MainWindowLink& f);
// The other six keys; a bad or missing value gives its default, written back at once; a
// number beyond 32 bits resets all six and writes all six.
void ReadOtherColor(MainWindowLink& f);
// The list area and row 0 in the given back colour.
void SetBackColor(MainWindowLink& f, qint32 lngBackColor);
// Reads all seven again and repaints every row (after the colour dialog saved).
void RefreshColors(MainWindowLink& f);

}  // namespace tb
