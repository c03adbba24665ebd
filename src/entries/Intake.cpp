#include "entries/Intake.h"

#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/Backup.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/MirrorLayout.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::kCrLf;
using entries::Say;
using platform::vbCritical;
using platform::vbExclamation;

namespace {

const QString kSection = QStringLiteral("BackupFile");

// The blanks the settings file trims from its keys.
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

QString CurrentBackupDir(MainWindowLink& f) {
    return f.CurrentBackupDir();
}

int EntryCount(MainWindowLink& f) {
    return f.lstHiddenList.count();
}

using Fields = entries::EntryFields;

// The checks of one dropped path, in order. On acceptance `name` and `finalDir` are those of
// the new entry. Run-time errors pass to the caller, which refuses the path.
bool AcceptDropped(MainWindowLink& f, const QString& path, QString& name, QString& finalDir) {
    if (path.size() < 2) {
        return false;
    }
    if (!ApplyDriveRule(DriveUse::DropSource, path)) {
        return false;
    }
    if (CheckSamePath(path, CurrentBackupDir(f))) {
        return false;
    }
    // The recycle bin, on drive C only.
    const QString recycled = QStringLiteral("C:\\RECYCLED");
    if (path.toUpper() == recycled || ExtractFirstDirPath(path).toUpper() == recycled) {
        return false;
    }
    // Swap files.
    if (path.right(4).toUpper() == QLatin1String(".SWP")) {
        return false;
    }
    for (int i = 0; i < EntryCount(f); ++i) {
        const Fields e = entries::ReadEntry(f, i);
        if (SameEntry(e.source, e.dir, path, CurrentBackupDir(f))) {
            Say({MsgAlreadyInList, e.source}, vbExclamation);
            return false;
        }
    }
    if (const auto other = CoincidingCopy(f, path, CurrentBackupDir(f))) {
        Say({MsgAlreadyInList, *other}, vbExclamation);
        return false;
    }
    if (path.size() < 4) {
        return false;
    }
    name = StorableEntryName(ExtractFileName(path));
    if (f.lstHiddenList.isFull()) {
        return false;
    }
    finalDir = GetFinalBackupDir(path, CurrentBackupDir(f));
    return !finalDir.isEmpty();
}

// Runs one step after the entry is in the list; a step that fails is skipped.
template <typename Step>
void Try(Step step) {
    Quiet(step);
}

}  // namespace

std::optional<QString> CoincidingCopy(MainWindowLink& f, const QString& path, const QString& dir) {
    const QString copy = MirrorCopyPathOf(path, dir);
    if (copy.isEmpty()) {
        return std::nullopt;
    }
    for (int i = 0; i < EntryCount(f); ++i) {
        const Fields e = entries::ReadEntry(f, i);
        const bool sameDrive = e.source.left(1).compare(path.left(1), Qt::CaseInsensitive) == 0;
        if (sameDrive && platform::SameDrivePath(e.dir, dir)) {
            continue;  // the same mapping: nested sources share their copies consistently
        }
        if (CopiesOverlap(MirrorCopyPathOf(e.source, e.dir), copy)) {
            return e.source;
        }
    }
    return std::nullopt;
}

bool EntryNameTaken(MainWindowLink& f, const QString& name, int self) {
    for (int i = 0; i < EntryCount(f); ++i) {
        if (i == self) {
            continue;
        }
        if (entries::ReadEntry(f, i).name.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (entries::RowShows(f, i, name)) {
            return true;
        }
    }
    return false;
}

QString StorableEntryName(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && IsBlank(name[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(name[end - 1])) {
        --end;
    }
    QString s = name.mid(begin, end - begin);
    s.replace(u'=', u'_');
    if (s.startsWith(u'[') || s.startsWith(u';')) {
        s[0] = u'_';
    }
    return s.isEmpty() ? QStringLiteral("_") : s;
}

QString GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir) {
    try {
        return MirrorFolderOf(strSourcePath, strBackupDir);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

void GetDropFiles(MainWindowLink& f, const QString& strFileDropped) {
    const QString& path = strFileDropped;
    QString name;
    QString finalDir;
    try {
        if (!AcceptDropped(f, path, name, finalDir)) {
            return;
        }
    } catch (const platform::RuntimeError&) {
        return;  // a check that cannot be made refuses the path
    }

    // The entry: record, combo item and row.
    const QString dir = CurrentBackupDir(f);
    f.lstHiddenList.append(BackupEntry{name, path, dir, finalDir, QString(), QString(), false});
    const int n = EntryCount(f) - 1;
    Try([&] {
        // A combo selects its first item by itself; adding an item selects nothing here.
        f.InsertSource(n, path);
    });
    Try([&] { f.RefreshControls(); });

    // A name no other entry has.
    try {
        const QString suffix = LoadResString(MsgCopySuffix);
        bool renamed = false;
        while (EntryNameTaken(f, name, n)) {
            name += suffix;
            renamed = true;
            Say({MsgNameTakenHead, name, MsgNameTakenTail}, vbExclamation);
        }
        if (renamed) {
            f.SetRowName(n, name);
            f.lstHiddenList.replace(
                n, BackupEntry{name, path, dir, finalDir, QString(), QString(), false});
        }
    } catch (const platform::RuntimeError&) {
        // Without a name of its own the entry cannot be kept: take it out again.
        f.lstHiddenList.removeAt(n);
        Try([&] { f.RemoveSource(n); });
        Try([&] { f.RefreshControls(); });
        return;
    }

    // Its key, at once.
    Try([&] {
        const BackupEntry& entry = f.lstHiddenList.at(n);
        platform::WriteProfileString(kSection, entry.name, entry.Rest(), ConfigFile);
    });

    // Its first backup, when the settings ask for one.
    Try([&] {
        if (f.Settings().immediateSave) {
            const Fields e = entries::ReadEntry(f, n);
            if (MirrorFolderMayBeWritten(e.source, e.dir, e.finalDir) &&
                CreateFullPath(e.finalDir)) {
                Backup(f, n, e.name, e.source, e.dir, e.finalDir, e.path, e.date);
            }
        }
    });
    Try([&] { f.SetBackup(n); });
}

void DropOperation(MainWindowLink& f, const std::optional<QStringList>& files) {
    if (!files) {
        f.SetPointer(platform::vbDefault);
        return;
    }
    try {
        if (f.lstHiddenList.isFull()) {
            Say({MsgEntryLimitReached, kCrLf, MsgGatherFilesInFolders}, vbCritical);
            return;
        }
        if (!CheckBackupDir(f, CurrentBackupDir(f))) {
            return;
        }
        f.SetPointer(platform::vbHourglass);
        const qsizetype count = files->size();
        for (qsizetype i = 0; i < count; ++i) {
            if (f.lstHiddenList.isFull()) {
                f.SetPointer(platform::vbDefault);
                Say({MsgEntryLimitReached, kCrLf, MsgGatherFilesInFolders}, vbCritical);
                return;
            }
            GetDropFiles(f, files->at(i));
        }
        if (EntryCount(f) > 0) {
            f.SetIndex(EntryCount(f) - 1);
            f.MoveScrollBar(f.lstHiddenList.currentRow());
        } else {
            f.SetIndex(-1);
        }
        f.SetPointer(platform::vbDefault);
    } catch (const platform::RuntimeError&) {
        f.SetPointer(platform::vbDefault);
    }
}

}  // namespace tb
