#include "entries/BrowseIntake.h"

#include "core/Globals.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/Backup.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryGuard.h"
#include "entries/EntryMessages.h"
#include "entries/EntryRecords.h"
#include "entries/EntrySteps.h"
#include "entries/Intake.h"
#include "entries/MirrorLayout.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Attempt;
using entries::EntryFields;
using entries::GiveUp;
using entries::kCrLf;
using entries::Quiet;
using entries::Say;
using entries::StepPolicy;
using platform::vbCritical;
using platform::vbExclamation;

namespace {

constexpr StepPolicy kBrowseSteps{{platform::errResourceNotFound}, 1, true};
constexpr StepPolicy kIntakeSteps{
    {platform::errResourceNotFound, platform::errControlArrayElement}, 2, true};

// The checks of one pick, in order; false when it is refused (its message shown).
bool AcceptPick(const QString& path, bool folderMode) {
    if (path.isEmpty() || path == u"." || path == u"..") {
        return false;
    }
    const QString recycled = QStringLiteral("C:\\RECYCLED");
    if (path.toUpper() == recycled || ExtractFirstDirPath(path).toUpper() == recycled) {
        Say({MsgRecycleBin}, vbCritical);
        return false;
    }
    return ApplyDriveRule(folderMode ? DriveUse::BrowseBackupDir : DriveUse::BrowseSource, path);
}

QString Text(int id) {
    try {
        return LoadResString(id);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

int EntryCount(MainWindowLink& f) {
    return f.lstHiddenList.count();
}

// Given up: the views are built again from the list, its last entry selected.
void RebuildViews(MainWindowLink& f) {
    Quiet([&] { f.SetPointer(platform::vbHourglass); });
    Quiet([&] { f.RefreshAllList(); });
    Quiet([&] { f.RefreshControls(); });
    Quiet([&] { f.SetIndex(EntryCount(f) - 1); });
    Quiet([&] { f.SetPointer(platform::vbDefault); });
}

}  // namespace

QString BrowseForPath(MainWindowLink& f, int flags, const QString& title) {
    f.BrowsedDisplayName.clear();
    const bool folderMode = flags == BIF_VALIDATE;
    try {
        platform::BrowseRequest request;
        request.title = title;
        request.includeFiles = !folderMode;
        // BrowseRoot 0, the only root any caller gives: the whole tree from the desktop down.
        request.rootDrivePath = QString();
        const std::optional<platform::BrowseResult> picked =
            Attempt(kBrowseSteps, [&] { return platform::BrowseForFolder(f.Window(), request); });
        if (!picked) {
            return {};
        }
        const QString path = TrimNull(picked->path);
        if (!Attempt(kBrowseSteps, [&] { return AcceptPick(path, folderMode); })) {
            return {};
        }
        const QString name = TrimNull(picked->displayName);
        if (name.right(4).toUpper() == QLatin1String(".SWP")) {
            Say({MsgNoBackupOfSwapFile}, vbCritical);
            return {};
        }
        f.BrowsedDisplayName = name;
        return path;
    } catch (const GiveUp&) {
        return {};
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

void BrowseIntake(MainWindowLink& f) {
    auto step = [&](auto&& run) { return Attempt(kIntakeSteps, run); };
    auto pointer = [&](int p) { step([&] { f.SetPointer(p); }); };
    try {
        if (f.lstHiddenList.isFull()) {
            step([&] { Say({MsgEntryLimitReached, kCrLf, MsgGatherFilesInFolders}, vbCritical); });
            return;
        }
        if (!step([&] { return CheckBackupDir(f, f.CurrentBackupDir()); })) {
            return;
        }
        f.BrowseRoot = 0;
        f.BrowsedDisplayName.clear();
        const QString path =
            step([&] { return BrowseForPath(f, BIF_BROWSEINCLUDEFILES, Text(MsgChooseSource)); });
        if (path.isEmpty()) {
            return;
        }
        const QString dir = f.CurrentBackupDir();
        if (step([&] { return CheckSamePath(path, dir); })) {
            return;
        }
        pointer(platform::vbHourglass);

        for (int i = 0; i < EntryCount(f); ++i) {
            const EntryFields e = entries::ReadEntry(f, i);
            if (SameEntry(e.source, e.dir, path, dir)) {
                pointer(platform::vbDefault);
                step([&] { Say({MsgAlreadyInList, path}, vbExclamation); });
                return;
            }
        }
        // The drop intake's refusal too: another entry's copy would coincide with this one's.
        if (const auto other = CoincidingCopy(f, path, dir)) {
            pointer(platform::vbDefault);
            step([&] { Say({MsgAlreadyInList, *other}, vbExclamation); });
            return;
        }
        if (f.lstHiddenList.isFull()) {
            pointer(platform::vbDefault);
            return;
        }
        const QString finalDir = GetFinalBackupDir(path, dir);
        if (finalDir.isEmpty()) {
            pointer(platform::vbDefault);
            return;  // no mirror folder can be worked out for it
        }

        // The entry: record, combo item and row, under a name the settings file can keep.
        QString name = StorableEntryName(f.BrowsedDisplayName);
        f.lstHiddenList.append(BackupEntry{name, path, dir, finalDir, QString(), QString(), false});
        const int n = EntryCount(f) - 1;
        step([&] { f.InsertSource(n, path); });
        step([&] { f.RefreshControls(); });
        step([&] {
            if (!f.SetRowName(n, name)) {
                throw platform::RuntimeError(platform::errControlArrayElement);
            }
        });

        // A name no other entry has.
        const QString suffix = Text(MsgCopySuffix);
        if (suffix.isEmpty()) {
            // Without a name of its own the entry cannot be kept.
            f.lstHiddenList.removeAt(n);
            step([&] { f.RemoveSource(n); });
            step([&] { f.RefreshControls(); });
            pointer(platform::vbDefault);
            return;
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
                n, BackupEntry{name, path, dir, finalDir, QString(), QString(), false});
        }

        // Its key, at once.
        step([&] {
            const BackupEntry& entry = f.lstHiddenList.at(n);
            platform::WriteProfileString(QStringLiteral("BackupFile"), entry.name, entry.Rest(),
                                         ConfigFile);
        });

        // Its first backup, when the settings ask for one.
        step([&] {
            if (f.Settings().immediateSave) {
                const EntryFields e = entries::ReadEntry(f, n);
                if (MirrorFolderMayBeWritten(e.source, e.dir, e.finalDir) &&
                    CreateFullPath(e.finalDir)) {
                    Backup(f, n, e.name, e.source, e.dir, e.finalDir, e.path, e.date);
                }
            }
        });

        // Selecting it repaints its row.
        step([&] { f.SetIndex(n); });
        step([&] { f.MoveScrollBar(n); });
        if (n > 0) {
            step([&] { f.FocusRow(n, MainWindowLink::RowControl::Name); });
            step([&] { Delay(0.1); });
            step([&] { f.FocusRow(n, MainWindowLink::RowControl::Backup); });
        }
        pointer(platform::vbDefault);
    } catch (const GiveUp&) {
        RebuildViews(f);
    } catch (const platform::RuntimeError&) {
        RebuildViews(f);
    }
}

}  // namespace tb
