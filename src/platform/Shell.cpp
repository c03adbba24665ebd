#include "platform/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/Mounts.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace {

ShellUi& UiStore() {
    static ShellUi ui;
    return ui;
}

std::mutex hookMutex;
std::atomic<bool> hookSet{false};  // spares the lock on every item when no test slows us
std::function<void(const QString&)>& StepHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
std::atomic<bool> copyHookSet{false};
std::function<void(const QByteArray&)>& CopyHook() {
    static std::function<void(const QByteArray&)> hook;
    return hook;
}

QByteArray Enc(const QString& s) {
    return QFile::encodeName(s);
}
QString Dec(const QByteArray& s) {
    return QFile::decodeName(s);
}

QString ReasonText(int number) {
    switch (number) {
        case errBadFileNameOrNumber:
        case errBadFileName:
            return QStringLiteral("名稱不正確");
        case errFileNotFound:
            return QStringLiteral("找不到檔案");
        case errBadFileMode:
            return QStringLiteral("無法以此種方式開啟檔案");
        case errDeviceIO:
            return QStringLiteral("週邊設備 I/O 錯誤");
        case errFileAlreadyExists:
            return QStringLiteral("檔案已存在");
        case errDiskFull:
            return QStringLiteral("磁碟儲存空間已滿");
        case errPermissionDenied:
            return QStringLiteral("沒有使用權限或磁碟有防寫保護");
        case errDiskNotReady:
            return QStringLiteral("磁碟尚未就緒");
        case errPathFileAccess:
            return QStringLiteral("路徑/檔案存取錯誤");
        case errPathNotFound:
            return QStringLiteral("找不到指定的路徑");
        default:
            return QStringLiteral("無法辨識的錯誤");
    }
}

const QString kFileOverFolder = QStringLiteral("目標位置已有同名的資料夾");
const QString kFolderOverFile = QStringLiteral("目標位置已有同名的檔案");
const QString kCdromWrite = QStringLiteral("光碟無法寫入");
const QString kWholeDrive = QStringLiteral("不能處理整個磁碟機");
const QString kInsideSource = QStringLiteral("目標資料夾位於來源資料夾之內");
const QString kSameItem = QStringLiteral("來源與目標是同一個項目");
const QString kTargetNotFolder = QStringLiteral("目標不是資料夾");
const QString kSpecialFile = QStringLiteral("無法處理這種檔案");
const QString kMountPoint = QStringLiteral("%1 是另一個檔案系統的掛載點");

// A drive path without trailing backslashes, the root keeping its own.
QString TrimDrivePath(QString path) {
    while (path.size() > 3 && path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path;
}

QString JoinDrive(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

QByteArray JoinHost(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

struct DirEntry {
    QByteArray name;
    unsigned char type;
};

// Reads a folder's names (without "." and "..") through a descriptor that refuses links.
bool ReadFolder(int fd, std::vector<DirEntry>& out) {
    DIR* d = fdopendir(fd);
    if (!d) {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    errno = 0;
    while (dirent* ent = readdir(d)) {
        const char* n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        out.push_back({QByteArray(n), ent->d_type});
    }
    const int e = errno;
    closedir(d);
    errno = e;
    return e == 0;
}

unsigned char TypeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return DT_DIR;
    }
    if (S_ISREG(mode)) {
        return DT_REG;
    }
    if (S_ISLNK(mode)) {
        return DT_LNK;
    }
    return DT_UNKNOWN;
}

// The real path of a folder that may not exist yet: its nearest existing folder resolved,
// the rest as written.
QString CanonicalOf(const QString& hostPath) {
    QString existing = QDir::cleanPath(hostPath);
    QString rest;
    while (!QFileInfo::exists(existing) && existing.size() > 1) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(cut));
        existing = cut <= 0 ? QStringLiteral("/") : existing.left(cut);
    }
    const QString canon = QFileInfo(existing).canonicalFilePath();
    return canon == QLatin1String("/") && !rest.isEmpty() ? rest : canon + rest;
}

// What the mount table shows at the item `name` of a host folder and below it. The table names
// every mount point at once, bind mounts of one file system among them, without a walk of the
// tree. For one found, `rest` is its path after the item's ("" for the item itself).
enum class MountSeen { None, Found, Unknown };
MountSeen MountWithin(const QByteArray& folder, const QByteArray& name, QByteArray* rest) {
    char* real = realpath(folder.constData(), nullptr);
    if (!real) {
        return MountSeen::Unknown;
    }
    const QByteArray item = JoinHost(QByteArray(real), name);
    std::free(real);
    const auto points = MountPointsWithin(item);
    if (!points) {
        return MountSeen::Unknown;
    }
    if (points->empty()) {
        return MountSeen::None;
    }
    *rest = points->front().mid(item.size());
    return MountSeen::Found;
}

