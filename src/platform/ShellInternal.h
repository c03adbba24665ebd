#pragma once

#include <sys/stat.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/FolderTree.h"
#include "platform/Mounts.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"

// Inside the shell's operations: what the wait loop (Shell.cpp), the copy of a tree
// (ShellCopy.cpp) and the delete (ShellDelete.cpp) share, each defined once: the running
// operation, its texts and the path helpers.
namespace platform::shell {

inline QByteArray Enc(const QString& s) {
    return QFile::encodeName(s);
}
inline QString Dec(const QByteArray& s) {
    return QFile::decodeName(s);
}

// The reason shown in the shell's error box for an error number.
QString ReasonText(int number);

inline const QString kFileOverFolder = QStringLiteral("目標位置已有同名的資料夾");
inline const QString kFolderOverFile = QStringLiteral("目標位置已有同名的檔案");
inline const QString kCdromWrite = QStringLiteral("光碟無法寫入");
inline const QString kWholeDrive = QStringLiteral("不能處理整個磁碟機");
inline const QString kInsideSource = QStringLiteral("目標資料夾位於來源資料夾之內");
inline const QString kSameItem = QStringLiteral("來源與目標是同一個項目");
inline const QString kTargetNotFolder = QStringLiteral("目標不是資料夾");
inline const QString kSpecialFile = QStringLiteral("無法處理這種檔案");
inline const QString kMountPoint = QStringLiteral("%1 是另一個檔案系統的掛載點");

// A drive path without trailing backslashes, the root keeping its own.
inline QString TrimDrivePath(QString path) {
    while (path.size() > 3 && path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path;
}

inline QString JoinDrive(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

inline QByteArray JoinHost(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

struct DirEntry {
    QByteArray name;
    unsigned char type;
};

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

    void Run();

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
    // ---- the steps, the flush and the failures (Shell.cpp) ----
    bool Step(const QString& item);
    static void RunStepHook(const QString& item);
    static void RunCopyHook(const QByteArray& name);
    void FlushTarget();
    bool Abort();
    bool Fail(const QString& path, const QString& reason, int number);
    void FailFromThread(const QString& path, int number) noexcept;
    bool FailErrno(const QString& path, int err, ErrnoSite site = ErrnoSite::Leaf);

    // ---- the file copies of a tree (ShellCopy.cpp) ----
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

    bool Queue(FolderTask task);
    void Work();
    void CopyFiles(const FolderTask& task, std::vector<QByteArray>* written = nullptr);
    bool StopPool();

    void Copy();
    bool CopyOneFile(const QString& srcDrive, const QByteArray& dstHost, const QString& dstDrive,
                     bool batched = false);
    bool CopyLink(const QByteArray& srcHost, const QString& srcDrive, const QByteArray& dstHost,
                  bool item = false, bool* refused = nullptr);
    bool CopyLinkOrContent(const QByteArray& srcHost, const QString& srcDrive,
                           const QByteArray& dstHost, const QString& dstDrive);
    bool CopyFolder(const tree::FolderPtr& from, mode_t srcMode, const tree::Folder& into,
                    const QByteArray& name, const QString& displayName, bool intoFresh = false,
                    bool* held = nullptr);
    void CheckNames(const tree::Folder& from, const tree::Folder& to,
                    std::vector<QByteArray>& written);
    bool LeftOut(const QString& path, int number, const QString& reason = {});
    // A failed item that the copy counts and goes past.
    bool CountsItems(int number) const {
        return leftOut_ != nullptr && number != errDiskFull && number != errDiskNotReady;
    }
    static bool IsMissing(int err) { return err == errFileNotFound || err == errPathNotFound; }

    // ---- delete (ShellDelete.cpp) ----
    void Delete();
    bool StaysOnItsFileSystem(int parentFd, const QByteArray& parent, const QByteArray& name,
                              const struct stat& st);
    bool OpenOnStartMount(int parentFd, const QByteArray& name, const QString& drivePath, int* fd,
                          std::vector<DirEntry>& entries);
    bool TreeStaysOnItsMount(int parentFd, const QByteArray& name, const QString& drivePath);
    void NotEmpty();
    bool FailMount(const QString& mountPoint);
    void RemoveEmptyFolder(int parentFd, const QByteArray& name);
    bool RemoveItem(int parentFd, const QByteArray& name, unsigned char type,
                    const QString& drivePath);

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
    // What the target's file system keeps, where the drive operation asked it.
    std::optional<CopyDisk> toDisk_;
    // A tree copy: the real host path of the folder copied, whose files links to are kept as
    // links; and whether the target's file system was found to hold no links.
    QByteArray inside_;
    bool noLinks_ = false;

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

}  // namespace platform::shell
