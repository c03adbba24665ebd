/*
 * Works out where the copy of a source lies under a backup folder and checks a record's stored
 * paths against that layout. MirrorFolderOf and MirrorCopyPathOf build paths by joining the
 * source's path, without its drive, onto the backup folder. MirrorPathsAgree compares stored texts
 * with what those two give, and TrustedCopyPath also refuses a copy that is the source or holds
 * it. The functions keep no state.
 */
#include "entries/MirrorLayout.h"

#include "platform/DrivePath.h"

namespace tb {

using platform::DrivePath;

namespace {

// A source that can have a copy: a plain drive path below its drive root.
const DrivePath* SourceOf(const EntryPath& path) {
    const DrivePath* p = path.Item();
    // A drive root has no name to mirror, so it yields null and every caller then answers empty.
    return p != nullptr && !p->IsRoot() ? p : nullptr;
}

// A stored path agrees with the computed one when it is spelled the same, case aside: a stored
// text that only names the same folder in another way is not the record the layout makes.
bool SameText(const EntryPath& stored, const EntryPath& computed) {
    return !computed.IsEmpty() && stored.SameSpelling(computed);
}

}  // namespace

EntryPath MirrorFolderOf(const EntryPath& strSourcePath, const EntryPath& strBackupDir) {
    const DrivePath* source = SourceOf(strSourcePath);
    const DrivePath* dir = strBackupDir.Folder();
    if (source == nullptr || dir == nullptr) {
        return {};
    }
    const DrivePath parent = source->Parent();
    // "C:\Docs" has the parent "C:\", so its mirror folder is the backup folder exactly as it was
    // passed in.
    if (parent.IsRoot()) {
        return strBackupDir;
    }
    // For "C:\Data\Docs" under "D:\Backup", the parent "C:\Data" has the Rest "Data", which gives
    // "D:\Backup\Data".
    return *dir->Join(parent.Rest());
}

EntryPath MirrorCopyPathOf(const EntryPath& strSourcePath, const EntryPath& strBackupDir) {
    const DrivePath* source = SourceOf(strSourcePath);
    const DrivePath* dir = strBackupDir.Folder();
    if (source == nullptr || dir == nullptr) {
        return {};
    }
    return *dir->Join(source->Rest());
}

bool LiesStrictlyBelow(const EntryPath& path, const EntryPath& folder) {
    const DrivePath* p = path.Folder();
    const DrivePath* f = folder.Folder();
    return p != nullptr && f != nullptr && p->IsStrictlyBelow(*f);
}

bool SameEntry(const EntryPath& sourceA, const EntryPath& dirA, const EntryPath& sourceB,
               const EntryPath& dirB) {
    auto same = [](const EntryPath& a, const EntryPath& b) {
        if (a.Folder() != nullptr && b.Folder() != nullptr) {
            return a.SameAs(b);
        }
        // A pair where only one side is a drive path never matches, whatever its spelling.
        return a.Folder() == nullptr && b.Folder() == nullptr && a.SameSpelling(b);
    };
    return same(sourceA, sourceB) && same(dirA, dirB);
}

bool CopiesOverlap(const EntryPath& copyA, const EntryPath& copyB) {
    const DrivePath* a = copyA.Item();
    const DrivePath* b = copyB.Item();
    // Both directions are tested, so the order of the two arguments does not matter.
    return a != nullptr && b != nullptr && (a->IsAtOrBelow(*b) || b->IsAtOrBelow(*a));
}

bool MirrorPathsAgree(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                      const EntryPath& strFinalBackupDir, const EntryPath& strFinalBackupPath) {
    if (!SameText(strFinalBackupDir, MirrorFolderOf(strSourcePath, strBackupDir))) {
        return false;
    }
    if (strFinalBackupPath.IsEmpty()) {
        return true;
    }
    const EntryPath copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
    // The strict test refuses a copy path equal to the backup folder itself.
    return SameText(strFinalBackupPath, copy) && LiesStrictlyBelow(copy, strBackupDir);
}

EntryPath TrustedCopyPath(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                          const EntryPath& strFinalBackupDir, const EntryPath& strBackupPath) {
    if (strBackupPath.IsEmpty() ||
        !MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath)) {
        return {};
    }
    EntryPath copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
    // Both dereferences have values here: agreement needed a non-empty mirror folder, which means
    // a source exists, and a non-empty copy path.
    if (SourceOf(strSourcePath)->IsAtOrBelow(*copy.Item())) {
        return {};
    }
    return copy;
}

}  // namespace tb
