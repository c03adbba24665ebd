/*
 * Keeps the main window's backup-folder combo and the [BackupDir] section of the config in step.
 * AddSortedItem keeps the items in case-insensitive order without changing the selection, and
 * lookups go through FindFolderItem, which matches by SameSpelling. LoadBackupDirSection fills the
 * combo from the section. WriteBackupDirSection writes it back as Dir0, Dir1 and so on in combo
 * order, either committing its own ConfigSave or adding to one the caller commits. The button
 * handler browses for a folder, refuses a Windows folder and adds the rest.
 */
#include "backupdirs/BackupDirList.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "backupdirs/FileManager.h"
#include "backupdirs/KeyinPath.h"
#include "core/ConfigSave.h"
#include "core/EntryPath.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/BrowseIntake.h"
#include "entries/EntryMessages.h"
#include "platform/DrivePath.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

const QString kSection = QStringLiteral("BackupDir");

}  // namespace

// Inserts before the first item that compares greater ignoring case, or at the end; an equal item
// goes after the existing ones. Example: with items A and C and C selected at index 1, adding B
// gives pos 1, so wanted is 2 and C stays selected.
int AddSortedItem(QComboBox* combo, const QString& text) {
    const int count = combo->count();
    int pos = count;
    for (int i = 0; i < count; ++i) {
        if (QString::compare(combo->itemText(i), text, Qt::CaseInsensitive) > 0) {
            pos = i;
            break;
        }
    }
    const int current = combo->currentIndex();
    // -1 when nothing was selected, so inserting into an empty combo leaves it with no selection.
    const int wanted = current < 0 ? -1 : (pos <= current ? current + 1 : current);
    // Signals are blocked, so neither the insert nor the restored selection fires the combo's
    // handlers.
    const QSignalBlocker block(combo);
    combo->insertItem(pos, text);
    // A combo selects its first item by itself; the list keeps the selection it had.
    if (combo->currentIndex() != wanted) {
        combo->setCurrentIndex(wanted);
    }
    return pos;
}

// Scans in order and returns the first item that SameSpelling accepts, or -1.
int FindFolderItem(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i) {
        if (SameSpelling(combo->itemText(i), text)) {
            return i;
        }
    }
    return -1;
}

void LoadBackupDirSection(MainWindowLink& f) {
    const QStringList keys = ReadSectionKeys(kSection);
    {
        // The combo is cleared with signals blocked, so no handler sees it empty.
        const QSignalBlocker block(f.BackupDirList());
        f.BackupDirList()->clear();
    }
    for (const QString& key : keys) {
        // Values go through AddSortedItem, so the combo is in alphabetical order rather than the
        // file's order.
        AddSortedItem(f.BackupDirList(), ReadConfigString(kSection, key));
    }
}

void WriteBackupDirSection(MainWindowLink& f) {
    ConfigSave save;
    WriteBackupDirSection(f, save);
    save.Commit();
}

void WriteBackupDirSection(MainWindowLink& f, ConfigSave& save) {
    ConfigSave::KeyValues keys;
    for (int i = 0; i < f.BackupDirList()->count(); ++i) {
        const QString dir = f.BackupDirList()->itemText(i);
        // Items of two characters or fewer are not written. Keys follow the combo index, so a
        // skipped item leaves a gap: items kept at 0 and 2 give Dir0 and Dir2.
        if (dir.size() > 2) {
            keys.emplace_back(QStringLiteral("Dir%1").arg(i), dir);
        }
    }
    save.WriteSection(kSection, keys);
}

QString ListedSpelling(MainWindowLink& f, const QString& folder) {
    const int i = FindFolderItem(f.BackupDirList(), folder);
    if (i < 0) {
        return folder;
    }
    const QString listed = f.BackupDirList()->itemText(i);
    // The listed text is returned only when it is the same drive path and has no trailing
    // backslash; otherwise the caller's spelling stands.
    return platform::SameDrivePath(listed, folder) && !listed.endsWith(u'\\') ? listed : folder;
}

void AddBackupDirToList(MainWindowLink& f, const QString& strBackupDir) {
    QComboBox* combo = f.BackupDirList();
    const int listed = FindFolderItem(combo, strBackupDir);
    // Already listed: it is only selected, and nothing is written.
    if (listed >= 0) {
        combo->setCurrentIndex(listed);
        return;
    }
    // Shorter than three characters, such as a bare "C:", is neither added nor saved.
    if (strBackupDir.size() < 3) {
        return;
    }
    AddSortedItem(combo, strBackupDir);
    // Saved at once, unlike SelectEntryBackupDir, which leaves the write to the next save.
    WriteBackupDirSection(f);
    // The combo decided where the item went: find it by its text.
    combo->setCurrentIndex(FindFolderItem(combo, strBackupDir));
}

bool BackupDirExists(MainWindowLink& f, const QString& strKeyinPath) {
    QComboBox* combo = f.BackupDirList();
    if (combo->count() == 0) {
        return false;
    }
    const int i = FindFolderItem(combo, strKeyinPath);
    if (i < 0) {
        return false;
    }
    // The folder as the list spells it: a path typed in another case names the same folder.
    if (GetPathType(strKeyinPath) != PathFolder && GetPathType(combo->itemText(i)) != PathFolder) {
        return false;
    }
    if (f.Settings().showNewBackupDir) {
        // The folder as the list holds it, whatever case the typed path has.
        ShowInFileManager(combo->itemText(i));
        Delay(0.3);
    }
    combo->setCurrentIndex(i);
    return true;
}

void SelectEntryBackupDir(MainWindowLink& f, const QString& strBackupDir, bool addWhenMissing) {
    QComboBox* combo = f.BackupDirList();
    const int found = FindFolderItem(combo, strBackupDir);
    // -1 clears the selection when the folder is not listed.
    combo->setCurrentIndex(found);
    if (found >= 0 || !addWhenMissing) {
        return;
    }
    // Only a path that is a folder is taken back into the list.
    if (GetPathType(strBackupDir) == PathFolder) {
        // Taken back into the list; [BackupDir] gets it with the next save.
        AddSortedItem(combo, strBackupDir);
        combo->setCurrentIndex(FindFolderItem(combo, strBackupDir));
    }
}

void cboBackupDirList_Click(MainWindowLink& f) {
    QComboBox* combo = f.BackupDirList();
    if (combo->count() == 0) {
        try {
            // An empty combo shows a hint; if the text fails to load, the old tooltip stays.
            combo->setToolTip(LoadResString(MsgBackupDirList));
        } catch (const platform::RuntimeError&) {
        }
    } else {
        combo->setToolTip(combo->currentText());
    }
}

void cmdBackupDir_Click(MainWindowLink& f) {
    // Any run-time error inside ends the click here without a message.
    try {
        f.BrowseRoot = 0;
        QString title;
        try {
            title = LoadResString(MsgChooseBackupDir);
        } catch (const platform::RuntimeError&) {
        }
        // An empty path ends the click with nothing changed.
        const QString p = TrimNull(BrowseForPath(f, BIF_VALIDATE, title));
        if (p.isEmpty()) {
            return;
        }
        // A folder that WindowsDir accepts is refused, and focus returns to the browse button.
        if (WindowsDir(p)) {
            entries::Say({MsgNoBackupDirInSystemFolder}, platform::vbCritical);
            f.FocusBackupDirButton();
            return;
        }
        AddBackupDirToList(f, p);
    } catch (const platform::RuntimeError&) {
    }
}

}  // namespace tb
