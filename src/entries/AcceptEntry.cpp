#include "entries/AcceptEntry.h"

#include "core/ConfigSave.h"
#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "core/UndoOnThrow.h"
#include "entries/Backup.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/Intake.h"
#include "entries/MirrorLayout.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::EntryFields;
using entries::Say;
using platform::vbExclamation;

namespace {

const QString kSection = QStringLiteral("BackupFile");

// The blanks the settings file trims from its keys.
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

QString CopySuffix() {
    try {
        return LoadResString(MsgCopySuffix);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

}  // namespace

std::optional<QString> CoincidingCopy(MainWindowLink& f, const EntryPath& path,
                                      const EntryPath& dir) {
    const EntryPath copy = MirrorCopyPathOf(path, dir);
    if (copy.IsEmpty()) {
        return std::nullopt;
    }
    for (int i = 0; i < f.lstHiddenList.count(); ++i) {
        const BackupEntry& e = f.lstHiddenList.at(i);
        if (e.source.OnSameDrive(path) && e.dir.SameAs(dir)) {
            continue;  // the same mapping: nested sources share their copies consistently
        }
        if (CopiesOverlap(MirrorCopyPathOf(e.source, e.dir), copy)) {
            return e.source.Text();
        }
    }
    return std::nullopt;
}

bool EntryNameTaken(MainWindowLink& f, const QString& name, int self) {
    for (int i = 0; i < f.lstHiddenList.count(); ++i) {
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

std::optional<int> AcceptEntry(MainWindowLink& f, const EntryPath& path, const IntakeWay& way) {
    const IntakeStep& step = way.step;
    const EntryPath dir = f.CurrentBackupDir();
    auto refuse = [&](const QString* listed) -> std::optional<int> {
        if (way.pointerBackOnRefusal) {
            step([&] { f.SetPointer(platform::vbDefault); });
        }
        if (listed != nullptr) {
            step([&] { Say({MsgAlreadyInList, *listed}, vbExclamation); });
        }
        return std::nullopt;
    };

    // The same source under the same backup folder, or another entry's copy in the way.
    for (int i = 0; i < f.lstHiddenList.count(); ++i) {
        const EntryFields e = entries::ReadEntry(f, i);
        if (SameEntry(e.source, e.dir, path, dir)) {
            return refuse(way.listedBoxNamesNewPath ? &path.Text() : &e.source.Text());
        }
    }
    if (const auto other = CoincidingCopy(f, path, dir)) {
        return refuse(&*other);
    }
    if (f.lstHiddenList.isFull()) {
        return refuse(nullptr);
    }
    const EntryPath finalDir = GetFinalBackupDir(path, dir);
    if (finalDir.IsEmpty()) {
        return refuse(nullptr);  // no mirror folder can be worked out for it
    }

    // Without a name of its own an entry cannot be kept.
    const QString suffix = CopySuffix();
    if (suffix.isEmpty()) {
        return refuse(nullptr);
    }

    // The entry: record, combo item and row, under a name the settings file can keep; then a
    // name no other entry has. Given up before that, it is taken out again.
    QString name = StorableEntryName(way.name);
    f.lstHiddenList.append(BackupEntry{name, path, dir, finalDir, EntryPath(), QString(), false});
    const int n = f.lstHiddenList.count() - 1;
    {
        const UndoOnThrow takeOut([&] {
            f.lstHiddenList.removeAt(n);
            Quiet([&] { f.RemoveSource(n); });
            Quiet([&] { f.RefreshControls(); });
        });
        // A combo selects its first item by itself; adding an item selects nothing here.
        step([&] { f.InsertSource(n, path.Text()); });
        step([&] { f.RefreshControls(); });
        if (way.rowNamedAtOnce) {
            step([&] {
                if (!f.SetRowName(n, name)) {
                    throw platform::RuntimeError(platform::errControlArrayElement);
                }
            });
        }
        bool renamed = false;
        while (EntryNameTaken(f, name, n)) {
            name += suffix;
            renamed = true;
            step([&] { Say({MsgNameTakenHead, name, MsgNameTakenTail}, vbExclamation); });
        }
        if (renamed) {
            step([&] { f.SetRowName(n, name); });
            f.lstHiddenList.replace(
                n, BackupEntry{name, path, dir, finalDir, EntryPath(), QString(), false});
        }
    }

    // Its key, at once.
    step([&] {
        const BackupEntry& entry = f.lstHiddenList.at(n);
        ConfigSave save;
        save.WriteString(kSection, entry.name, entry.Rest());
        save.CommitQuietly();
    });

    // Its first backup, when the settings ask for one.
    step([&] {
        if (f.Settings().immediateSave) {
            const EntryFields e = entries::ReadEntry(f, n);
            if (MirrorFolderMayBeWritten(e.source, e.dir, e.finalDir) &&
                CreateFullPath(e.finalDir.Text())) {
                Backup(f, n, e.name, e.source, e.dir, e.finalDir, e.path, e.date);
            }
        }
    });
    return n;
}

}  // namespace tb
