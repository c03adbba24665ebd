/*
 * Implements the entry checks as wrappers around the drive rules and the path probes. Most checks
 * run inside WithFileErrors, which repeats a check through Attempt while the file-error box is
 * answered with Retry. A drive that is not ready can therefore be asked for again. SamePathRefusal
 * compares the source with the backup folder at the top folder level that ExtractFirstDirPath
 * gives. LookAtBackupItems tells what lies at a source and at its copy path before a backup.
 */
#include "entries/Checks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/MainWindowLink.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "entries/DriveRules.h"
#include "entries/EntryMessages.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::Say;
using platform::vbCritical;
using platform::vbExclamation;

namespace {

// Runs a check again while a run-time error in it is answered with Retry in the file-error
// box; any other answer refuses.
template <typename Check>
bool WithFileErrors(Check check) {
    bool gaveUp = false;
    // With a give-up flag given, giving up ends the check as a refusal, as the header states.
    return Attempt(StepPolicy{}, check, &gaveUp);
}

// Which part of a path the overlap test compares: its top folder level when it has a
// backslash from the fifth character on, else the whole text.
QString OverlapLevel(const QString& path) {
    // The search starts at index 4: C:\A\f.txt has a backslash there and gives C:\A, while
    // C:\f.txt has none from index 4 on and is compared whole.
    return path.indexOf(u'\\', 4) >= 0 ? ExtractFirstDirPath(path) : path;
}

}  // namespace

bool ProbeReady(const QString& path) {
    return WithFileErrors([&] {
        // What the listing finds is ignored; only an error it raises matters.
        platform::ProbeListing(path);
        return true;
    });
}

PathType GetPathTypeWhereReady(const QString& path) {
    // Anything found is answered at once; only a missing answer needs the readiness test.
    const PathType kind = GetPathType(path);
    if (kind != PathMissing) {
        return kind;
    }
    // A letter the map does not name is no drive at all: nothing is there.
    const std::optional<platform::DrivePath> at = platform::DrivePath::ParseFolder(path);
    // A path that does not parse as a drive folder stays missing.
    if (!at) {
        return PathMissing;
    }
    const QChar letter = at->Text().front().toUpper();
    const std::vector<platform::DriveInfo>& drives = platform::DriveMap::Drives();
    const bool mapped =
        std::any_of(drives.begin(), drives.end(),
                    [&](const platform::DriveInfo& d) { return d.letter == letter; });
    // Error 71 is raised only for a letter in the drive map whose drive is not ready; an unmapped
    // letter or a ready drive answers missing.
    if (mapped && !platform::DriveMap::IsReady(letter)) {
        throw platform::RuntimeError(platform::errDiskNotReady);
    }
    return PathMissing;
}

bool CheckBackupDir(MainWindowLink& f, const EntryPath& strFolder) {
    const bool accepted = WithFileErrors([&] {
        // A folder that does not start at a drive root asks the user to choose one.
        if (!platform::DrivePath::StartsWithRoot(strFolder.Text())) {
            Say({MsgChooseBackupDir}, vbExclamation);
            return false;
        }
        return ApplyDriveRule(DriveUse::BackupDir, strFolder);
    });
    // A refusal and giving up in the file-error box both move the focus to the browse button.
    if (!accepted) {
        f.FocusBackupDirButton();
    }
    return accepted;
}

bool CheckSoruceDeviceB(const EntryPath& strSourcePath) {
    return WithFileErrors([&] { return ApplyDriveRule(DriveUse::SourceBackup, strSourcePath); });
}

bool CheckBackupDevieceR(const EntryPath& strBackupPath) {
    return WithFileErrors([&] { return ApplyDriveRule(DriveUse::RestoreFrom, strBackupPath); });
}

bool CheckSourceDeviceR(const EntryPath& strSourcePath) {
    return WithFileErrors([&] { return ApplyDriveRule(DriveUse::RestoreTarget, strSourcePath); });
}

MessageId SamePathRefusal(const EntryPath& strSourcePath, const EntryPath& strBackupdirPath) {
    // Being equal, as the same item or by spelling, gives the stronger refusal.
    if (strSourcePath.SameAs(strBackupdirPath) || strSourcePath.SameSpelling(strBackupdirPath)) {
        return MsgSameAsBackupDir;
    }
    // Both sides are cut to their overlap level: source C:\Data\x and backup C:\Data\Copies both
    // give C:\Data, so the source is refused as inside the backup folder.
    if (SameSpelling(OverlapLevel(strSourcePath.Text()), OverlapLevel(strBackupdirPath.Text()))) {
        return MsgInsideBackupDir;
    }
    return {};
}

bool CheckSamePath(const EntryPath& strSourcePath, const EntryPath& strBackupdirPath) {
    try {
        const MessageId refusal = SamePathRefusal(strSourcePath, strBackupdirPath);
        if (refusal != 0) {
            Say({refusal}, vbCritical);
            return true;
        }
        return false;
    } catch (const platform::RuntimeError&) {
        return true;
    }
}

BackupItems LookAtBackupItems(const EntryPath& strSourcePath, const EntryPath& copyPath) {
    BackupItems items;
    quint32 own = 0;
    items.source = GetPathType(strSourcePath.Text(), &own);
    // A missing source leaves the copy unexamined and wrongKind false.
    if (items.source == PathMissing) {
        return items;
    }
    quint32 copyOwn = 0;
    items.copy = GetPathType(copyPath.Text(), &copyOwn);
    // A link to a file is backed up by that file's content; any other link would be copied as
    // a link, over a good copy.
    const bool sourceLink = (own & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // For example, a folder at the copy path of a file source is the wrong kind; a missing copy
    // never is.
    items.wrongKind = (sourceLink && !platform::LinkedFile(strSourcePath.Text())) ||
                      (copyOwn & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                      (items.copy != PathMissing && items.copy != items.source);
    return items;
}

QString ExtractFirstDirPath(const QString& strPathName) {
    const qsizetype n = strPathName.size();
    if (n <= 1) {
        return {};
    }
    if (n == 2) {
        // A bare drive such as C: gives C:\; any other two-character text gives nothing.
        return strPathName[1] == u':' ? strPathName + u'\\' : QString();
    }
    if (n == 3) {
        // Three characters are answered only when they form a root such as C:\.
        return strPathName[1] == u':' && strPathName[2] == u'\\' ? strPathName : QString();
    }
    QString cut;
    if (strPathName.indexOf(u'\\', 4) >= 0) {
        // The cut ends at the first backslash from index 3: \\server\share\f cuts at index 8,
        // giving \\server.
        cut = strPathName.left(strPathName.indexOf(u'\\', 3));
    } else {
        const qsizetype first = strPathName.indexOf(u'\\');
        // C:\Data cuts at index 2, giving C:, which gets its backslash below.
        cut = first < 0 ? strPathName : strPathName.left(first);
    }
    // Cuts longer than three characters are returned as they are; shorter ones such as C: get a
    // trailing backslash.
    if (cut.size() > 3) {
        return cut;
    }
    return AddBackslash(cut);
}

}  // namespace tb
