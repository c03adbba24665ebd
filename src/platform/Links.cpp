/*
 * Resolves links for drive paths by mapping each drive path to a host path (detail::Resolve),
 * working on the host path with readlink, lstat, stat and realpath, and mapping resolved host
 * paths back to a drive letter through the drive map. RealPlace and RealPlaceOfHost resolve levels
 * with ResolveLevels, then convert back through DrivePathOfRealHost. Link copies read the source
 * link's text and write it under a temporary name next to the target before renaming it into
 * place. Public functions catch RuntimeError and answer nothing, false or an error number instead
 * of throwing.
 */
#include "platform/Links.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/DrivePath.h"
#include "platform/DrivePaths.h"
#include "platform/Drives.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

// Starts with a 256-byte buffer and multiplies its size by 4 whenever readlink fills it, because a
// full buffer may hold a cut-off text. On failure errno stays as readlink set it, which CopyLinkA
// reads.
std::optional<QByteArray> ReadHostLink(const QByteArray& host) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink(host.constData(), buf.data(), buf.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (size_t(n) < buf.size()) {
            return QByteArray(buf.data(), qsizetype(n));
        }
        buf.resize(buf.size() * 4);
    }
}

QByteArray ParentOf(const QByteArray& host) {
    const qsizetype slash = host.lastIndexOf('/');
    // "/a/b" gives "/a"; "/a" and a path without a slash both give "/".
    return slash <= 0 ? QByteArray("/") : host.left(slash);
}

QByteArray JoinHost(const QByteArray& folder, const QByteArray& name) {
    // Avoids a doubled slash under the host root: ("/", "x") gives "/x".
    return folder == "/" ? "/" + name : folder + '/' + name;
}

bool IsUnderHost(const QByteArray& path, const QByteArray& root) {
    if (root == "/") {
        return path.startsWith('/');
    }
    // The check after the prefix keeps "/mnt/cd" from counting as under "/mnt/c"; startsWith plus
    // inequality makes the index valid.
    return path == root || (path.startsWith(root) && path.at(root.size()) == '/');
}

