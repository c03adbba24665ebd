#pragma once

#include <QString>

#include "core/EntryPath.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"

class MainWindowLink;

// The checks that decide whether a path may take part in an operation on backup entries. A
// check that refuses shows its own message box; callers only test the answer.
//
// Drive kinds by the first three characters of the path; a path of 3 characters or fewer is
// the drive's root. Where a check accepts a drive, the readiness probe lists the path first, so
// that a device that is not ready raises the file-error box (Retry probes again, anything else
// refuses).
namespace tb {

// The readiness probe: lists the path once, ignoring what it finds. A run-time error goes to
// the file-error box; true once the listing went through, false when the user gave up.
bool ProbeReady(const QString& path);

// What lies at a path, as GetPathType tells it, for a look whose "nothing there" would be taken
// for a copy or a backup folder gone: nothing found on a mapped drive that is not ready raises
// run-time error 71 instead, for the caller's file-error box. Only a drive that is ready can
// show that something is missing.
PathType GetPathTypeWhereReady(const QString& path);

// May new entries be taken under this backup folder (the current one, or an entry's own before
// a mass backup). After a refusal the focus goes to the backup-folder browse button.
bool CheckBackupDir(MainWindowLink& f, const EntryPath& strFolder);
// May this source be backed up now.
bool CheckSoruceDeviceB(const EntryPath& strSourcePath);
// May a copy on this drive be read for a restore.
bool CheckBackupDevieceR(const EntryPath& strBackupPath);
// May a copy be restored onto this source's drive.
bool CheckSourceDeviceR(const EntryPath& strSourcePath);
// True (refused) when the source overlaps the backup folder: equal (MsgSameAsBackupDir), or
// sharing its top folder level (MsgInsideBackupDir). Compares the first folder levels only.
bool CheckSamePath(const EntryPath& strSourcePath, const EntryPath& strBackupdirPath);

// The text CheckSamePath refuses the pair with, without showing it; 0 when the source and the
// backup folder do not overlap.
MessageId SamePathRefusal(const EntryPath& strSourcePath, const EntryPath& strBackupdirPath);

// What a backup finds at an entry's source and at its copy path: one look at each, without
// following a link; a link at the source is followed once more, to its file.
struct BackupItems {
    PathType source = PathMissing;  // a link that leads to a file on a drive counts as a file
    PathType copy = PathMissing;
    // Nothing may be backed up: the source is a link that leads to no file on a drive (to a
    // folder, nowhere, or off every drive), or the copy path holds a link or an item of the
    // other kind. Never set for a missing source.
    bool wrongKind = false;
};
BackupItems LookAtBackupItems(const EntryPath& strSourcePath, const EntryPath& copyPath);

// The top folder level of a path: C:\A\B\f.txt gives C:\A, C:\Data and C:\f.txt give C:\,
// \\server\share\f gives \\server.
QString ExtractFirstDirPath(const QString& strPathName);

}  // namespace tb