// One running operation: the worker's work and what the UI thread reads of it.
class Operation {
  public:
    explicit Operation(const SHFILEOPSTRUCT& op)
        : func_(op.wFunc),
          flags_(op.fFlags),
          onlyIfEmpty_(op.onlyIfEmpty),
          flush_(op.flushTarget && op.wFunc == FO_COPY),
          leftOut_(op.leftOut) {
        from_ = TrimDrivePath(op.pFrom);
        to_ = TrimDrivePath(op.pTo);
    }

    void Run() {
        try {
            if (func_ == FO_COPY) {
                Copy();
                StopPool();
                if (flush_) {
                    FlushTarget();
                }
            } else {
                Delete();
            }
        } catch (const RuntimeError& e) {
            FailFromThread(from_, e.number());
        } catch (...) {
            // The thread's entry: whatever ends the operation fails it.
            FailFromThread(from_, errPathFileAccess);
        }
        StopPool();
        std::lock_guard lock(mutex_);
        finished_ = true;
        done_.notify_all();
    }

    // Waits up to `ms` for the end; true when the operation has finished.
    bool WaitFor(int ms) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
    }
    QString Current() {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void Cancel() { cancel_ = true; }

    bool aborted() const { return aborted_; }
    int code() const { return code_; }
    const QString& errorText() const { return errorText_; }

  private:
    // Between items: false when the user cancelled (the operation stops here).
    bool Step(const QString& item) {
        if (cancel_) {
            return Abort();
        }
        if (failed_.load(std::memory_order_relaxed)) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            current_ = item;
        }
        RunStepHook(item);
        return true;
    }

    static void RunStepHook(const QString& item) {
        if (hookSet.load(std::memory_order_relaxed)) {
            std::function<void(const QString&)> hook;
            {
                std::lock_guard lock(hookMutex);
                hook = StepHook();
            }
            if (hook) {
                hook(item);
            }
        }
    }

    // The copy is not done before it is on the disk: one flush of the target's file system,
    // after every file of it was written. The flush cannot be interrupted; a cancel that came
    // before it ends still gives the copy up.
    void FlushTarget() {
        {
            std::lock_guard lock(failMutex_);
            if (aborted_ || code_ != 0) {
                return;
            }
        }
        if (cancel_) {
            Abort();
            return;
        }
        if (!Step(to_)) {
            return;
        }
        int err = 0;
        const tree::FolderPtr target = tree::Folder::Open(to_, &err, to_);
        if (cancel_) {
            Abort();
            return;
        }
        if (target) {
            err = tree::SyncFileSystem(*target);
        }
        RunStepHook(to_);
        if (cancel_) {
            Abort();
        } else if (err != 0) {
            Fail(from_, ReasonText(err), err);
        }
    }

    // Marks the operation as cancelled by the user; false, for the caller to stop.
    bool Abort() {
        std::lock_guard lock(failMutex_);
        aborted_ = true;
        code_ = ERROR_CANCELLED;
        return false;
    }

    bool Fail(const QString& path, const QString& reason, int number) {
        std::lock_guard lock(failMutex_);
        if (errorText_.isEmpty()) {
            const QString pattern = func_ == FO_COPY ? QStringLiteral("無法複製 %1：%2")
                                    : trashing_ ? QStringLiteral("無法將 %1 移到垃圾桶：%2")
                                                : QStringLiteral("無法刪除 %1：%2");
            errorText_ = pattern.arg(path, reason);
            code_ = number ? number : errPathFileAccess;
        }
        return false;
    }
    // A failure that ended a thread's work; even where no text can be made, the operation
    // fails.
    void FailFromThread(const QString& path, int number) noexcept {
        failed_ = true;
        {
            std::lock_guard lock(failMutex_);
            if (code_ == 0) {
                code_ = number;
            }
        }
        try {
            Fail(path, ReasonText(number), number);
        } catch (...) {
            // No memory for the text: the failure stands without it.
        }
    }
    bool FailErrno(const QString& path, int err, ErrnoSite site = ErrnoSite::Leaf) {
        const int number = ErrorNumberFromErrno(err, site);
        return Fail(path, ReasonText(number), number);
    }

    // ---- the file copies of a tree ----
    //
    // The tree is walked, and its folders made, in order on the operation's own thread, each
    // folder opened once and every look-up made relative to it; the files go to a few threads
    // of their own, handed out a folder (or a slice of a large one) at a time, which keeps a
    // disk busy with many small files without waking a thread per file. The queue is bounded,
    // so memory does not grow with the size of the tree. Files in a folder the copy made itself
    // are written under their own names (nothing can stand there yet); elsewhere each replaces
    // its target whole. None is flushed one by one: a caller that needs the tree on the disk
    // flushes it once.

    struct FolderTask {
        tree::FolderPtr from;
        tree::FolderPtr to;
        bool fresh = false;
        std::vector<tree::Entry> files;
    };
    static constexpr size_t kQueueLimit = 64;
    static constexpr size_t kSliceFiles = 256;
    static constexpr qint64 kSliceBytes = 64 << 20;

    // False when a copy failed (the tree copy stops) or the operation was cancelled.
    bool Queue(FolderTask task) {
        std::unique_lock lock(poolMutex_);
        if (workers_.empty()) {
            const unsigned n = std::max(1u, tree::DiskParallelism(*task.to));
            for (unsigned i = 0; i < n; ++i) {
                workers_.emplace_back([this] { Work(); });
            }
        }
        poolChanged_.wait(lock,
                          [this] { return tasks_.size() < kQueueLimit || failed_ || cancel_; });
        if (failed_ || cancel_) {
            return false;
        }
        tasks_.push_back(std::move(task));
        queued_.store(tasks_.size(), std::memory_order_relaxed);
        poolChanged_.notify_one();
        return true;
    }

    void Work() {
        std::unique_lock lock(poolMutex_);
        for (;;) {
            poolChanged_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
            if (tasks_.empty()) {
                return;
            }
            FolderTask task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            ++busy_;
            poolChanged_.notify_all();
            lock.unlock();
            // The thread's entry: whatever ends a task fails the operation.
            try {
                CopyFiles(task);
            } catch (const RuntimeError& e) {
                FailFromThread(task.from->path(), e.number());
            } catch (...) {
                FailFromThread(task.from->path(), errPathFileAccess);
            }
            lock.lock();
            --busy_;
            poolChanged_.notify_all();
        }
    }

    // The files of a task; `written` takes the names copied.
    void CopyFiles(const FolderTask& task, std::vector<QByteArray>* written = nullptr) {
        tree::CopyOptions options;
        options.finalName = task.fresh;
        // In a folder this copy made, a name taken is another item's.
        options.noReplace = task.fresh;
        options.replaceReadOnly = true;
        options.cancel = &cancel_;
        for (const tree::Entry& e : task.files) {
            if (failed_ || cancel_) {
                break;
            }
            RunCopyHook(e.host);
            const int err = tree::CopyFile(*task.from, e.host, *task.to, e.host, options);
            if (err == tree::kCopyCancelled) {
                break;
            }
            if (task.fresh && (err == errBadFileNameOrNumber || err == errFileAlreadyExists)) {
                if (!LeftOut(task.from->PathOf(e.name), err)) {
                    failed_ = true;
                    break;
                }
                continue;
            }
            if (err == 0 && written != nullptr) {
                written->push_back(e.host);
            }
            if (err != 0) {
                struct stat tt;
                if (fstatat(task.to->fd(), e.host.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(tt.st_mode)) {
                    Fail(task.from->PathOf(e.name), kFileOverFolder, errPathFileAccess);
                } else {
                    Fail(task.from->PathOf(e.name), ReasonText(err), err);
                }
                failed_ = true;
                break;
            }
        }
    }

    static void RunCopyHook(const QByteArray& name) {
        if (copyHookSet.load(std::memory_order_relaxed)) {
            std::function<void(const QByteArray&)> hook;
            {
                std::lock_guard lock(hookMutex);
                hook = CopyHook();
            }
            if (hook) {
                hook(name);
            }
        }
    }

    // Waits for the queued copies and ends the threads; true when none of them failed.
    bool StopPool() {
        std::vector<std::thread> workers;
        {
            std::unique_lock lock(poolMutex_);
            poolChanged_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
            stopping_ = true;
            poolChanged_.notify_all();
            workers.swap(workers_);
        }
        for (std::thread& t : workers) {
            t.join();
        }
        return !failed_;
    }

    // ---- copy ----

    void Copy() {
        const QString srcHostQ = DriveMap::ToHost(from_);
        const QString dstDirHostQ = DriveMap::ToHost(to_);
        if (DriveMap::GetDriveType(to_) == DRIVE_CDROM) {
            Fail(from_, kCdromWrite, errPermissionDenied);
            return;
        }
        const qsizetype cut = from_.lastIndexOf(QLatin1Char('\\'));
        const QString name = from_.mid(cut + 1);
        if (from_.size() <= 3 || name.isEmpty()) {
            Fail(from_, kWholeDrive, errPermissionDenied);
            return;
        }
        const QByteArray srcHost = Enc(srcHostQ);
        const QByteArray dstDirHost = Enc(dstDirHostQ);

        struct stat st;
        if (lstat(srcHost.constData(), &st) != 0) {
            FailErrno(from_, errno);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            // A tree copied into itself would never end.
            const QString srcCanon = QFileInfo(srcHostQ).canonicalFilePath();
            const QString dstCanon = CanonicalOf(dstDirHostQ);
            if (dstCanon == srcCanon || dstCanon.startsWith(srcCanon + QLatin1Char('/'))) {
                Fail(from_, kInsideSource, errPathFileAccess);
                return;
            }
            if (QFileInfo(dstCanon + QLatin1Char('/') + name).canonicalFilePath() == srcCanon) {
                Fail(from_, kSameItem, errPathFileAccess);
                return;
            }
        }
        struct stat dt;
        if (stat(dstDirHost.constData(), &dt) != 0) {
            if (errno != ENOENT || !QDir().mkpath(dstDirHostQ)) {
                FailErrno(to_, errno == 0 ? EACCES : errno, ErrnoSite::MakeDir);
                return;
            }
        } else if (!S_ISDIR(dt.st_mode)) {
            Fail(from_, kTargetNotFolder, errPathNotFound);
            return;
        }
        const QByteArray dstHost = JoinHost(dstDirHost, Enc(name));
        const QString dstDrive = JoinDrive(to_, name);

        if (S_ISDIR(st.st_mode)) {
            if (Step(from_)) {
                int err = 0;
                const tree::FolderPtr src =
                    tree::Folder::Open(from_, &err, from_.left(std::max<qsizetype>(cut, 3)));
                const tree::FolderPtr dst = src ? tree::Folder::Open(to_, &err, to_) : nullptr;
                if (!dst) {
                    Fail(from_, ReasonText(err), err);
                } else {
                    keepsNames_ = tree::KeepsNames(*dst);
                    CopyFolder(src, st.st_mode, *dst, Enc(name), name);
                }
            }
            // A cancel that came while the last queued files were copied still counts.
            if (StopPool() && cancel_ && !aborted_) {
                std::lock_guard lock(failMutex_);
                aborted_ = true;
                code_ = ERROR_CANCELLED;
            }
        } else if (S_ISREG(st.st_mode)) {
            struct stat tt;
            if (lstat(dstHost.constData(), &tt) == 0 && tt.st_dev == st.st_dev &&
                tt.st_ino == st.st_ino) {
                Fail(from_, kSameItem, errPathFileAccess);
                return;
            }
            if (Step(from_)) {
                CopyOneFile(from_, dstHost, dstDrive);
            }
        } else if (S_ISLNK(st.st_mode)) {
            if (Step(from_)) {
                CopyLinkOrContent(srcHost, from_, dstHost, dstDrive);
            }
        } else {
            Fail(from_, kSpecialFile, errBadFileMode);
        }
    }

    // The single-file copy goes through CopyFileA (temporary name and rename); a read-only
    // target is made writable first and a link at the target is replaced, never followed.
    // A cancel, or a failure elsewhere in the tree, stops it between chunks of its data, and
    // the target stays as it was.
    bool CopyOneFile(const QString& srcDrive, const QByteArray& dstHost, const QString& dstDrive,
                     bool batched = false) {
        const KeepGoing keepGoing = [this, srcDrive, first = true]() mutable {
            if (!std::exchange(first, false)) {
                RunStepHook(srcDrive);
            }
            return !cancel_ && !failed_;
        };
        auto copy = [&](const QString& from, const QString& to, bool, int* err) {
            return CopyFileInterruptible(from, to, !batched, keepGoing, err);
        };
        int err = 0;
        if (copy(srcDrive, dstDrive, false, &err)) {
            return true;
        }
        if (cancel_) {
            return Abort();
        }
        if (failed_) {
            return false;
        }
        struct stat tt;
        if (lstat(dstHost.constData(), &tt) == 0) {
            if (S_ISDIR(tt.st_mode)) {
                return Fail(srcDrive, kFileOverFolder, errPathFileAccess);
            }
            if (S_ISLNK(tt.st_mode)) {
                if (unlink(dstHost.constData()) != 0) {
                    return FailErrno(dstDrive, errno);
                }
                if (copy(srcDrive, dstDrive, false, &err)) {
                    return true;
                }
            } else if (S_ISREG(tt.st_mode) && !(tt.st_mode & S_IWUSR)) {
                if (chmod(dstHost.constData(), (tt.st_mode & 07777) | S_IWUSR) == 0) {
                    if (copy(srcDrive, dstDrive, false, &err)) {
                        return true;
                    }
                    chmod(dstHost.constData(), tt.st_mode & 07777);
                }
            }
        }
        if (err == 0) {
            err = errPathFileAccess;
        }
        return Fail(srcDrive, ReasonText(err), err);
    }

    // A link is recreated with the same target text, never followed.
    bool CopyLink(const QByteArray& srcHost, const QString& srcDrive, const QByteArray& dstHost) {
        std::vector<char> buf(4096);
        ssize_t n;
        for (;;) {
            n = readlink(srcHost.constData(), buf.data(), buf.size());
            if (n < 0) {
                return FailErrno(srcDrive, errno);
            }
            if (static_cast<size_t>(n) < buf.size()) {
                break;
            }
            buf.resize(buf.size() * 2);
        }
        const QByteArray linkText(buf.data(), n);
        struct stat tt;
        if (lstat(dstHost.constData(), &tt) == 0 && S_ISDIR(tt.st_mode)) {
            return Fail(srcDrive, kFileOverFolder, errPathFileAccess);
        }
        static std::atomic<unsigned> counter{0};
        const QByteArray temp = dstHost + ".tblink-" + QByteArray::number(getpid()) + '-' +
                                QByteArray::number(counter++);
        if (symlink(linkText.constData(), temp.constData()) != 0) {
            return FailErrno(srcDrive, errno);
        }
        if (rename(temp.constData(), dstHost.constData()) != 0) {
            const int e = errno;
            unlink(temp.constData());
            return FailErrno(srcDrive, e);
        }
        return true;
    }

    // A link to a file is copied by its content, a link to a folder as a link; one that
    // leads nowhere or outside every drive fails.
    bool CopyLinkOrContent(const QByteArray& srcHost, const QString& srcDrive,
                           const QByteArray& dstHost, const QString& dstDrive) {
        struct stat st;
        if (stat(srcHost.constData(), &st) != 0) {
            return Fail(srcDrive, ReasonText(errFileNotFound), errFileNotFound);
        }
        if (S_ISDIR(st.st_mode)) {
            return CopyLink(srcHost, srcDrive, dstHost);
        }
        char* real = realpath(srcHost.constData(), nullptr);
        std::optional<QString> target;
        if (real != nullptr) {
            target = DriveMap::ToDrive(Dec(QByteArray(real)));
            std::free(real);
        }
        if (!S_ISREG(st.st_mode) || !target) {
            return Fail(srcDrive, ReasonText(errPermissionDenied), errPermissionDenied);
        }
        return CopyOneFile(*target, dstHost, dstDrive);
    }

    // Copies the folder `from` as `name` into `into`. `intoFresh`: `into` was made by this
    // copy, so whatever the file system finds under a name there is another item of the copy
    // that it takes for the same name. *held: the folder was made under its name.
    bool CopyFolder(const tree::FolderPtr& from, mode_t srcMode, const tree::Folder& into,
                    const QByteArray& name, const QString& displayName, bool intoFresh = false,
                    bool* held = nullptr) {
        const QString dstDrive = into.PathOf(displayName);
        struct stat tt;
        if (fstatat(into.fd(), name.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0) {
            if (intoFresh) {
                return LeftOut(from->path(), errFileAlreadyExists);
            }
            if (!S_ISDIR(tt.st_mode)) {
                return Fail(from->path(), kFolderOverFile, errPathFileAccess);
            }
        }
        int err = 0;
        bool made = false;
        const tree::FolderPtr to = into.MakeSub(name, displayName, srcMode, &err, &made);
        if (!to) {
            if (err == errBadFileNameOrNumber && intoFresh) {
                return LeftOut(from->path(), err);
            }
            return Fail(dstDrive, ReasonText(err), err);
        }
        if (intoFresh && !made) {
            return LeftOut(from->path(), errFileAlreadyExists);
        }
        if (held != nullptr) {
            *held = true;
        }
        std::vector<tree::Entry> entries;
        if (!from->List(entries, false, &err)) {
            return Fail(from->path(), ReasonText(err), err);
        }
        // Where the file system may change a name, this folder's files are copied here and
        // what the folder then holds is checked.
        const bool check = made && !keepsNames_;
        std::vector<QByteArray> written;
        FolderTask task{from, to, made, {}};
        qint64 bytes = 0;
        auto flush = [&] {
            if (task.files.empty()) {
                return true;
            }
            FolderTask next{from, to, made, {}};
            std::swap(next, task);
            bytes = 0;
            if (check) {
                CopyFiles(next, &written);
                return !failed_ && !cancel_;
            }
            return Queue(std::move(next));
        };
        for (tree::Entry& e : entries) {
            // The program's own temporary names are left out; every other name is copied as
            // it is.
            if (e.valid && (tree::IsTemporaryFileName(e.name) || tree::IsStagingName(e.name))) {
                continue;
            }
            if (!Step(from->PathOf(e.name))) {
                return false;
            }
            bool ok = true;
            if (e.IsFolder()) {
                int subErr = 0;
                const tree::FolderPtr sub = from->OpenSub(e.host, e.name, &subErr);
                if (!sub) {
                    if (IsMissing(subErr)) {
                        continue;  // gone meanwhile
                    }
                    return Fail(from->PathOf(e.name), ReasonText(subErr), subErr);
                }
                bool held = false;
                ok = CopyFolder(sub, e.mode, *to, e.host, e.name, made, &held);
                if (check && held) {
                    written.push_back(e.host);
                }
            } else if (e.IsFile()) {
                bytes += e.size;
                task.files.push_back(std::move(e));
                // Idle threads get what there is at once; busy ones a slice at a time.
                if (task.files.size() >= kSliceFiles || bytes >= kSliceBytes ||
                    queued_.load(std::memory_order_relaxed) == 0) {
                    ok = flush();
                }
            } else if (e.IsLink()) {
                switch (tree::ResolveLink(*from, e.host).kind) {
                    case tree::LinkTarget::File:
                        task.files.push_back(std::move(e));
                        break;
                    case tree::LinkTarget::Folder:
                        if (made &&
                            fstatat(to->fd(), e.host.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0) {
                            ok = LeftOut(from->PathOf(e.name), errFileAlreadyExists);
                            break;
                        }
                        ok = CopyLink(JoinHost(from->host(), e.host), from->PathOf(e.name),
                                      JoinHost(to->host(), e.host));
                        if (ok && check) {
                            written.push_back(e.host);
                        }
                        break;
                    default:
                        break;  // leads nowhere: left out, the caller's walk tells of it
                }
            }
            if (!ok) {
                return false;
            }
        }
        if (!flush()) {
            return false;
        }
        if (check) {
            CheckNames(*from, *to, written);
        }
        return !failed_;
    }

    // What the file system holds under another name than the one it was given is taken out
    // again and left out: the copy never stands under a name its source does not have.
    void CheckNames(const tree::Folder& from, const tree::Folder& to,
                    std::vector<QByteArray>& written) {
        if (!tree::TakeListed(to, written)) {
            return;
        }
        for (const QByteArray& name : written) {
            tree::RemoveAt(to, name, true);
            LeftOut(from.PathOf(Dec(name)), errBadFileNameOrNumber);
        }
    }

    // An item the target's file system does not hold under its name: counted for the caller
    // that asked for it, else it fails the copy.
    bool LeftOut(const QString& path, int number) {
        if (leftOut_ == nullptr) {
            return Fail(path, ReasonText(number), number);
        }
        std::lock_guard lock(failMutex_);
        if (leftOut_->count == 0) {
            leftOut_->first = path;
            leftOut_->firstError = number;
        }
        ++leftOut_->count;
        return true;
    }

    static bool IsMissing(int err) { return err == errFileNotFound || err == errPathNotFound; }

    // ---- delete ----

    void Delete() {
        if (from_.contains(QLatin1Char('*')) || from_.contains(QLatin1Char('?'))) {
            Fail(from_, ReasonText(errBadFileName), errBadFileName);
            return;
        }
        const int kind = DriveMap::GetDriveType(from_);
        if (kind == DRIVE_CDROM) {
            Fail(from_, kCdromWrite, errPermissionDenied);
            return;
        }
        const QString hostQ = DriveMap::ToHost(from_);
        if (from_.size() <= 3) {
            Fail(from_, kWholeDrive, errPermissionDenied);
            return;
        }
        const QByteArray host = Enc(hostQ);
        struct stat st;
        if (lstat(host.constData(), &st) != 0) {
            if (onlyIfEmpty_ && (errno == ENOENT || errno == ENOTDIR)) {
                NotEmpty();
            } else {
                FailErrno(from_, errno);
            }
            return;
        }
        if (!Step(from_)) {
            return;
        }
        const bool toTrash = (flags_ & FOF_ALLOWUNDO) != 0 && kind == DRIVE_FIXED && !onlyIfEmpty_;
        trashing_ = toTrash;
        const qsizetype cut = host.lastIndexOf('/');
        const QByteArray parent = cut <= 0 ? QByteArray("/") : host.left(cut);
        const QByteArray name = host.mid(cut + 1);
        const int parentFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0) {
            FailErrno(from_, errno, ErrnoSite::Parent);
            return;
        }
        const std::optional<MountOf> start = MountAt(parentFd, "");
        if (start) {
            start_ = *start;
        }
        if (!start) {
            FailErrno(from_, errno, ErrnoSite::Parent);
        } else if (onlyIfEmpty_) {
            RemoveEmptyFolder(parentFd, name);
        } else if (S_ISLNK(st.st_mode) || StaysOnItsFileSystem(parentFd, parent, name, st)) {
            if (!toTrash) {
                RemoveItem(parentFd, name, TypeOfMode(st.st_mode), from_);
            } else if (!MoveToTrash(hostQ)) {
                FailErrno(from_, errno);
            }
        }
        close(parentFd);
    }

    // The delete stays on the file system it starts on, whole or not at all: a tree that holds
    // a mount point is refused before anything changes (moved to the trash, the mounted files
    // would go with its next emptying; deleted for good, the folder would be left half gone).
    bool StaysOnItsFileSystem(int parentFd, const QByteArray& parent, const QByteArray& name,
                              const struct stat& st) {
        QByteArray rest;
        switch (MountWithin(parent, name, &rest)) {
            case MountSeen::None:
                return true;
            case MountSeen::Found:
                return FailMount(from_ + Dec(rest).replace(QLatin1Char('/'), QLatin1Char('\\')));
            case MountSeen::Unknown:
                break;
        }
        if (!S_ISDIR(st.st_mode)) {
            const std::optional<MountOf> m = MountAt(parentFd, name.constData());
            return !m ? FailErrno(from_, errno) : m->SameAs(start_) || FailMount(from_);
        }
        return TreeStaysOnItsMount(parentFd, name, from_);
    }

    // Opens the folder `name` without following a link, refuses it (the shell's box) when it
    // lies on another mount than the delete's start, and reads its entries. True with *fd, a
    // descriptor of the folder for its children that the caller closes.
    bool OpenOnStartMount(int parentFd, const QByteArray& name, const QString& drivePath, int* fd,
                          std::vector<DirEntry>& entries) {
        const int dirFd =
            openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) {
            return FailErrno(drivePath, errno);
        }
        const std::optional<MountOf> m = MountAt(dirFd, "");
        if (!m || !m->SameAs(start_)) {
            const int e = errno;
            close(dirFd);
            return m ? FailMount(drivePath) : FailErrno(drivePath, e);
        }
        // A descriptor of our own for the children; ReadFolder closes the one it gets.
        const int childFd = dup(dirFd);
        if (childFd < 0) {
            const int e = errno;
            close(dirFd);
            return FailErrno(drivePath, e);
        }
        if (!ReadFolder(dirFd, entries)) {
            const int e = errno;
            close(childFd);
            return FailErrno(drivePath, e);
        }
        *fd = childFd;
        return true;
    }

    // Without the mount table: every folder of the tree is looked at.
    bool TreeStaysOnItsMount(int parentFd, const QByteArray& name, const QString& drivePath) {
        int childFd = -1;
        std::vector<DirEntry> entries;
        if (!OpenOnStartMount(parentFd, name, drivePath, &childFd, entries)) {
            return false;
        }
        bool stays = true;
        for (const DirEntry& e : entries) {
            if (e.type == DT_DIR || e.type == DT_UNKNOWN) {
                struct stat cst;
                if (e.type == DT_UNKNOWN &&
                    (fstatat(childFd, e.name.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0 ||
                     !S_ISDIR(cst.st_mode))) {
                    continue;
                }
                stays = TreeStaysOnItsMount(childFd, e.name, JoinDrive(drivePath, Dec(e.name)));
                if (!stays) {
                    break;
                }
            }
        }
        close(childFd);
        return stays;
    }

    // The quiet answer of a folder that was to be removed only while empty.
    void NotEmpty() {
        std::lock_guard lock(failMutex_);
        code_ = ERROR_DIR_NOT_EMPTY;
    }

    bool FailMount(const QString& mountPoint) {
        return Fail(from_, kMountPoint.arg(mountPoint), errPathFileAccess);
    }

    // One removal of a folder that must be empty: one that holds anything, or is gone, stays
    // out of the error box; one that cannot go for another reason (a mount point among them)
    // is a failure like any delete's.
    void RemoveEmptyFolder(int parentFd, const QByteArray& name) {
        const int injected = TakeFault("rmdir");
        if (!injected && unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0) {
            return;
        }
        const int e = injected ? injected : errno;
        if (e == ENOTEMPTY || e == EEXIST || e == ENOENT || e == ENOTDIR) {
            NotEmpty();
            return;
        }
        const std::optional<MountOf> m = MountAt(parentFd, name.constData());
        if (e != EBUSY || !m || m->SameAs(start_)) {
            FailErrno(from_, e);
            return;
        }
        // A mount point refuses its removal before its content is looked at.
        const int fd =
            openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::vector<DirEntry> entries;
        if (fd >= 0 && ReadFolder(fd, entries) && entries.empty()) {
            FailMount(from_);
        } else {
            NotEmpty();
        }
    }

    // Removes one item under an open folder; folders are opened without following links, so
    // a link is removed itself and its target is never touched.
    bool RemoveItem(int parentFd, const QByteArray& name, unsigned char type,
                    const QString& drivePath) {
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return errno == ENOENT ? true : FailErrno(drivePath, errno);
            }
            type = TypeOfMode(st.st_mode);
        }
        if (type != DT_DIR) {
            const int injected = TakeFault("unlink");
            if (injected || unlinkat(parentFd, name.constData(), 0) != 0) {
                return FailErrno(drivePath, injected ? injected : errno);
            }
            return true;
        }
        // A mount that came after the check at the start is left alone with all it holds.
        int childFd = -1;
        std::vector<DirEntry> entries;
        if (!OpenOnStartMount(parentFd, name, drivePath, &childFd, entries)) {
            return false;
        }
        for (const DirEntry& e : entries) {
            const QString childDrive = JoinDrive(drivePath, Dec(e.name));
            if (!Step(childDrive) || !RemoveItem(childFd, e.name, e.type, childDrive)) {
                close(childFd);
                return false;
            }
        }
        close(childFd);
        const int injected = TakeFault("rmdir");
        if (injected || unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0) {
            return FailErrno(drivePath, injected ? injected : errno);
        }
        return true;
    }

    const int func_;
    const int flags_;
    const bool onlyIfEmpty_;
    const bool flush_;
    QString from_;
    QString to_;
    bool trashing_ = false;
    MountOf start_;  // the mount a delete starts on: that of the item's folder
    NamesLeftOut* const leftOut_;
    bool keepsNames_ = true;  // the target's file system holds every name as it is given

    std::atomic<bool> cancel_{false};
    std::atomic<bool> failed_{false};  // a file copy of the tree failed
    std::mutex failMutex_;

    std::mutex poolMutex_;
    std::condition_variable poolChanged_;
    std::deque<FolderTask> tasks_;
    std::atomic<size_t> queued_{0};
    std::vector<std::thread> workers_;
    int busy_ = 0;
    bool stopping_ = false;
    bool aborted_ = false;
    int code_ = 0;
    QString errorText_;

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    QString current_;
};

