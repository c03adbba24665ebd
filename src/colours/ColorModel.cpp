/*
 * Turns stored colour numbers into QColors and paints widgets with them. A value whose top byte is
 * 0x80 picks a row of kSystemRoles and reads that role from a palette; any other value is read as
 * red in the low byte, then green, then blue. PaintBackColor and PaintForeColor first record the
 * raw value on the widget as a dynamic property and then apply it, so RepaintColors can recompute
 * every recorded colour against the current palette later. The read functions take values from the
 * [Color] section, and ReadOtherColor writes a default back for any value it cannot read.
 * RefreshColors reads the list back colour, paints it, reads the other colours and then repaints
 * the rows, in that order.
 */
#include "colours/ColorModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "core/ConfigSave.h"
#include "core/Convert.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/PublicUse.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

// These properties hold raw values rather than QColors, so a system colour follows later palette
// changes.
constexpr const char* kBackProperty = "tbBackColor";
constexpr const char* kForeProperty = "tbForeColor";

struct SystemRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// System colour nn and the role of the desktop's palette that plays its part. 25 has no
// colour of its own.
constexpr int kSystemColorCount = 31;
// The table is indexed by the low 24 bits of a system value, and its length must stay
// kSystemColorCount.
const SystemRole kSystemRoles[kSystemColorCount] = {
    {QPalette::Active, QPalette::Midlight},           // 0 scroll bar
    {QPalette::Active, QPalette::Dark},               // 1 desktop
    {QPalette::Active, QPalette::Highlight},          // 2 active caption
    {QPalette::Inactive, QPalette::Highlight},        // 3 inactive caption
    {QPalette::Active, QPalette::Window},             // 4 menu
    {QPalette::Active, QPalette::Base},               // 5 window
    {QPalette::Active, QPalette::Shadow},             // 6 window frame
    {QPalette::Active, QPalette::WindowText},         // 7 menu text
    {QPalette::Active, QPalette::Text},               // 8 window text
    {QPalette::Active, QPalette::HighlightedText},    // 9 caption text
    {QPalette::Active, QPalette::Window},             // 10 active border
    {QPalette::Inactive, QPalette::Window},           // 11 inactive border
    {QPalette::Active, QPalette::Dark},               // 12 application workspace
    {QPalette::Active, QPalette::Highlight},          // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},    // 14 highlighted text
    {QPalette::Active, QPalette::Button},             // 15 button face
    {QPalette::Active, QPalette::Dark},               // 16 button shadow
    {QPalette::Disabled, QPalette::Text},             // 17 grey text
    {QPalette::Active, QPalette::ButtonText},         // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText},  // 19 inactive caption text
    {QPalette::Active, QPalette::Light},              // 20 button highlight
    {QPalette::Active, QPalette::Shadow},             // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},           // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},        // 23 tooltip text
    {QPalette::Active, QPalette::ToolTipBase},        // 24 tooltip background
    {QPalette::Active, QPalette::NoRole},             // 25 none
    {QPalette::Active, QPalette::Link},               // 26 hot-tracked item
    {QPalette::Active, QPalette::Highlight},          // 27 active caption gradient
    {QPalette::Inactive, QPalette::Highlight},        // 28 inactive caption gradient
    {QPalette::Active, QPalette::Highlight},          // 29 menu highlight
    {QPalette::Active, QPalette::Window},             // 30 menu bar
};

// The palette `p` with the back colour of widget `w`; false when it shows none (a transparent
// widget). A widget without a kind of its own fills its background.
bool BackInto(QWidget* w, QPalette& p, qint32 value) {
    const QColor c = ToQColor(value);
    // Line edits and lists colour their Base. Buttons and combos colour both Button and Window.
    // Any other widget colours Window and turns on auto-fill.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w)) {
        p.setColor(QPalette::Base, c);
    } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
        p.setColor(QPalette::Button, c);
        p.setColor(QPalette::Window, c);
    } else if (w->testAttribute(Qt::WA_TranslucentBackground)) {
        // Returning false makes ApplyBack leave the widget's palette untouched.
        return false;  // transparent: the colour is kept but does not show
    } else {
        p.setColor(QPalette::Window, c);
        // Without auto-fill, a plain widget would not paint its Window colour.
        w->setAutoFillBackground(true);
    }
    return true;
}

void ForeInto(QPalette& p, qint32 value) {
    const QColor c = ToQColor(value);
    // Only the Active and Inactive groups change, so disabled text keeps the palette's own colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
        p.setColor(g, QPalette::ButtonText, c);
    }
}

void ApplyBack(QWidget* w, qint32 value) {
    QPalette p = w->palette();
    if (BackInto(w, p, value)) {
        w->setPalette(p);
    }
}

void ApplyFore(QWidget* w, qint32 value) {
    QPalette p = w->palette();
    ForeInto(p, value);
    w->setPalette(p);
}

struct OtherColor {
    const char* key;
    // This is a member pointer, written through `f.*c.field` for each of the six colours.
    qint32 MainWindowLink::*field;
    qint32 fallback;
};
const OtherColor kOtherColors[] = {
    {"NormalColor", &MainWindowLink::NormalNameColor, DefaultNormalNameColor},
    {"ModifiedColor", &MainWindowLink::ModifiedNameColor, DefaultModifiedNameColor},
    {"NoSourceColor", &MainWindowLink::NoSourceNameColor, DefaultNoSourceNameColor},
    {"BackupColor", &MainWindowLink::BackupButtonColor, DefaultButtonColor},
    {"RestoreColor", &MainWindowLink::RestoreButtonColor, DefaultButtonColor},
    {"DeleteColor", &MainWindowLink::DeleteButtonColor, DefaultButtonColor},
};

