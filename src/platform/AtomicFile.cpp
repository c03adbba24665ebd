/*
 * Replaces a whole file safely by writing a uniquely named temporary beside it, fsyncing it,
 * renaming it over the target and then syncing the folder. FollowLink resolves a link first, so
 * the file the link names is replaced and the link itself stays. PlaceOf splits the resolved path
 * into folder and name, and TempPrefix builds the ".<name>.tmp" start of every temporary.
 * CreateTemporary appends "<pid>-<n>" to that start, and RemoveStaleTemporaries reads the same
 * pattern back through PidOfTemporary, so the two must agree. When a fault name is given,
 * TakeFault is consulted at creation, half-way through the data, after the sync and before the
 * rename.
 */
#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "RuntimeError.h"
#include "TempFiles.h"

namespace platform {
namespace {

// Shared by every thread of the process; fetch_add hands each temporary a distinct number, so two
// writers in one process never pick the same name.
std::atomic<unsigned> tempCounter{0};

// Loops because write may take fewer bytes than asked. EINTR retries; any other error is answered
// as its errno, and 0 once every byte is written. A size of 0 writes nothing and answers 0.
int WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// Makes the rename itself durable; a failure here cannot undo the new file, so it is ignored.
void SyncFolder(const QByteArray& folder) {
    // O_DIRECTORY makes the open fail on anything that is not a folder; a failed open simply skips
    // the sync.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Where the writer of `hostPath` puts its temporary files: the folder and the file's name,
// after following a link to the file it names.
struct Place {
    QByteArray target;
    QByteArray folder;
    QByteArray name;
};

// Example: "/home/u/a.ini" gives folder "/home/u" and name "a.ini"; "/a.ini" gives folder "/";
// "a.ini" has no slash (-1), so the folder is "." and mid(0) keeps the whole name.
Place PlaceOf(QByteArray target) {
    const qsizetype slash = target.lastIndexOf('/');
    Place p;
    p.folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    p.name = target.mid(slash + 1);
    p.target = std::move(target);
    return p;
}

// For the name "a.ini" this gives ".a.ini.tmp".
QByteArray TempPrefix(const Place& p) {
    return "." + p.name + ".tmp";
}

// Makes a new temporary file; answers its descriptor, or -1 with errno set.
int CreateTemporary(const Place& p, QByteArray& temp, const char* faultCall) {
    if (faultCall != nullptr) {
        if (const int err = TakeFault("ini-create")) {
            errno = err;
            return -1;
        }
    }
    // O_EXCL makes the open fail when the name is taken. Only EEXIST moves on to the next counter
    // value; a descriptor or any other error is answered at once. After 100 taken names the answer
    // is -1 with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = p.folder + "/" + TempPrefix(p) + QByteArray::number(::getpid()) + "-" +
               QByteArray::number(tempCounter.fetch_add(1));
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The process id in a name of the pattern "<prefix><pid>-<n>", or 0 when the name is not one.
pid_t PidOfTemporary(const QByteArray& name, const QByteArray& prefix) {
    // Example: with prefix ".a.ini.tmp", the name ".a.ini.tmp4711-3" leaves rest "4711-3" and dash
    // 4, so the pid is 4711. ".a.ini.tmp-3" (dash 0) and ".a.ini.tmp4711-" (dash last) answer 0.
    if (!name.startsWith(prefix)) {
        return 0;
    }
    const QByteArray rest = name.mid(prefix.size());
    const qsizetype dash = rest.indexOf('-');
    if (dash <= 0 || dash == rest.size() - 1) {
        return 0;
    }
    auto digits = [](const QByteArray& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const QByteArray pid = rest.left(dash);
    // At most nine digits keeps the number below one billion, so the cast to pid_t cannot
    // overflow.
    if (!digits(pid) || !digits(rest.mid(dash + 1)) || pid.size() > 9) {
        return 0;
    }
    return pid_t(pid.toLong());
}

bool Running(pid_t pid) {
    // The calling process's own id answers false. Signal 0 only checks whether the process exists;
    // EPERM means it exists but belongs to another user.
    return pid == ::getpid() ? false : ::kill(pid, 0) == 0 || errno == EPERM;
}

// Resolves a link at `target` to the file it names.
int FollowLink(QByteArray& target, struct stat& st, bool& exists) {
    // lstat sees the link itself rather than its file. ENOENT is no error: the write then makes a
    // new file.
    exists = ::lstat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return errno;
    }
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // realpath resolves the whole chain of links to an absolute path, and the temporary then
        // goes beside that real file.
        if (::realpath(target.constData(), resolved) == nullptr) {
            return errno;
        }
        target = resolved;
        exists = ::stat(target.constData(), &st) == 0;
        if (!exists && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

// The file a write of `hostPath` replaces, after following a link: `exists` with its status
// when there is one. 0 or an errno (it is no file, or it is read-only).
int TargetOf(const QString& hostPath, QByteArray& target, struct stat& old, bool& exists) {
    // An empty encoded path answers ENOENT before any system call.
    target = QFile::encodeName(hostPath);
    if (target.isEmpty()) {
        return ENOENT;
    }
    if (const int err = FollowLink(target, old, exists)) {
        return err;
    }
    if (exists) {
        // A folder answers EISDIR; any other non-regular file, such as a device or a pipe, answers
        // EINVAL.
        if (!S_ISREG(old.st_mode)) {
            return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        }
        // A read-only file stays as it is, as the platform's writes refuse it.
        if (::access(target.constData(), W_OK) != 0) {
            return errno;
        }
    }
    return 0;
}

// The new file takes the permission bits and the owner of the one it replaces.
int KeepModeAndOwner(int fd, const struct stat& old) {
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        return errno;
    }
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Keeps the owner when root rewrites a user's file; others cannot, and that is fine.
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return 0;
}

}  // namespace

// Follows a link the same way the writer does, so the probe tests the folder a real write would
// use. The non-null fault name lets "ini-create" apply.
int ProbeFolderForTemporary(const QString& hostPath) {
    QByteArray target = QFile::encodeName(hostPath);
    if (target.isEmpty()) {
        return ENOENT;
    }
    struct stat st {};
    bool exists = false;
    if (const int err = FollowLink(target, st, exists)) {
        return err;
    }
    QByteArray temp;
    const int fd = CreateTemporary(PlaceOf(target), temp, "probe");
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    ::unlink(temp.constData());
    return 0;
}

int RemoveStaleTemporaries(const QString& hostPath) {
    QByteArray target = QFile::encodeName(hostPath);
    struct stat st {};
    bool exists = false;
    // Cleanup is best effort: an empty path or a link that cannot be resolved answers 0 removed.
    if (target.isEmpty() || FollowLink(target, st, exists) != 0) {
        return 0;
    }
    const Place place = PlaceOf(target);
    const QByteArray prefix = TempPrefix(place);
    DIR* dir = ::opendir(place.folder.constData());
    if (dir == nullptr) {
        return 0;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const pid_t pid = PidOfTemporary(name, prefix);
        if (pid <= 0) {
            continue;
        }
        struct stat t {};
        if (::fstatat(::dirfd(dir), e->d_name, &t, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(t.st_mode)) {
            continue;  // only the writer's own files, never a link or a folder of that name
        }
        // Compares wall-clock seconds. A file more than 3600 s older than now goes even when its
        // process still runs.
        const bool old = now.tv_sec - t.st_mtim.tv_sec > 3600;
        // Counts only the files that unlinkat actually removed.
        if ((old || !Running(pid)) && ::unlinkat(::dirfd(dir), e->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

int WriteFileAtomically(const QString& hostPath, const QByteArray& bytes, const char* faultCall,
                        FileStamp* stamp) {
    QByteArray target;
    struct stat old {};
    bool exists = false;
    if (const int err = TargetOf(hostPath, target, old, exists)) {
        return err;
    }

    const Place place = PlaceOf(target);
    const QByteArray& folder = place.folder;
    QByteArray temp;
    int fd = CreateTemporary(place, temp, faultCall);
    if (fd < 0) {
        return errno;
    }

    // Every failure after creation passes through here, so no temporary remains. fd is set to -1
    // right after the close below, so it is never closed twice.
    auto fail = [&](int err) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.constData());
        return err;
    };

    // Mode and owner are set on the temporary before any data, so the renamed file has them from
    // its first moment under the target's name.
    if (exists) {
        if (const int err = KeepModeAndOwner(fd, old)) {
            return fail(err);
        }
    }

    // The data goes in two halves, so the fault at faultCall strikes with half the bytes written.
    // Example: 7 bytes are written as 3, then 4.
    const qsizetype half = bytes.size() / 2;
    if (const int err = WriteAll(fd, bytes.constData(), half)) {
        return fail(err);
    }
    if (faultCall != nullptr) {
        if (const int err = TakeFault(faultCall)) {
            return fail(err);
        }
    }
    if (const int err = WriteAll(fd, bytes.constData() + half, bytes.size() - half)) {
        return fail(err);
    }
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    if (faultCall != nullptr) {
        if (const int err = TakeFault("ini-sync")) {
            return fail(err);
        }
    }
    // The stamp is taken from the temporary's descriptor. The rename keeps the inode, so it
    // describes the target afterwards.
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return fail(errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (faultCall != nullptr) {
        if (const int err = TakeFault("ini-rename")) {
            return fail(err);
        }
    }
    // Within one folder, rename swaps the target in one step: readers see the old file or the new
    // one, never a mix.
    if (::rename(temp.constData(), target.constData()) != 0) {
        return fail(errno);
    }
    SyncFolder(folder);

    if (stamp != nullptr) {
        stamp->dev = now.st_dev;
        stamp->ino = now.st_ino;
        stamp->size = now.st_size;
        // Example: 5 s and 250 ns give 5000000250.
        stamp->mtimeNs = qint64(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    }
    return 0;
}

int WriteUserFileAtomically(const QString& hostPath, const QByteArray& bytes) {
    QByteArray target;
    struct stat old {};
    bool exists = false;
    if (const int err = TargetOf(hostPath, target, old, exists)) {
        return err;
    }
    const Place place = PlaceOf(target);
    // An O_PATH descriptor of the folder; CloseDir closes it on every return below.
    const int dir = ::open(place.folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return errno;
    }
    struct CloseDir {
        int fd;
        ~CloseDir() { ::close(fd); }
    } closeDir{dir};
    // Writes go to file.fd(). The file only takes place.name through file.Place, after the fsync.
    detail::PlacedFile file(dir, place.folder);
    if (const int err = file.Open(0666)) {
        return err;
    }
    if (exists) {
        if (const int err = KeepModeAndOwner(file.fd(), old)) {
            return err;
        }
    }
    if (const int err = WriteAll(file.fd(), bytes.constData(), bytes.size())) {
        return err;
    }
    if (::fsync(file.fd()) != 0) {
        return errno;
    }
    bool atRename = false;
    if (const int err = file.Place(place.name, true, exists, &atRename)) {
        return err;
    }
    SyncFolder(place.folder);
    return 0;
}

}  // namespace platform
