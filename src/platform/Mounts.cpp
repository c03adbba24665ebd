/*
 * Reads the process's mount table and tells which mount an item lies on. MountAt asks statx for
 * the item's mount id and device without following a link. MountPointsWithin reads
 * /proc/self/mountinfo whole, decodes the mount-point field of each line and keeps those at or
 * below a real path.
 */
#include "platform/Mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QList>
#include <cerrno>

namespace platform {

namespace {

std::optional<QByteArray> ReadMountTable() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried, not taken as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // errno is saved across close so the caller sees the read's error.
            const int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

}  // namespace

QByteArray DecodeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // Only a backslash with three more bytes can start an escape; a first digit of 0–3 keeps
        // the value at most 255. For example "a\040b" becomes "a b".
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field.at(i + 1);
            const char b = field.at(i + 2);
            const char d = field.at(i + 3);
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

std::optional<MountOf> MountAt(int dirFd, const char* name) {
    struct statx sx;
    // With an empty name, AT_EMPTY_PATH makes statx examine dirFd itself.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MNT_ID, &sx) != 0) {
        return std::nullopt;
    }
    MountOf m;
    // When the kernel does not fill the mount id, 0 makes SameAs compare devices.
    m.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return m;
}

std::optional<std::vector<QByteArray>> MountPointsWithin(const QByteArray& realPath) {
    const std::optional<QByteArray> table = ReadMountTable();
    if (!table) {
        return std::nullopt;
    }
    // The trailing slash keeps "/mnt/ab" from counting as below "/mnt/a".
    const QByteArray below = realPath.endsWith('/') ? realPath : realPath + '/';
    std::vector<QByteArray> found;
    for (const QByteArray& line : table->split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> f = line.split(' ');
        // Short lines, such as the empty one after the final newline, are skipped.
        if (f.size() < 5) {
            continue;
        }
        const QByteArray point = DecodeMountField(f.at(4));
        if (point == realPath || point.startsWith(below)) {
            found.push_back(point);
        }
    }
    return found;
}

}  // namespace platform
