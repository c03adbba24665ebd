#include "entries/Intake.h"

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

// The drop's own checks of one path, in order; false when it is refused (its box shown, or
// silently). Run-time errors pass to the caller, which refuses the path.
bool AcceptDropped(MainWindowLink& f, const QString& path) {
    if (path.size() < 2) {
        return false;
    }
    if (!ApplyDriveRule(DriveUse::DropSource, path)) {
        return false;
    }
    if (CheckSamePath(path, f.CurrentBackupDir())) {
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
    // A drive root, which the drive rules have refused already.
    return path.size() >= 4;
}

}  // namespace

QString GetFinalBackupDir(const QString& strSourcePath, const QString& strBackupDir) {
    try {
        return MirrorFolderOf(strSourcePath, strBackupDir);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

void GetDropFiles(MainWindowLink& f, const QString& strFileDropped) {
    const QString& path = strFileDropped;
    std::optional<int> n;
    try {
        if (!AcceptDropped(f, path)) {
            return;
        }
        // Every step after the checks traps its own run-time error and is skipped.
        const IntakeWay drop{.name = ExtractFileName(path),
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
