#include "platform/TempFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <cerrno>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// One line per temporary name: the kind ('f' a file with its device and inode, 'p' a file
// about to be made under that name, 'n' a file made under it, 'l' a link with its text, 't' the
// info file of a trash entry, 'x' a name that turned out not to be ours), the numbers and the
// path in hex. The last line of a name tells what it became.
struct Journal {
    std::mutex mutex;
    int fd = -1;
    qint64 size = 0;
    int open = 0;  // names recorded and not yet settled
};

Journal& TheJournal() {
    static Journal j;
    return j;
}

// Emptied once every name in it is settled and it has grown past this.
constexpr qint64 kJournalLimit = qint64(1) << 20;

QByteArray Line(char kind, dev_t dev, ino_t ino, const QByteArray& path,
                const QByteArray& text = {}) {
    QByteArray line;
    line += kind;
    line += ' ' + QByteArray::number(quint64(dev)) + ' ' + QByteArray::number(quint64(ino)) + ' ' +
            path.toHex();
    if (kind == 'l') {
        line += ' ' + text.toHex();
    }
    line += '\n';
    return line;
}

// Appends a record; `begins` counts a name not settled yet. False when no journal is kept.
bool Note(const QByteArray& line, bool begins) {
    Journal& j = TheJournal();
    std::lock_guard lock(j.mutex);
    if (j.fd < 0) {
        return false;
    }
    // One write, so that the records of several threads never mix; a failed one costs only the
    // clean-up of that name after a kill.
    const ssize_t n = ::write(j.fd, line.constData(), size_t(line.size()));
    if (n > 0) {
        j.size += n;
    }
    if (begins) {
        ++j.open;
    }
    return true;
}

void Settle() {
    Journal& j = TheJournal();
    std::lock_guard lock(j.mutex);
    if (j.open > 0) {
        --j.open;
    }
    if (j.open == 0 && j.size > kJournalLimit && j.fd >= 0 && ::ftruncate(j.fd, 0) == 0) {
        j.size = 0;
    }
}

QByteArray RandomName(const char* suffix) {
    return ".tb-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + suffix;
}

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

std::optional<QByteArray> LinkText(const QByteArray& path) {
    QByteArray buf(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.constData(), buf.data(), size_t(buf.size()));
        if (n < 0) {
            return std::nullopt;
        }
        if (n < buf.size()) {
            buf.truncate(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

struct Record {
    char kind = 0;
    quint64 dev = 0;
    quint64 ino = 0;
    QByteArray text;
};

// Removes the item at `path` when it is still the one the record describes.
bool RemoveIfOurs(const QByteArray& path, const Record& r) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        return false;
    }
    bool ours = false;
    switch (r.kind) {
        case 'f':
            ours =
                S_ISREG(st.st_mode) && quint64(st.st_dev) == r.dev && quint64(st.st_ino) == r.ino;
            break;
        case 'p':
            // Killed between making it and recording it as made: nothing was written into it yet.
            ours = S_ISREG(st.st_mode) && st.st_size == 0;
            break;
        case 'n':
            // Made under this very name, exclusively, by this program; where the file system
            // numbers its files anew at each look-up (FAT in user space), its inode tells
            // nothing.
            ours = S_ISREG(st.st_mode);
            break;
        case 'l':
            ours = S_ISLNK(st.st_mode) && LinkText(path) == r.text;
            break;
        case 't': {
            // Only while the entry's item is not in the trash: ".../info/X.trashinfo" holds
            // the place of ".../files/X".
            const qsizetype cut = path.lastIndexOf("/info/");
            const QByteArray suffix = ".trashinfo";
            if (cut < 0 || !path.endsWith(suffix)) {
                break;
            }
            const QByteArray item = path.left(cut) + "/files/" +
                                    path.mid(cut + 6, path.size() - cut - 6 - suffix.size());
            struct stat it {};
            const bool itemThere = ::lstat(item.constData(), &it) == 0 || errno != ENOENT;
            const bool same = r.ino != 0
                                  ? quint64(st.st_dev) == r.dev && quint64(st.st_ino) == r.ino
                                  : st.st_size == 0;
            ours = !itemThere && S_ISREG(st.st_mode) && same;
            break;
        }
        default:
            break;
    }
    return ours && ::unlink(path.constData()) == 0;
}

int Sweep(int fd) {
    QByteArray all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, all.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        all.append(buf, n);
    }
    // The last record of a name tells what it became.
    QHash<QByteArray, Record> records;
    for (const QByteArray& line : all.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 4 || f[0].size() != 1) {
            continue;  // a record cut short by the kill
        }
        Record r;
        r.kind = f[0][0];
        bool ok = false;
        r.dev = f[1].toULongLong(&ok);
        bool okIno = false;
        r.ino = f[2].toULongLong(&okIno);
        const QByteArray path = QByteArray::fromHex(f[3]);
        if (!ok || !okIno || !path.startsWith('/')) {
            continue;
        }
        if (r.kind == 'l') {
            if (f.size() < 5) {
                continue;
            }
            r.text = QByteArray::fromHex(f[4]);
        }
        records.insert(path, r);
    }
    int removed = 0;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        removed += RemoveIfOurs(it.key(), it.value()) ? 1 : 0;
    }
    return removed;
}

