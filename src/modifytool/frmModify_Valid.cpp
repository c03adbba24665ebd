// The checks of the three extension boxes: the key filter, the form check when a box is left
// and before every run, and the form a run works with.

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "modifytool/Modification.h"
#include "modifytool/ModifySteps.h"
#include "modifytool/frmModify.h"
#include "platform_ui/Ui.h"

using namespace tb;
using modify::Say;

namespace {

// Characters that no file name can hold ("*" has a rule of its own).
bool IsNameChar(QChar c) {
    if (c.unicode() < 0x20) {
        return false;
    }
    switch (c.unicode()) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
            return false;
        default:
            return true;
    }
}

// The key code of a key as the key filter sees it; -1 for keys that type nothing (arrows,
// Delete, Tab and the like), which pass unchecked.
int KeyAsciiOf(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return -1;
        default:
            break;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) &&
        e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        return e->key() - Qt::Key_A + 1;
    }
    const QString text = e->text();
    return text.isEmpty() ? -1 : int(text.at(0).unicode());
}

}  // namespace

bool frmModify::CheckType(const QString& strType, bool to) {
    mintErrorPos = 1;
    if (strType.isEmpty()) {
        return true;
    }
    for (qsizetype i = 0; i < strType.size(); ++i) {
        if (!IsNameChar(strType.at(i))) {
            mintErrorPos = qint16(i);
            Say(MsgBadCharacter);
            return false;
        }
    }
    if (strType.at(0) != u'.') {
        mintErrorPos = 0;
        Say(MsgExtensionStartsWithDot);
        return false;
    }
    const qsizetype dot = strType.indexOf(u'.', 1);
    if (dot >= 1) {
        mintErrorPos = qint16(dot);
        Say(MsgBadExtension);
        return false;
    }
    const qsizetype star = strType.indexOf(u'*', 1);
    if (star >= 1) {
        if (!to) {
            if (strType.size() == 2) {
                return true;  // ".*": all extensions
            }
            mintErrorPos = qint16(star);
            Say(MsgBadExtension);
            return false;
        }
        if (mintOperation == OpChangeExtension) {
            mintErrorPos = qint16(star);
            Say(MsgBadExtension);
            return false;
        }
    }
    return true;
}

bool frmModify::ValidTypeFm(const QString& strType) {
    return CheckType(strType, false);
}

bool frmModify::ValidTypeTo(const QString& strType) {
    return CheckType(strType, true);
}

QString frmModify::ValidAllType(const QString& strType) {
    QString s = strType;
    if (!s.startsWith(u'.')) {
        s.prepend(u'.');
    }
    return TrimBlanks(s);
}

bool frmModify::ValidChar(int intKeyAscii) {
    const int k = intKeyAscii;
    switch (k) {
        case 3:
        case 8:
        case 13:
        case 22:
        case 24:
        case 33:
        case 45:
        case 46:
        case 94:
        case 95:
        case 125:
        case 126:
            return true;
        case 27: {
            // Esc: the box that has the focus gets its starting text back.
            if (QWidget* w = QApplication::focusWidget(); w && w->window() == this) {
                const QString name = w->objectName();
                if (name.compare(QStringLiteral("txtReadOnlyType"), Qt::CaseInsensitive) == 0) {
                    txtReadOnlyType->setText(QStringLiteral(".*"));
                } else if (name.compare(QStringLiteral("txtNowType"), Qt::CaseInsensitive) == 0) {
                    txtNowType->setText(QStringLiteral(".txt"));
                } else if (name.compare(QStringLiteral("txtNewType"), Qt::CaseInsensitive) == 0) {
                    txtNewType->setText(QStringLiteral(".txt"));
                }
            }
            return true;
        }
        default:
            break;
    }
    if ((k >= 35 && k <= 42) || (k >= 48 && k <= 57) || (k >= 64 && k <= 90) ||
        (k >= 97 && k <= 123)) {
        return true;
    }
    Say(MsgBadCharacter);
    return false;
}

bool frmModify::TypeBoxKey(QLineEdit* box, QEvent* event) {
    platform::HandlerScope scope;
    if (event->type() == QEvent::InputMethod) {
        // Text from an input method is checked like typed keys.
        const QString commit = static_cast<QInputMethodEvent*>(event)->commitString();
        for (QChar c : commit) {
            if (!ValidChar(c.unicode())) {
                box->end(false);
                return true;
            }
        }
        return false;
    }
    const int code = KeyAsciiOf(static_cast<QKeyEvent*>(event));
    if (code < 0) {
        return false;
    }
    if (!ValidChar(code)) {
        box->end(false);
        return true;  // the key is dropped
    }
    if (code == 13) {
        if (box == txtNowType) {
            txtNewType->setFocus(Qt::OtherFocusReason);
        } else {
            cmdBrowse->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    return code == 27;
}

void frmModify::TypeBoxLeft(QLineEdit* box) {
    if (refocusing_ || !isVisible()) {
        return;
    }
    platform::HandlerScope scope;
    const QString text = box->text();
    const QString trimmed = TrimBlanks(text);
    const bool ok = box == txtNewType ? ValidTypeTo(trimmed) : ValidTypeFm(trimmed);
    if (ok) {
        return;
    }
    // The position counts in the trimmed text; the box may hold blanks before it.
    int lead = 0;
    while (lead < text.size() && text.at(lead) == u' ') {
        ++lead;
    }
    const int pos = mintErrorPos + lead;
    QPointer<QLineEdit> target(box);
    QTimer::singleShot(0, this, [this, target, pos] {
        if (!target) {
            return;
        }
        // Leaving the widget that took the focus is no leaving of a box by the user.
        refocusing_ = true;
        target->setFocus(Qt::OtherFocusReason);
        refocusing_ = false;
        target->setSelection(pos, 1);
    });
}
