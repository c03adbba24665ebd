#pragma once

#include "core/EntryPath.h"

// What an operation may touch of an entry. A record read from the settings file may be damaged
// or hostile; before anything is written or deleted for it, its paths are computed from its
// source and backup folder and the record must be one the intakes and the backup could have
// made. No write or delete goes through a symbolic link planted on the way.
namespace tb {

// The copy path of an entry, computed from its source and backup folder, when its copy may be
// restored, deleted or removed with it; empty when the record does not own that copy, and then
// nothing may be touched:
// - the stored mirror folder and copy path agree with the computed ones (TrustedCopyPath): the
//   copy lies strictly below the backup folder, and is neither the source nor holds it;
// - the backup folder is a drive path, and not the root of a fixed drive;
// - the backup folder is not the source, does not lie inside it and does not hold it, and the
//   two do not overlap by the intakes' rule (SamePathRefusal).
EntryPath GuardedCopyPath(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                          const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath);

// The backup folder lies on a drive that may hold backup folders (removable or fixed), as the
// intakes require.
bool BackupDirDriveAccepted(const EntryPath& strBackupDir);

// No link stands below the backup folder on the way to the entry's copy: on the levels of its
// mirror folder and, with `copyToo`, at the copy itself. False for a source that has no copy.
bool CopyPathFreeOfLinks(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                         bool copyToo);
// No link stands below the source's drive root on the way to the source, the source included.
bool SourcePathFreeOfLinks(const EntryPath& strSourcePath);

// The stored mirror folder may be made and written: it is the computed one, and no link stands
// on its levels below the backup folder.
bool MirrorFolderMayBeWritten(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                              const EntryPath& strFinalBackupDir);

}  // namespace tb