// ---- trash ----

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

void SetShellUi(ShellUi ui) {
    UiStore() = std::move(ui);
}
ShellUi& GetShellUi() {
    return UiStore();
}

void SetShellStepHook(std::function<void()> hook) {
    if (!hook) {
        SetShellItemHook({});
        return;
    }
    SetShellItemHook([hook = std::move(hook)](const QString&) { hook(); });
}

void SetShellItemHook(std::function<void(const QString& item)> hook) {
    std::lock_guard lock(hookMutex);
    hookSet = static_cast<bool>(hook);
    StepHook() = std::move(hook);
}

void SetShellCopyHook(std::function<void(const QByteArray& name)> hook) {
    std::lock_guard lock(hookMutex);
    copyHookSet = static_cast<bool>(hook);
    CopyHook() = std::move(hook);
}

int SHFileOperation(SHFILEOPSTRUCT& op) {
    op.fAnyOperationsAborted = false;
    constexpr int kInvalid = 87;  // the platform's invalid-parameter answer
    if ((op.wFunc != FO_COPY && op.wFunc != FO_DELETE) || op.pFrom.isEmpty() ||
        (op.wFunc == FO_COPY && op.pTo.isEmpty())) {
        return kInvalid;
    }
    const DriveOperation drives;
    Operation job(op);
    QCoreApplication* app = QCoreApplication::instance();
    const bool silent = (op.fFlags & FOF_SILENT) != 0;
    bool progressShown = false;
    bool cancelled = false;
    if (!app || QThread::currentThread() != app->thread()) {
        job.Run();
    } else {
        std::thread worker([&job] { job.Run(); });
        const auto start = std::chrono::steady_clock::now();
        auto nextCheck = start + std::chrono::seconds(1);
        // The UI thread keeps its events running while it waits for the worker.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (job.WaitFor(20)) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!silent && !cancelled && now >= nextCheck) {
                // Often enough that a Cancel stops the operation within half a second.
                nextCheck = now + std::chrono::milliseconds(50);
                progressShown = true;
                const ShellUi& ui = UiStore();
                if (ui.progressCancelled && ui.progressCancelled(job.Current())) {
                    cancelled = true;
                    job.Cancel();
                }
            }
        }
        worker.join();
    }
    const ShellUi& ui = UiStore();
    if (progressShown && ui.closeProgress) {
        ui.closeProgress();
    }
    if (job.aborted()) {
        op.fAnyOperationsAborted = true;
        return ERROR_CANCELLED;
    }
    if (job.code() != 0) {
        if (ui.showError && !job.errorText().isEmpty()) {
            ui.showError(job.errorText());
        }
        return job.code();
    }
    return 0;
}

