#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/Mounts.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "platform/ShellInternal.h"
#include "platform/TempFiles.h"

// The freedesktop trash: an item moved into the trash of its mount with its .trashinfo.
namespace platform {

namespace {

using shell::Enc;
using shell::JoinHost;

bool MakePath(const QByteArray& path, mode_t mode) {
    struct stat st;
    if (stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        return false;
    }
    const qsizetype cut = path.lastIndexOf('/');
    if (cut > 0 && !MakePath(path.left(cut), mode)) {
        return false;
    }
    return mkdir(path.constData(), mode) == 0 || errno == EEXIST;
}

// The mount of a folder, following links.
std::optional<MountOf> MountOfFolder(const QByteArray& path) {
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const std::optional<MountOf> m = MountAt(fd, "");
    close(fd);
    return m;
}

// The mount of a path, or of its nearest existing folder above when it does not exist yet.
std::optional<MountOf> MountOfPath(QByteArray path) {
    struct stat st;
    while (stat(path.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return std::nullopt;
        }
        const qsizetype cut = path.lastIndexOf('/');
        if (cut < 0) {
            return std::nullopt;
        }
        path = cut == 0 ? QByteArray("/") : path.left(cut);
    }
    return MountOfFolder(path);
}

// The top folder of the mount that holds `folder`: a rename never crosses a mount, not even
// into another mount of the same file system.
QByteArray TopDir(const QByteArray& folder, const MountOf& mount) {
    char* real = realpath(folder.constData(), nullptr);
    if (!real) {
        return {};
    }
    QByteArray cur(real);
    std::free(real);
    while (cur != "/") {
        const qsizetype cut = cur.lastIndexOf('/');
        const QByteArray up = cut <= 0 ? QByteArray("/") : cur.left(cut);
        const std::optional<MountOf> m = MountOfFolder(up);
        if (!m || !m->SameAs(mount)) {
            break;
        }
        cur = up;
    }
    return cur;
}

QByteArray HomeDataDir() {
    QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/')) {
        return xdg;
    }
    return qgetenv("HOME") + "/.local/share";
}

// "a.txt" -> "a.2.txt", ".profile" -> ".profile.2"
QByteArray NumberedName(const QByteArray& name, int n) {
    if (n == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) {
        return name + '.' + QByteArray::number(n);
    }
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool MoveToTrash(const QString& hostPath) {
    if (const int injected = TakeFault("trash")) {
        errno = injected;
        return false;
    }
    const QByteArray item = Enc(QDir::cleanPath(hostPath));
    const qsizetype cut = item.lastIndexOf('/');
    if (!item.startsWith('/') || cut == item.size() - 1) {
        errno = EINVAL;
        return false;
    }
    const QByteArray parent = cut == 0 ? QByteArray("/") : item.left(cut);
    const QByteArray name = item.mid(cut + 1);
    struct stat st;
    if (lstat(item.constData(), &st) != 0) {
        return false;
    }
    const std::optional<MountOf> mount = MountOfFolder(parent);
    if (!mount) {
        return false;
    }

    // The home trash serves the mount of the data folder; every other mount (another file
    // system, or another mount of the same) has its own trash at its top folder.
    QByteArray trash;
    const QByteArray dataHome = HomeDataDir();
    const std::optional<MountOf> home = MountOfPath(dataHome + "/Trash");
    if (home && home->SameAs(*mount)) {
        trash = dataHome + "/Trash";
        if (!MakePath(trash, 0700)) {
            return false;
        }
    } else {
        const QByteArray top = TopDir(parent, *mount);
        if (top.isEmpty()) {
            return false;
        }
        trash = JoinHost(top, ".Trash-" + QByteArray::number(getuid()));
        struct stat tst;
        if (lstat(trash.constData(), &tst) != 0) {
            if (errno != ENOENT || (mkdir(trash.constData(), 0700) != 0 && errno != EEXIST) ||
                lstat(trash.constData(), &tst) != 0) {
                return false;
            }
        }
        // Another user's folder, or a link planted there, is not our trash.
        if (!S_ISDIR(tst.st_mode) || tst.st_uid != getuid()) {
            errno = EACCES;
            return false;
        }
    }
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!MakePath(files, 0700) || !MakePath(info, 0700)) {
        return false;
    }

    const QByteArray body =
        "[Trash Info]\nPath=" + item.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        "\n";
    for (int n = 1; n < 100000; ++n) {
        const QByteArray trashName = NumberedName(name, n);
        const QByteArray infoPath = info + '/' + trashName + ".trashinfo";
        // The info file, made exclusively, reserves the name; a kill before the item follows it
        // must not leave it for good.
        const detail::JournaledTrashInfo journaled(infoPath);
        const int fd = open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int e = errno;
            journaled.NotMade();
            errno = e;
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        journaled.Made(fd);
        const QByteArray target = files + '/' + trashName;
        struct stat tst;
        if (lstat(target.constData(), &tst) == 0) {
            close(fd);
            unlink(infoPath.constData());
            continue;
        }
        if (!WriteAll(fd, body) || close(fd) != 0) {
            const int e = errno;
            unlink(infoPath.constData());
            errno = e;
            return false;
        }
        if (rename(item.constData(), target.constData()) != 0) {
            const int e = errno;
            unlink(infoPath.constData());
            errno = e;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

}  // namespace platform