std::optional<QByteArray> RealHostPath(const QByteArray& host) {
    char* real = ::realpath(host.constData(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    QByteArray out(real);
    std::free(real);
    return out;
}

// A clean absolute host path with the links of its levels resolved (all but the last with
// `keepLast`); missing levels are appended as written. Nothing when a level cannot be resolved.
std::optional<QByteArray> ResolveLevels(QByteArray host, bool keepLast) {
    QByteArray last;
    // With keepLast the final level is held back unresolved and appended at the end, so a link
    // there names itself rather than its target.
    if (keepLast && host != "/") {
        const qsizetype slash = host.lastIndexOf('/');
        last = host.mid(slash + 1);
        host = slash == 0 ? QByteArray("/") : host.left(slash);
    }
    QByteArray missing;  // levels that are not there, each after a "/"
    for (;;) {
        // Example: "/a/b/c" with /a a link to /x and b missing fails twice with ENOENT, collecting
        // "/b/c", then realpath("/a") gives "/x" and the answer is "/x/b/c".
        if (std::optional<QByteArray> real = RealHostPath(host)) {
            const QByteArray out =
                *real == "/" ? (missing.isEmpty() ? *real : missing) : *real + missing;
            return last.isEmpty() ? out : JoinHost(out, last);
        }
        // Only a missing level or a non-folder level is peeled off; any other error, or running
        // out of levels at "/", gives up.
        if ((errno != ENOENT && errno != ENOTDIR) || host == "/") {
            return std::nullopt;
        }
        const qsizetype slash = host.lastIndexOf('/');
        missing.prepend(host.mid(slash));
        host = slash == 0 ? QByteArray("/") : host.left(slash);
    }
}

// The drive path of a host place whose links are resolved, by the longest matching root.
std::optional<DrivePath> DrivePathOfRealHost(const QByteArray& real) {
    const DriveInfo* best = nullptr;
    QByteArray bestRoot;
    for (const DriveInfo& d : DriveMap::Drives()) {
        // Drive roots are compared in resolved form, falling back to the root as written, so a
        // root that is itself a link still matches paths under its target.
        const QByteArray root = RealHostPath(d.hostRoot.toUtf8()).value_or(d.hostRoot.toUtf8());
        if (IsUnderHost(real, root) && (best == nullptr || root.size() > bestRoot.size())) {
            best = &d;
            bestRoot = root;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    QByteArray rest = real.size() > bestRoot.size()
                          ? real.mid(bestRoot == "/" ? 1 : bestRoot.size() + 1)
                          : QByteArray();
    // Every level below the root must be a name a drive path can hold; the isEmpty check skips the
    // single empty piece that splitting an empty rest yields.
    for (const QByteArray& level : rest.split('/')) {
        if (!rest.isEmpty() &&
            !detail::IsWindowsHostName(level.constData(), size_t(level.size()))) {
            return std::nullopt;
        }
    }
    rest.replace('/', '\\');
    return DrivePath::Parse(QString(best->letter) + QStringLiteral(":\\") +
                            QString::fromUtf8(rest));
}

}  // namespace

std::optional<DrivePath> RealPlace(const QString& drivePath, bool keepLast) {
    try {
        const detail::HostPath hp = detail::Resolve(drivePath);
        // A hidden or not-ready place is not touched on disk; its normalized text is answered as
        // it stands.
        if (hp.hidden || !detail::CheckReady(hp)) {
            return DrivePath::Parse(DriveMap::Normalize(drivePath));
        }
        // A drive root is followed when it is a link: the map names it.
        const std::optional<QByteArray> real = ResolveLevels(hp.host, keepLast && !hp.root);
        return real ? DrivePathOfRealHost(*real) : std::nullopt;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

std::optional<DrivePath> RealPlaceOfHost(const QString& hostPath, bool keepLast) {
    if (!hostPath.startsWith('/')) {
        return std::nullopt;
    }
    const std::optional<QByteArray> real =
        ResolveLevels(QDir::cleanPath(hostPath).toUtf8(), keepLast);
    return real ? DrivePathOfRealHost(*real) : std::nullopt;
}

std::optional<QByteArray> ReadLinkText(const QString& path) {
    try {
        const detail::HostPath hp = detail::Resolve(path);
        // A drive root is never read as a link here.
        if (hp.hidden || hp.root) {
            return std::nullopt;
        }
        return ReadHostLink(hp.host);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

bool CopyLinkA(const QString& source, const QString& target, int* err) {
    int number = 0;
    try {
        const detail::HostPath from = detail::Resolve(source);
        const detail::HostPath to = detail::Resolve(target);
        detail::RequireReady(to);
        // The target's readiness is checked before anything is read, so a target that is not ready
        // reports that first.
        if (to.kind == DRIVE_CDROM || to.root) {
            throw RuntimeError(errPermissionDenied);
        }
        if (to.hidden) {
            throw RuntimeError(errPathNotFound);
        }
        const std::optional<QByteArray> text = from.hidden ? std::nullopt : ReadHostLink(from.host);
        if (!text) {
            // Before a read failure is reported, a source drive that is not ready throws its own
            // error; EINVAL from readlink means the source is no link and is answered as access
            // denied.
            detail::RequireReady(from);
            throw RuntimeError(errno == EINVAL ? errPermissionDenied : ErrorNumberFromErrno(errno));
        }
        struct stat st;
        if (::lstat(to.host.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            throw RuntimeError(errPermissionDenied);
        }
        const QByteArray folder = ParentOf(to.host);
        QByteArray temp;
        int made = -1;
        // Up to 16 random names are tried; only EEXIST leads to another try, and any other symlink
        // error is reported against the parent folder.
        for (int attempt = 0; attempt < 16 && made != 0; ++attempt) {
            temp = folder + (folder == "/" ? ".tb-" : "/.tb-") +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".lnk";
            made = ::symlink(text->constData(), temp.constData()) == 0 ? 0 : errno;
            if (made != 0 && made != EEXIST) {
                ThrowErrno(made, ErrnoSite::Parent);
            }
        }
        if (made != 0) {
            throw RuntimeError(errPathFileAccess);
        }
        int e = TakeFault("copy");
        // rename replaces a file or link at the target in one step, so the target name is never
        // left missing; a nonzero TakeFault answer is handled like a failed rename.
        if (e == 0 && ::rename(temp.constData(), to.host.constData()) != 0) {
            e = errno;
        }
        if (e != 0) {
            ::unlink(temp.constData());
            ThrowErrno(e);
        }
    } catch (const RuntimeError& e) {
        number = e.number();
    }
    if (err != nullptr) {
        *err = number;
    }
    return number == 0;
}

bool NoLinkBelow(const QString& folder, const QString& path) {
    const std::optional<DrivePath> top = DrivePath::ParseFolder(folder);
    const std::optional<DrivePath> item = DrivePath::ParseFolder(path);
    return top && item && NoLinkBelow(*top, *item);
}

bool NoLinkBelow(const DrivePath& folder, const DrivePath& path) {
    if (!path.IsAtOrBelow(folder)) {
        return false;
    }
    // The levels in the path's own spelling: host names keep their case.
    const QString& text = path.Text();
    // Levels are checked from the first one below `folder`, which is itself not checked; a root's
    // text already ends in a backslash. Example: folder "C:\a", path "C:\a\b\c" checks "C:\a\b"
    // and then "C:\a\b\c".
    for (qsizetype cut = folder.Text().size() + (folder.IsRoot() ? 0 : 1); cut <= text.size();
         ++cut) {
        cut = text.indexOf(u'\\', cut);
        if (cut < 0) {
            cut = text.size();
        }
        const QString level = text.left(cut);
        try {
            const detail::HostPath hp = detail::Resolve(level);
            // A hidden, missing, unresolvable or non-folder level ends the walk with true: the
            // levels below it are not checked.
            if (hp.hidden) {
                return true;
            }
            struct stat st;
            if (::lstat(hp.host.constData(), &st) != 0) {
                return true;
            }
            if (S_ISLNK(st.st_mode)) {
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                return true;
            }
        } catch (const RuntimeError&) {
            return true;
        }
    }
    return true;
}

std::optional<QString> LinkedFile(const QString& path) {
    try {
        const detail::HostPath hp = detail::Resolve(path);
        struct stat st;
        // Only a link whose target is a regular file qualifies; lstat checks the item itself and
        // stat the end of its chain.
        if (hp.hidden || ::lstat(hp.host.constData(), &st) != 0 || !S_ISLNK(st.st_mode) ||
            ::stat(hp.host.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        char* real = ::realpath(hp.host.constData(), nullptr);
        if (real == nullptr) {
            return std::nullopt;
        }
        const QString host = QString::fromUtf8(real);
        std::free(real);
        return DriveMap::ToDrive(host);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

std::optional<ItemId> GetItemId(const QString& path, bool followLinks) {
    try {
        const detail::HostPath hp = detail::Resolve(path);
        if (hp.hidden) {
            return std::nullopt;
        }
        struct stat st;
        const int r =
            followLinks ? ::stat(hp.host.constData(), &st) : ::lstat(hp.host.constData(), &st);
        if (r != 0) {
            return std::nullopt;
        }
        return ItemId{quint64(st.st_dev), quint64(st.st_ino)};
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

}  // namespace platform
