/*
 * Removes folder trees on one process-wide Remover thread, which the first Add starts and which
 * takes the queued removals one at a time. RemoveInBackground checks the top folder and queues a
 * Removal that holds an open descriptor of its parent. The thread walks the tree depth first
 * through descriptors relative to that parent, so it never follows links and never leaves the
 * parent's mount. queue_ and current_, under mutex_, answer BeingRemovedInBackground and
 * WaitForBackgroundRemovals. Stop sets stop_, which the walk checks before each item, joins the
 * thread and closes the parent descriptors still queued.
 */
#include "platform/Removals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Drives.h"
#include "platform/FileSystemKinds.h"
#include "platform/Mounts.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

// Once queued, the Remover owns parentFd: Run closes it after the removal, or Stop closes it if
// the removal never started.
struct Removal {
    int parentFd = -1;  // the folder that holds the tree, opened when it was queued
    QByteArray name;
    QByteArray host;  // the tree's host path, to answer BeingRemovedInBackground
    // Empty when the caller gave no OwnFolder; only the top folder is checked against it, never
    // the folders inside it.
    std::optional<OwnFolder> own;
};

// False also when the kind cannot be told, so such a folder is then recognised by its name alone.
bool KeepsInodeNumbers(int fd) {
    FileSystemKind kind;
    return FileSystemKindOf(fd, &kind) && kind.keepsInodes;
}

// The folder `st`, in the folder `parent`, is the one recorded.
bool IsOwn(const struct stat& st, const struct stat& parent, const OwnFolder& own) {
    if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    if (!own.inodeKept) {
        return true;  // its exact name, recorded before it existed, tells it
    }
    // The device must match only while the parent is still on the recorded device. Example:
    // recorded device 2049, inode 77; if the parent is now on 2050 (a stick plugged in again),
    // inode 77 alone is enough.
    return quint64(st.st_ino) == own.inode &&
           (quint64(parent.st_dev) != own.device || quint64(st.st_dev) == own.device);
}

class Remover {
  public:
    ~Remover() { Stop(); }
    Remover() = default;
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;

    // Starting the thread resets stop_, so an earlier Stop does not end the new thread at once.
    void Add(Removal r) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            stop_ = false;
            thread_ = std::thread([this] { Run(); });
        }
        queue_.push_back(std::move(r));
        changed_.notify_all();
    }

    // Compares the exact host bytes that HostBytesOf made from cleaned paths.
    bool Holds(const QByteArray& host) {
        std::lock_guard lock(mutex_);
        if (current_ == host) {
            return true;
        }
        for (const Removal& r : queue_) {
            if (r.host == host) {
                return true;
            }
        }
        return false;
    }

    // Run notifies after each removal, so a waiter wakes as soon as the queue empties.
    bool WaitIdle(int ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return queue_.empty() && current_.isEmpty(); });
    }

    // The thread is swapped out under the lock but joined without it, because Run must take mutex_
    // again after its current removal. That removal ends at its next item, since RemoveFolder
    // checks stop_.
    void Stop() {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
            thread.swap(thread_);
        }
        if (thread.joinable()) {
            thread.join();
        }
        std::lock_guard lock(mutex_);
        for (const Removal& r : queue_) {
            ::close(r.parentFd);
        }
        queue_.clear();
    }

    // hookSet_ lets Hook skip the lock on every item when no hook is set.
    void SetHook(std::function<void(const QByteArray&)> hook) {
        std::lock_guard lock(hookMutex_);
        hookSet_ = static_cast<bool>(hook);
        hook_ = std::move(hook);
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // stop_ wins over a non-empty queue: queued removals stay for Stop to close.
            changed_.wait(lock, [this] { return !queue_.empty() || stop_; });
            if (stop_) {
                return;
            }
            Removal r = std::move(queue_.front());
            queue_.pop_front();
            current_ = r.host;
            // Unlocked during the walk, so Add, Holds and WaitIdle do not wait for a whole tree.
            lock.unlock();
            // The thread's entry: whatever ends a removal leaves the rest where it is, for the
            // next start or the entry's next backup, and is told where faults are told.
            try {
                RemoveTree(r.parentFd, r.name, r.own ? &*r.own : nullptr);
            } catch (...) {
                std::fprintf(stderr, "tb104: the removal of %s stopped; the rest stays\n",
                             r.host.constData());
            }
            ::close(r.parentFd);
            // current_ is cleared under the lock before notifying, so WaitIdle sees the queue and
            // current_ empty together.
            lock.lock();
            current_.clear();
            changed_.notify_all();
        }
    }

    // The hook is copied and then called without hookMutex_, so a hook that calls SetHook does not
    // deadlock.
    void Hook(const QByteArray& name) {
        if (hookSet_.load(std::memory_order_relaxed)) {
            std::function<void(const QByteArray&)> hook;
            {
                std::lock_guard lock(hookMutex_);
                hook = hook_;
            }
            if (hook) {
                hook(name);
            }
        }
    }

    // The top folder: on the mount of the folder that holds it, no link, and with `own` the
    // very folder it tells.
    void RemoveTree(int parentFd, const QByteArray& name, const OwnFolder* own) {
        // When the parent's mount cannot be told, nothing is removed.
        const std::optional<MountOf> start = MountAt(parentFd, "");
        if (start) {
            RemoveFolder(parentFd, name, *start, own);
        }
    }

    // False when something stays (the program ends, or an item will not go).
    bool RemoveFolder(int parentFd, const QByteArray& name, const MountOf& start,
                      const OwnFolder* own = nullptr) {
        // O_NOFOLLOW makes a link at `name` fail (not ENOENT), so it stays. A missing folder
        // counts as removed.
        const int fd = ::openat(parentFd, name.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return errno == ENOENT;
        }
        const std::optional<MountOf> mount = MountAt(fd, "");
        struct stat st {};
        struct stat parent {};
        // Checked for every folder: a folder on another mount stays with all it holds, and the
        // false answer keeps each folder above it too.
        if (!mount || !mount->SameAs(start) ||
            (own != nullptr && (::fstat(fd, &st) != 0 || ::fstat(parentFd, &parent) != 0 ||
                                !IsOwn(st, parent, *own)))) {
            ::close(fd);
            return false;
        }
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            ::close(fd);
            return false;
        }
        struct Item {
            QByteArray name;
            unsigned char type;
        };
        std::vector<Item> items;
        // readdir answers null both at the end and on an error; only errno tells them apart.
        errno = 0;
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
                continue;
            }
            items.push_back({QByteArray(n), e->d_type});
        }
        // An item that will not go keeps its folder; the others still go.
        bool ok = errno == 0;
        const int dfd = ::dirfd(d);
        for (const Item& item : items) {
            // Stopping returns false, so this folder and every folder above it stay.
            if (stop_.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            Hook(item.name);
            unsigned char type = item.type;
            // Some file systems leave d_type unknown. Links are not followed, and anything that is
            // not a folder, links included, is unlinked like a file.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(dfd, item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    // An item already gone counts as removed.
                    ok = ok && errno == ENOENT;
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_DIR) {
                // The recursive call comes first, so it still runs after an earlier item failed.
                ok = RemoveFolder(dfd, item.name, start) && ok;
            } else if (::unlinkat(dfd, item.name.constData(), 0) != 0) {
                ok = ok && errno == ENOENT;
            }
        }
        ::closedir(d);
        // A folder is removed only after all its items went, through its parent's descriptor and
        // its name.
        return ok && ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Removal> queue_;
    QByteArray current_;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    std::mutex hookMutex_;
    std::atomic<bool> hookSet_{false};
    std::function<void(const QByteArray&)> hook_;
};

