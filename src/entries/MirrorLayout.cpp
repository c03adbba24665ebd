#include "entries/MirrorLayout.h"

#include "core/PublicUse.h"

namespace tb {

namespace {

bool IsDriveLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// A drive path "X:\" followed by levels that are neither empty, "." nor "..", and that hold no
// wildcard or forward slash. `trailingAllowed`: one backslash may end the path.
bool IsPlainDrivePath(const QString& path, bool trailingAllowed) {
    if (path.size() < 3 || !IsDriveLetter(path[0]) || path[1] != u':' || path[2] != u'\\') {
        return false;
    }
    qsizetype end = path.size();
    if (end > 3 && path.endsWith(u'\\')) {
        if (!trailingAllowed) {
            return false;
        }
        --end;
    }
    qsizetype start = 3;
    while (start < end) {
        qsizetype stop = path.indexOf(u'\\', start);
        if (stop < 0 || stop > end) {
            stop = end;
        }
        const QStringView level = QStringView(path).mid(start, stop - start);
        if (level.isEmpty() || level == u"." || level == u"..") {
            return false;
        }
        for (const QChar c : level) {
            if (c == u'*' || c == u'?' || c == u'/') {
                return false;
            }
        }
        start = stop + 1;
    }
    return true;
}

// A source that can have a copy: a plain drive path below its drive root, without a trailing
// backslash.
bool IsSourcePath(const QString& path) {
    return path.size() > 3 && IsPlainDrivePath(path, false);
}

}  // namespace

QString MirrorFolderOf(const QString& strSourcePath, const QString& strBackupDir) {
    if (!IsSourcePath(strSourcePath) || !IsPlainDrivePath(strBackupDir, true)) {
        return {};
    }
    const QString rest = ParentDirPath(strSourcePath).mid(3);
    return rest.isEmpty() ? strBackupDir : AddBackslash(strBackupDir) + rest;
}

QString MirrorCopyPathOf(const QString& strSourcePath, const QString& strBackupDir) {
    const QString folder = MirrorFolderOf(strSourcePath, strBackupDir);
    if (folder.isEmpty()) {
        return {};
    }
    return AddBackslash(folder) + ExtractFileName(strSourcePath);
}

bool LiesStrictlyBelow(const QString& path, const QString& folder) {
    if (!IsPlainDrivePath(path, true) || !IsPlainDrivePath(folder, true)) {
        return false;
    }
    const QString prefix = AddBackslash(folder);
    QStringView p(path);
    if (p.endsWith(u'\\')) {
        p.chop(1);
    }
    return p.size() > prefix.size() && p.startsWith(prefix, Qt::CaseInsensitive);
}

bool MirrorPathsAgree(const QString& strSourcePath, const QString& strBackupDir,
                      const QString& strFinalBackupDir, const QString& strFinalBackupPath) {
    const QString folder = MirrorFolderOf(strSourcePath, strBackupDir);
    if (folder.isEmpty() || folder.compare(strFinalBackupDir, Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (strFinalBackupPath.isEmpty()) {
        return true;
    }
    const QString copy = AddBackslash(folder) + ExtractFileName(strSourcePath);
    return copy.compare(strFinalBackupPath, Qt::CaseInsensitive) == 0 &&
           LiesStrictlyBelow(copy, strBackupDir);
}

QString TrustedCopyPath(const QString& strSourcePath, const QString& strBackupDir,
                        const QString& strFinalBackupDir, const QString& strBackupPath) {
    if (strBackupPath.isEmpty() ||
        !MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strBackupPath)) {
        return {};
    }
    const QString copy = MirrorCopyPathOf(strSourcePath, strBackupDir);
    if (copy.compare(strSourcePath, Qt::CaseInsensitive) == 0 ||
        LiesStrictlyBelow(strSourcePath, copy)) {
        return {};
    }
    return copy;
}

}  // namespace tb
