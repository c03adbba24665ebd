#include "platform/Shell.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Drives.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"
#include "platform/ShellInternal.h"

// The running operation's frame: its worker thread, the wait with events running, the
// progress window, the error box and the tests' hooks.
namespace platform::shell {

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

}  // namespace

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

void Operation::Run() {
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

// Between items: false when the user cancelled (the operation stops here).
bool Operation::Step(const QString& item) {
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

void Operation::RunStepHook(const QString& item) {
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

void Operation::RunCopyHook(const QByteArray& name) {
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

// The copy is not done before it is on the disk: one flush of the target's file system,
// after every file of it was written. The flush cannot be interrupted; a cancel that came
// before it ends still gives the copy up.
void Operation::FlushTarget() {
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
bool Operation::Abort() {
    std::lock_guard lock(failMutex_);
    aborted_ = true;
    code_ = ERROR_CANCELLED;
    return false;
}

bool Operation::Fail(const QString& path, const QString& reason, int number) {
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
void Operation::FailFromThread(const QString& path, int number) noexcept {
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

bool Operation::FailErrno(const QString& path, int err, ErrnoSite site) {
    const int number = ErrorNumberFromErrno(err, site);
    return Fail(path, ReasonText(number), number);
}

}  // namespace platform::shell

namespace platform {

using shell::CopyHook;
using shell::copyHookSet;
using shell::hookMutex;
using shell::hookSet;
using shell::Operation;
using shell::StepHook;
using shell::UiStore;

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

}  // namespace platform
