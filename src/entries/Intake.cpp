#include "entries/Intake.h"

#include "core/EntryPath.h"
#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/AcceptEntry.h"
#include "entries/Checks.h"
#include "entries/DriveRules.h"
#include "entries/EntryMessages.h"
#include "entries/MirrorLayout.h"
#include "platform/Drives.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::kCrLf;
using entries::Say;
using platform::vbCritical;

namespace {

// The drop's own checks of one path, in order; the path to take in, or nothing when it is
// refused (its box shown, or silently). The drive rule holds where the path really lies; the
// entry is taken at the path with the links on its way resolved. Run-time errors pass to the
// caller, which refuses the path.
std::optional<EntryPath> AcceptDropped(MainWindowLink& f, const QString& dropped) {
    if (dropped.size() < 2) {
        return std::nullopt;
    }
    const ChosenPlace place = PlaceOf(dropped);
    if (!ApplyDriveRule(DriveUse::DropSource, place)) {
        return std::nullopt;
    }
    const EntryPath entry = place.path;
    const QString& path = entry.Text();
    if (CheckSamePath(entry, f.CurrentBackupDir())) {
        return std::nullopt;
    }
    // The recycle bin, on drive C only.
    const QString recycled = QStringLiteral("C:\\RECYCLED");
    if (SameSpelling(path, recycled) || SameSpelling(ExtractFirstDirPath(path), recycled)) {
        return std::nullopt;
    }
    // Swap files.
    if (path.right(4).toUpper() == QLatin1String(".SWP")) {
        return std::nullopt;
    }
    // A drive root, which the drive rules have refused already.
    if (path.size() < 4) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace

EntryPath GetFinalBackupDir(const EntryPath& strSourcePath, const EntryPath& strBackupDir) {
    try {
        return MirrorFolderOf(strSourcePath, strBackupDir);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

void GetDropFiles(MainWindowLink& f, const QString& strFileDropped) {
    std::optional<int> n;
    try {
        const std::optional<EntryPath> accepted = AcceptDropped(f, strFileDropped);
        if (!accepted) {
            return;
        }
        const EntryPath& path = *accepted;
        // Every step after the checks traps its own run-time error and is skipped.
        const IntakeWay drop{.name = path.Item() != nullptr ? path.Item()->Name() : QString(),
                             .step = [](const std::function<void()>& s) { Quiet(s); }};
        n = AcceptEntry(f, path, drop);
    } catch (const platform::RuntimeError&) {
        return;  // a check that cannot be made refuses the path
    }
    if (n) {
        Quiet([&] { f.SetBackup(*n); });
    }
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
        if (!CheckBackupDir(f, f.CurrentBackupDir())) {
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
        if (f.lstHiddenList.count() > 0) {
            f.SetIndex(f.lstHiddenList.count() - 1);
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