bool HoldsMountPoint(const QString& drivePath) {
    try {
        const QByteArray host = Enc(QDir::cleanPath(DriveMap::ToHost(TrimDrivePath(drivePath))));
        const qsizetype cut = host.lastIndexOf('/');
        QByteArray rest;
        return MountWithin(cut <= 0 ? QByteArray("/") : host.left(cut), host.mid(cut + 1), &rest) ==
               MountSeen::Found;
    } catch (const RuntimeError&) {
        return false;
    }
}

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
        // The info file, made exclusively, reserves the name.
        const int fd = open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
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

namespace {

const QString kFmService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFmPath = QStringLiteral("/org/freedesktop/FileManager1");

// Sends one file-manager request; `failed` runs when there is no file manager to take it.
void CallFileManager(const QString& method, const QString& url, std::function<void()> failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (failed) {
            failed();
        }
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kFmService, kFmPath, kFmService, method);
    msg << QStringList{url} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                         if (w->isError() && failed) {
                             failed();
                         }
                         w->deleteLater();
                     });
}

std::optional<QString> HostOf(const QString& drivePath) {
    try {
        return DriveMap::ToHost(TrimDrivePath(drivePath));
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

}  // namespace

void ShowInFolder(const QString& drivePath) {
    const auto host = HostOf(drivePath);
    if (!host) {
        return;
    }
    const QString parent = QFileInfo(*host).absolutePath();
    CallFileManager(QStringLiteral("ShowItems"), QUrl::fromLocalFile(*host).toString(),
                    [parent] { QDesktopServices::openUrl(QUrl::fromLocalFile(parent)); });
}

void ShowItemProperties(const QString& drivePath) {
    const auto host = HostOf(drivePath);
    if (!host) {
        return;
    }
    CallFileManager(QStringLiteral("ShowItemProperties"), QUrl::fromLocalFile(*host).toString(),
                    {});
}

bool OpenDocument(const QString& drivePathOrUrl) {
    const QString text = drivePathOrUrl.trimmed();
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            const QUrl url(text);
            return url.isValid() && QDesktopServices::openUrl(url);
        }
    }
    // Anything else must be a drive path of an existing item.
    if (text.size() < 3 || !text.at(0).isLetter() || text.at(1) != QLatin1Char(':') ||
        text.at(2) != QLatin1Char('\\')) {
        return false;
    }
    const auto host = HostOf(text);
    if (!host || !QFileInfo::exists(*host)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(*host));
}

}  // namespace platform