void PaintRows(MainWindowLink& f) {
    // Taking the smaller of the entry count and the row count keeps either index from running past
    // its end.
    const int n = std::min(f.lstHiddenList.count(), f.RowCount());
    for (int i = 0; i < n; ++i) {
        f.PaintRowColors(i);
        f.SetBackup(i);
    }
}

}  // namespace

bool ReadColorValue(const QString& key, qint32* value) {
    const QString text = ReadConfigString(QStringLiteral("Color"), key);
    // Missing or non-numeric text answers false and leaves *value unchanged.
    if (!IsNumeric(text)) {
        return false;
    }
    *value = ToLong(text);
    return true;
}

bool WriteColorValue(const QString& key, qint32 value) {
    // Each value gets its own ConfigSave and commit. The answer is whether that quiet commit
    // succeeded.
    ConfigSave repair;
    repair.WriteString(QStringLiteral("Color"), key, QString::number(value));
    return repair.CommitQuietly();
}

QColor ToQColor(qint32 value) {
    return ToQColor(value, QGuiApplication::palette());
}

QColor ToQColor(qint32 value, const QPalette& palette) {
    const quint32 v = quint32(value);
    // Example: 0x80000005 gives nn = 5, the Active Base role. An nn of 25, or of 31 and above,
    // gives black.
    if ((v & 0xFF000000u) == 0x80000000u) {
        const quint32 nn = v & 0x00FFFFFFu;
        if (nn >= quint32(kSystemColorCount) || kSystemRoles[nn].role == QPalette::NoRole) {
            return QColor(0, 0, 0);
        }
        return palette.color(kSystemRoles[nn].group, kSystemRoles[nn].role);
    }
    // Example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF. A top byte other than 0x80 is
    // ignored.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

void PaintBackColor(QWidget* w, qint32 value) {
    if (!w) {
        return;
    }
    // The property is set even when BackInto refuses a transparent widget, so a later repaint
    // still knows the value.
    w->setProperty(kBackProperty, value);
    ApplyBack(w, value);
}

void PaintForeColor(QWidget* w, qint32 value) {
    if (!w) {
        return;
    }
    w->setProperty(kForeProperty, value);
    ApplyFore(w, value);
}

void PaintNewWidget(QWidget* w, const QPalette& like, qint32 back, const qint32* fore) {
    if (!w) {
        return;
    }
    // The palette starts from `like` rather than the widget's own, and back and fore colours reach
    // the widget in one setPalette call.
    QPalette p = like;
    w->setProperty(kBackProperty, back);
    BackInto(w, p, back);
    if (fore != nullptr) {
        w->setProperty(kForeProperty, *fore);
        ForeInto(p, *fore);
    }
    w->setPalette(p);
}

qint32 BackColorOf(const QWidget* w, qint32 fallback) {
    // A null widget, or one never painted, answers the fallback.
    const QVariant v = w ? w->property(kBackProperty) : QVariant();
    return v.isValid() ? v.value<qint32>() : fallback;
}

qint32 ForeColorOf(const QWidget* w, qint32 fallback) {
    const QVariant v = w ? w->property(kForeProperty) : QVariant();
    return v.isValid() ? v.value<qint32>() : fallback;
}

void RepaintColors(QWidget* root) {
    if (!root) {
        return;
    }
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root itself is repainted along with all of its descendants.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QVariant back = w->property(kBackProperty);
        if (back.isValid()) {
            ApplyBack(w, back.value<qint32>());
        }
        const QVariant fore = w->property(kForeProperty);
        if (fore.isValid()) {
            ApplyFore(w, fore.value<qint32>());
        }
    }
}

void ReadBackColor(MainWindowLink& f) {
    qint32 value = DefaultListBackColor;
    try {
        if (!ReadColorValue(QStringLiteral("BackColor"), &value)) {
            value = DefaultListBackColor;
        }
    } catch (const platform::RuntimeError&) {
        value = DefaultListBackColor;
    }
    f.ListBackColor = value;
}

void ReadOtherColor(MainWindowLink& f) {
    try {
        for (const OtherColor& c : kOtherColors) {
            const QString key = QString::fromLatin1(c.key);
            qint32 value = 0;
            // A value that is present is taken as it stands. A missing one gets its default, both
            // in memory and in the file.
            if (ReadColorValue(key, &value)) {
                f.*c.field = value;
            } else {
                f.*c.field = c.fallback;
                WriteColorValue(key, c.fallback);
            }
        }
    } catch (const platform::RuntimeError&) {
        // A value beyond 32 bits: all six start again from their defaults, in the file too.
        for (const OtherColor& c : kOtherColors) {
            f.*c.field = c.fallback;
        }
        for (const OtherColor& c : kOtherColors) {
            WriteColorValue(QString::fromLatin1(c.key), c.fallback);
        }
    }
}

void SetBackColor(MainWindowLink& f, qint32 lngBackColor) {
    f.PaintListBack(lngBackColor, true);
}

void RefreshColors(MainWindowLink& f) {
    try {
        ReadBackColor(f);
        // The back colour is painted straight after it is read, before the other colours are read.
        SetBackColor(f, f.ListBackColor);
        ReadOtherColor(f);
        PaintRows(f);
    } catch (const platform::RuntimeError&) {
        // When any step fails, every colour in memory falls back to its default and the rows are
        // painted again, without touching the file.
        f.ListBackColor = DefaultListBackColor;
        for (const OtherColor& c : kOtherColors) {
            f.*c.field = c.fallback;
        }
        f.PaintListBack(DefaultListBackColor, false);
        PaintRows(f);
    }
}

}  // namespace tb