// Closes the journal and forgets its names; the caller holds its lock.
void CloseJournal(Journal& j) {
    if (j.fd >= 0) {
        ::close(j.fd);
    }
    j.fd = -1;
    j.size = 0;
    j.open = 0;
}

}  // namespace

int StartTempJournal(const QString& hostFile) {
    Journal& j = TheJournal();
    std::lock_guard lock(j.mutex);
    CloseJournal(j);
    const QByteArray path = QFile::encodeName(hostFile);
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    const int removed = Sweep(fd);
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;  // what it names could be taken for new records' items
    }
    j.fd = fd;
    return removed;
}

void StopTempJournal() {
    Journal& j = TheJournal();
    std::lock_guard lock(j.mutex);
    CloseJournal(j);
}

namespace detail {

int RenameNew(int dirFd, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
        return e;
    }
    // No such rename here (or the name is refused): the file system's own look-up decides.
    struct stat st;
    if (::fstatat(dirFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0 ? 0 : errno;
}

PlacedFile::~PlacedFile() {
    Discard();
}

int PlacedFile::Open(mode_t mode) {
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
        return 0;
    }
    const int e = errno;
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL && e != ENOSYS) {
        return e;
    }
    // No unnamed files here (FAT, some FUSE): a named one, recorded before it exists.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = RandomName(".tmp");
        journaled_ = Note(Line('p', 0, 0, Join(folder_, temp_)), true);
        fd_ = ::openat(dir_, temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            struct stat st {};
            if (journaled_ && ::fstat(fd_, &st) == 0) {
                Note(Line('n', st.st_dev, st.st_ino, Join(folder_, temp_)), false);
            }
            return 0;
        }
        const int err = errno;
        if (journaled_) {
            Note(Line('x', 0, 0, Join(folder_, temp_)), false);  // another's, or nothing
        }
        temp_.clear();
        if (std::exchange(journaled_, false)) {
            Settle();
        }
        if (err != EEXIST) {
            return err;
        }
    }
    return EEXIST;
}

int PlacedFile::Link(const QByteArray& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, proc, dir_, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int e = errno;
    if (e == ENOENT && ::linkat(fd_, "", dir_, name.constData(), AT_EMPTY_PATH) == 0) {  // no /proc
        return 0;
    }
    return e;
}

