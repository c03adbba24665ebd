// Renaming an entry in its row: the name typed into the row's name box is judged when the box
// loses the focus. A refused name brings the old one back and keeps the focus in the box; until
// a valid name is committed the window cannot be closed by the user and the toolbar is off.

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QWindow>

#include "colours/ColorModel.h"
#include "core/BackupList.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "entries/AcceptEntry.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// The characters a file name cannot hold; they include the record's field delimiters.
const QString kRefusedCharacters = QStringLiteral("\\/:*?\"<>|");

// A name the settings file keeps as a key and reads back unchanged. The intake's rule turns such
// a name into another one; here the user is asked for another name instead. A line break or
// another control character would break the key's line.
bool KeepableName(const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
    }
    return StorableEntryName(name) == name;
}

bool BlankOnly(const QString& name) {
    return name.trimmed().isEmpty();
}

// A message box of the table; a missing text raises error 326.
void Say(MessageId id, int style, const QString& tail = QString()) {
    platform::MsgBox(LoadResString(id) + tail, platform::vbOKOnly | style);
}

}  // namespace

bool frmMain::InvalidCharactor(const QString& strFileName) {
    try {
        if (strFileName.isEmpty()) {
            Say(MsgEmptyName, platform::vbCritical);
            return true;
        }
        for (const QChar c : strFileName) {
            if (kRefusedCharacters.contains(c)) {
                Say(MsgNameCharsNotAllowed, platform::vbCritical,
                    QStringLiteral("\r\n\\ / : * ? \" < > |"));
                return true;
            }
        }
        if (!KeepableName(strFileName)) {
            // Blanks alone are no name to the settings file, which trims its keys.
            if (BlankOnly(strFileName)) {
                Say(MsgEmptyName, platform::vbCritical);
            } else {
                Say(MsgRenamePlease, platform::vbExclamation);
            }
            return true;
        }
        return false;
    } catch (const platform::RuntimeError&) {
        Quiet([] { Say(MsgRenamePlease, platform::vbExclamation); });
        return true;
    }
}

void frmMain::DisableClose() {
    closeLocked_ = true;
    // The caption's close button and the window menu's Close item, where the window manager
    // honours the hint; closeEvent refuses the user's close whatever the window manager does.
    if (QWindow* w = windowHandle()) {
        w->setFlags(w->flags() & ~Qt::WindowCloseButtonHint);
    }
}

void frmMain::EnableClose() {
    closeLocked_ = false;
    if (QWindow* w = windowHandle()) {
        w->setFlags(w->flags() | Qt::WindowCloseButtonHint);
    }
}

void frmMain::txtBackupName_KeyPress(int index, int keyAscii) {
    if (keyAscii != 13) {
        return;
    }
    Quiet([&] {
        if (index >= 0 && index < RowCount()) {
            // Leaving the box ends the edit.
            cmdBackup[size_t(index)]->setFocus(Qt::OtherFocusReason);
        }
    });
}

void frmMain::txtBackupName_LostFocus(int index) {
    if (index < 0 || index >= RowCount() || !lstHiddenList.contains(index)) {
        return;
    }
    QLineEdit* box = txtBackupName[size_t(index)];
    try {
        BackupEntry entry = lstHiddenList.at(index);
        if (entry.source.IsEmpty()) {
            return;  // not a record: nothing to rename
        }
        const QString typed = box->text();

        // The old name comes back, selected, and the box keeps the focus.
        auto refuse = [&] {
            box->setText(entry.name);
            PaintBackColor(box, SystemColor(COLOR_WINDOW));
            box->setFocus(Qt::OtherFocusReason);
            // Selected once the box has the focus again: showing the entry afresh rewrites it.
            box->setSelection(0, 255);
            DisableClose();
            Toolbar1->setEnabled(false);
        };

        if (InvalidCharactor(typed)) {
            refuse();
            return;
        }
        if (EntryNameTaken(*this, typed, index)) {
            refuse();
            try {
                Say(MsgNameExistsRename, platform::vbExclamation);
            } catch (const platform::RuntimeError& e) {
                if (e.number() != platform::errResourceNotFound) {
                    throw;
                }
            }
            return;
        }

        // Only the name changes; the schedule mark and the other fields stay.
        PaintBackColor(box, ListBackColor);
        entry.name = typed;
        lstHiddenList.replace(index, entry);
        EnableClose();
        Toolbar1->setEnabled(true);
    } catch (const platform::RuntimeError&) {
        // Ends the event where it stands; the record is written only at the end.
    }
}
