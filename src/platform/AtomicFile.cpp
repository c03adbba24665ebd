#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "RuntimeError.h"

namespace platform {
namespace {

std::atomic<unsigned> tempCounter{0};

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
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

int WriteFileAtomically(const QString& hostPath, const QByteArray& bytes, const char* faultCall,
                        FileStamp* stamp) {
    QByteArray target = QFile::encodeName(hostPath);
    if (target.isEmpty()) {
        return ENOENT;
    }
    struct stat old {};
    bool exists = ::lstat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return errno;
    }
    if (exists && S_ISLNK(old.st_mode)) {
        // Replace the file the link names, not the link.
        char resolved[PATH_MAX];
        if (::realpath(target.constData(), resolved) == nullptr) {
            return errno;
        }
        target = resolved;
        exists = ::stat(target.constData(), &old) == 0;
        if (!exists && errno != ENOENT) {
            return errno;
        }
    }
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        }
        // A read-only file stays as it is, as the platform's writes refuse it.
        if (::access(target.constData(), W_OK) != 0) {
            return errno;
        }
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target.left(slash);
    const QByteArray name = target.mid(slash + 1);

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + name + ".tmp" + QByteArray::number(::getpid()) + "-" +
               QByteArray::number(tempCounter.fetch_add(1));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (fd < 0) {
        return EEXIST;
    }

    auto fail = [&](int err) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.constData());
        return err;
    };

    if (exists) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            return fail(errno);
        }
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Keeps the owner when root rewrites a user's file; others cannot, and that is fine.
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
    }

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
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return fail(errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        return fail(errno);
    }
    SyncFolder(folder);

    if (stamp != nullptr) {
        stamp->dev = now.st_dev;
        stamp->ino = now.st_ino;
        stamp->size = now.st_size;
        stamp->mtimeNs = qint64(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    }
    return 0;
}

}  // namespace platform
