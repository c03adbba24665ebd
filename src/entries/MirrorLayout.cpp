#include "entries/MirrorLayout.h"

#include "core/PublicUse.h"
#include "platform/DrivePath.h"

namespace tb {

using platform::DrivePath;

namespace {

// A source that can have a copy: a plain drive path below its drive root.
std::optional<DrivePath> SourceOf(const QString& path) {
    std::optional<DrivePath> p = DrivePath::Parse(path);
    if (p && p->IsRoot()) {
        return std::nullopt;
    }
    return p;
}

// A stored path agrees with the computed one when it is the same text, case aside: a stored
// text that only names the same folder in another way is not the record the layout makes.
bool SameText(const QString& stored, const QString& computed) {
    return !computed.isEmpty() && stored.compare(computed, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString MirrorFolderOf(const QString& strSourcePath, const QString& strBackupDir) {
    const std::optional<DrivePath> source = SourceOf(strSourcePath);
    const std::optional<DrivePath> dir = DrivePath::ParseFolder(strBackupDir);
    if (!source || !dir) {
        return {};
    }
    const QString rest = source->Parent().Rest();
    if (rest.isEmpty()) {
        return strBackupDir;
    }
    return dir->Join(rest)->Text();
}

QString MirrorCopyPathOf(const QString& strSourcePath, const QString& strBackupDir) {
    const std::optional<DrivePath> source = SourceOf(strSourcePath);
    const std::optional<DrivePath> dir = DrivePath::ParseFolder(strBackupDir);
    if (!source || !dir) {
        return {};
    }
    return dir->Join(source->Rest())->Text();
}

bool LiesStrictlyBelow(const QString& path, const QString& folder) {
    const std::optional<DrivePath> p = DrivePath::ParseFolder(path);
    const std::optional<DrivePath> f = DrivePath::ParseFolder(folder);
    return p && f && p->IsStrictlyBelow(*f);
}

bool SameEntry(const QString& sourceA, const QString& dirA, const QString& sourceB,
               const QString& dirB) {
    auto same = [](const QString& a, const QString& b) {
        const std::optional<DrivePath> pa = DrivePath::ParseFolder(a);
        const std::optional<DrivePath> pb = DrivePath::ParseFolder(b);
        if (pa && pb) {
            return *pa == *pb;
        }
        return !pa && !pb && a.toUpper() == b.toUpper();
    };
    return same(sourceA, sourceB) && same(dirA, dirB);
}

bool CopiesOverlap(const QString& copyA, const QString& copyB) {
    const std::optional<DrivePath> a = DrivePath::Parse(copyA);
    const std::optional<DrivePath> b = DrivePath::Parse(copyB);
    return a && b && (a->IsAtOrBelow(*b) || b->IsAtOrBelow(*a));
}

bool MirrorPathsAgree(const QString& strSourcePath, const QString& strBackupDir,
                      const QString& strFinalBackupDir, const QString& strFinalBackupPath) {
    if (!SameText(strFinalBackupDir, MirrorFolderOf(strSourcePath, strBackupDir))) {
        return false;
    }
    if (strFinalBackupPath.isEmpty()) {
        return true;
    }
    const QString copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
    return SameText(strFinalBackupPath, copy) && LiesStrictlyBelow(copy, strBackupDir);
}

QString TrustedCopyPath(const QString& strSourcePath, const QString& strBackupDir,
                        const QString& strFinalBackupDir, const QString& strBackupPath) {
    if (strBackupPath.isEmpty() ||
        !MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath)) {
        return {};
    }
    QString copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
    const DrivePath c = *DrivePath::Parse(copy);
    const DrivePath source = *SourceOf(strSourcePath);
    if (source.IsAtOrBelow(c)) {
        return {};
    }
    return copy;
}

}  // namespace tb
