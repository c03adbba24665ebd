/*
 * Runs the browse dialog and turns its pick into a new backup entry. BrowseForPath shows the
 * dialog through Attempt under kBrowseSteps and passes the pick through AcceptPick (the
 * recycle-folder and drive-rule checks) and a swap-file test. It sets f.BrowsedDisplayName only
 * when it answers a path. BrowseIntake checks the list's room and the current backup folder, calls
 * BrowseForPath in source mode and refuses a path that overlaps the backup folder. It then hands
 * the path and that display name to AcceptEntry. A GiveUp or run-time error at any step rebuilds
 * the views.
 */
#include "entries/BrowseIntake.h"

#include <optional>

#include "core/EntryPath.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/AcceptEntry.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryMessages.h"
#include "entries/EntrySteps.h"
#include "platform/Drives.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Attempt;
using entries::GiveUp;
using entries::kCrLf;
using entries::Quiet;
using entries::Say;
using entries::StepPolicy;
using platform::vbCritical;

namespace {

// Dialog steps pass over a missing resource; intake steps also pass over a missing row control
// element.
constexpr StepPolicy kBrowseSteps{{platform::errResourceNotFound}, 1, true};
constexpr StepPolicy kIntakeSteps{
    {platform::errResourceNotFound, platform::errControlArrayElement}, 2, true};

// The checks of one pick, in order; the path to answer, or nothing when it is refused (its
// message shown). The drive rules hold where the pick really lies; a source is answered with
// the links on its way resolved, a backup folder at its real place.
std::optional<QString> AcceptPick(const QString& picked, bool folderMode) {
    // An empty pick, or the current or parent folder marker, is refused without a message.
    if (picked.isEmpty() || picked == u"." || picked == u"..") {
        return std::nullopt;
    }
    const ChosenPlace place = PlaceOf(picked, folderMode);
    // When PlaceOf gives no path, the pick is checked as it was typed.
    const QString& path = place.path.isEmpty() ? picked : place.path;
    const QString recycled = QStringLiteral("C:\\RECYCLED");
    // The recycle folder is refused both itself and for anything under it: ExtractFirstDirPath of
    // C:\RECYCLED\x gives C:\RECYCLED.
    if (SameSpelling(path, recycled) || SameSpelling(ExtractFirstDirPath(path), recycled)) {
        Say({MsgRecycleBin}, vbCritical);
        return std::nullopt;
    }
    // The drive rule is applied to the place the pick resolves to, not to its text.
    if (!ApplyDriveRule(folderMode ? DriveUse::BrowseBackupDir : DriveUse::BrowseSource, place)) {
        return std::nullopt;
    }
    return path;
}

// A message text that cannot be loaded gives an empty title instead of an error.
QString Text(MessageId id) {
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
    // With an empty list this selects -1.
    Quiet([&] { f.SetIndex(EntryCount(f) - 1); });
    Quiet([&] { f.SetPointer(platform::vbDefault); });
}

}  // namespace

QString BrowseForPath(MainWindowLink& f, int flags, const QString& title) {
    f.BrowsedDisplayName.clear();
    // Only the exact value BIF_VALIDATE selects folder mode; BIF_VALIDATE combined with any other
    // bit counts as source mode.
    const bool folderMode = flags == BIF_VALIDATE;
    try {
        platform::BrowseRequest request;
        request.title = title;
        request.includeFiles = !folderMode;
        // BrowseRoot 0, the only root any caller gives: the whole tree from the desktop down.
        request.rootDrivePath = QString();
        // A cancelled dialog comes back empty, and the answer is "".
        const std::optional<platform::BrowseResult> picked =
            Attempt(kBrowseSteps, [&] { return platform::BrowseForFolder(f.Window(), request); });
        if (!picked) {
            return {};
        }
        const std::optional<QString> accepted =
            Attempt(kBrowseSteps, [&] { return AcceptPick(TrimNull(picked->path), folderMode); });
        if (!accepted) {
            return {};
        }
        const QString& path = *accepted;
        const QString name = TrimNull(picked->displayName);
        // A swap file is refused by the last four characters of its display name, in any case:
        // both a.swp and B.SWP are refused.
        if (name.right(4).toUpper() == QLatin1String(".SWP")) {
            Say({MsgNoBackupOfSwapFile}, vbCritical);
            return {};
        }
        // The name is set only after every check has passed, so any refusal leaves it empty.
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
        // A full list refuses before any dialog opens.
        if (f.lstHiddenList.isFull()) {
            step([&] { Say({MsgEntryLimitReached, kCrLf, MsgGatherFilesInFolders}, vbCritical); });
            return;
        }
        // The current backup folder must be accepted first; CheckBackupDir shows its own refusal
        // and moves the focus.
        if (!step([&] { return CheckBackupDir(f, f.CurrentBackupDir()); })) {
            return;
        }
        f.BrowseRoot = 0;
        // The name is cleared before the dialog, so a name from an earlier browse never names this
        // entry.
        f.BrowsedDisplayName.clear();
        const EntryPath path =
            step([&] { return BrowseForPath(f, BIF_BROWSEINCLUDEFILES, Text(MsgChooseSource)); });
        if (path.IsEmpty()) {
            return;
        }
        const EntryPath dir = f.CurrentBackupDir();
        // CheckSamePath answers true when it refused, so a true answer ends the intake.
        if (step([&] { return CheckSamePath(path, dir); })) {
            return;
        }
        pointer(platform::vbHourglass);

        const IntakeWay browse{.name = f.BrowsedDisplayName,
                               .listedBoxNamesNewPath = true,
                               .pointerBackOnRefusal = true,
                               .rowNamedAtOnce = true,
                               .step = [&](const std::function<void()>& s) { step(s); }};
        const std::optional<int> accepted = AcceptEntry(f, path, browse);
        // AcceptEntry answers the new entry's index, or nothing when the entry was refused.
        if (!accepted) {
            return;
        }
        const int n = *accepted;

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
        // Giving up, or a run-time error, rebuilds the views with the last entry selected.
        RebuildViews(f);
    } catch (const platform::RuntimeError&) {
        RebuildViews(f);
    }
}

}  // namespace tb