// Made on first use. Its destructor at program end calls Stop.
Remover& TheRemover() {
    static Remover remover;
    return remover;
}

// A RuntimeError from the drive mapping becomes nothing, which the callers answer as "not ready".
std::optional<QByteArray> HostBytesOf(const QString& drivePath) {
    try {
        return QFile::encodeName(QDir::cleanPath(DriveMap::ToHost(drivePath)));
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

// The folder that holds the item at a drive path, opened, and the item's name; nothing when the
// drive is not ready or the path is a drive's root.
std::optional<std::pair<int, QByteArray>> OpenParentOf(const QByteArray& host) {
    // Example: "/a/b/c" gives cut 2 and then "/a/b" and "c". An item right under "/" (cut 0), or a
    // path with no slash (cut -1), gives nothing.
    const qsizetype cut = host.lastIndexOf('/');
    if (cut <= 0 || cut == host.size() - 1) {
        return std::nullopt;
    }
    // The parent is opened through any links on its path; only the last name is guarded against
    // links.
    const int parentFd = ::open(host.left(cut).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return std::nullopt;
    }
    return std::make_pair(parentFd, host.mid(cut + 1));
}

}  // namespace

std::optional<OwnFolder> OwnFolderAt(const QString& drivePath) {
    const std::optional<QByteArray> host = HostBytesOf(drivePath);
    if (!host) {
        return std::nullopt;
    }
    // O_NOFOLLOW: a link at the path gives nothing.
    const int fd = ::open(host->constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::optional<OwnFolder> own;
    if (::fstat(fd, &st) == 0) {
        // When fstat fails, own stays empty and nothing is answered.
        own = OwnFolder{quint64(st.st_dev), quint64(st.st_ino), KeepsInodeNumbers(fd)};
    }
    ::close(fd);
    return own;
}

bool RemoveInBackground(const QString& drivePath, const OwnFolder* own) {
    const std::optional<QByteArray> host = HostBytesOf(drivePath);
    if (!host) {
        return false;
    }
    const std::optional<std::pair<int, QByteArray>> opened = OpenParentOf(*host);
    if (!opened) {
        return false;
    }
    Removal r{opened->first, opened->second, *host, {}};
    if (own != nullptr) {
        r.own = *own;
    }
    struct stat st {};
    struct stat parent {};
    // Checked now so that a refusal answers false at once. RemoveFolder checks again, since the
    // path may change before the thread reaches it.
    if (::fstatat(r.parentFd, r.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) ||
        (own != nullptr && (::fstat(r.parentFd, &parent) != 0 || !IsOwn(st, parent, *own)))) {
        ::close(r.parentFd);
        return false;
    }
    // From here the Remover owns parentFd; each earlier refusal closes it itself.
    TheRemover().Add(std::move(r));
    return true;
}

bool BeingRemovedInBackground(const QString& drivePath) {
    const std::optional<QByteArray> host = HostBytesOf(drivePath);
    // False when the drive path cannot be mapped.
    return host && TheRemover().Holds(*host);
}

// Answers true at once when nothing is queued or running.
bool WaitForBackgroundRemovals(int ms) {
    return TheRemover().WaitIdle(ms);
}

// Stops the Remover that TheRemover() made, making it first if none was made yet.
void StopBackgroundRemovals() {
    TheRemover().Stop();
}

// An empty function clears the hook, and Hook then skips its lock.
void SetBackgroundRemovalHook(std::function<void(const QByteArray& name)> hook) {
    TheRemover().SetHook(std::move(hook));
}

}  // namespace platform