int PlacedFile::Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int PlacedFile::Place(const QByteArray& name, bool replace, bool standing, bool* atRename) {
    *atRename = false;
    if (temp_.isEmpty()) {
        if (fd_ < 0) {
            return EBADF;
        }
        int e = standing && replace ? EEXIST : Link(name);
        if (e == 0) {
            if (const int c = Close()) {
                ::unlinkat(dir_, name.constData(), 0);  // new, and made by this copy
                return c;
            }
            return 0;
        }
        if (e == EEXIST && !replace) {
            Discard();
            return e;
        }
        // Something stands there (or the name is refused, which the rename tells as it always
        // did): the file takes a temporary name first, recorded.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            e = errno;
            Discard();
            return e;
        }
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray temp = RandomName(".tmp");
            journaled_ = Note(Line('f', dev_, ino_, Join(folder_, temp)), true);
            e = Link(temp);
            if (e == 0) {
                temp_ = temp;
                break;
            }
            if (std::exchange(journaled_, false)) {
                Settle();
            }
            if (e != EEXIST) {
                Discard();
                return e;
            }
        }
        if (temp_.isEmpty()) {
            Discard();
            return EEXIST;
        }
    }
    if (const int c = Close()) {
        Discard();
        return c;
    }
    *atRename = true;
    const int e =
        replace ? (::renameat(dir_, temp_.constData(), dir_, name.constData()) == 0 ? 0 : errno)
                : RenameNew(dir_, temp_, name);
    if (e != 0) {
        Discard();
        return e;
    }
    temp_.clear();
    if (std::exchange(journaled_, false)) {
        Settle();
    }
    return 0;
}

void PlacedFile::Discard() {
    Close();
    if (!temp_.isEmpty()) {
        ::unlinkat(dir_, temp_.constData(), 0);
        temp_.clear();
    }
    if (std::exchange(journaled_, false)) {
        Settle();
    }
}

int PlaceLink(int dirFd, const QByteArray& folder, const QByteArray& text, const QByteArray& name,
              bool replace, bool* atRename) {
    *atRename = false;
    if (::symlinkat(text.constData(), dirFd, name.constData()) == 0) {
        return 0;
    }
    int e = errno;
    if (e == EEXIST && !replace) {
        return e;
    }
    // Through a temporary name, so that a name the file system refuses is told as the old way
    // told it: by the rename.
    QByteArray temp;
    bool journaled = false;
    for (int attempt = 0; attempt < 16 && temp.isEmpty(); ++attempt) {
        const QByteArray candidate = RandomName(".lnk");
        journaled = Note(Line('l', 0, 0, Join(folder, candidate), text), true);
        if (::symlinkat(text.constData(), dirFd, candidate.constData()) == 0) {
            temp = candidate;
            break;
        }
        e = errno;
        if (std::exchange(journaled, false)) {
            Settle();
        }
        if (e != EEXIST) {
            return e;
        }
    }
    if (temp.isEmpty()) {
        return EEXIST;
    }
    *atRename = true;
    e = replace ? (::renameat(dirFd, temp.constData(), dirFd, name.constData()) == 0 ? 0 : errno)
                : RenameNew(dirFd, temp, name);
    if (e != 0) {
        ::unlinkat(dirFd, temp.constData(), 0);
    }
    if (journaled) {
        Settle();
    }
    return e;
}

JournaledTrashInfo::JournaledTrashInfo(const QByteArray& infoPath) : path_(infoPath) {
    journaled_ = Note(Line('t', 0, 0, path_), true);
}

JournaledTrashInfo::~JournaledTrashInfo() {
    if (journaled_) {
        Settle();
    }
}

void JournaledTrashInfo::NotMade() const {
    if (journaled_) {
        Note(Line('x', 0, 0, path_), false);
    }
}

void JournaledTrashInfo::Made(int fd) const {
    struct stat st {};
    if (journaled_ && ::fstat(fd, &st) == 0) {
        Note(Line('t', st.st_dev, st.st_ino, path_), false);
    }
}

}  // namespace detail

}  // namespace platform
