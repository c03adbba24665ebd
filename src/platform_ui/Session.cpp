/*
 * Holds one lock file per user so only one instance runs, and turns SIGTERM, SIGINT and the
 * session manager's commit request into one deferred close request. A signal handler only writes a
 * byte to a pipe; a socket notifier on the UI thread drains it and calls RequestClose, which runs
 * the installed close once the event loop is idle.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <memory>

#include "platform_ui/Ui.h"

namespace platform {

namespace {

// Held from a successful Acquire until Release.
std::unique_ptr<QLockFile>& HeldLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// Prefers the runtime folder when the variable names an existing folder; else the temporary
// folder, with the user's uid in the name (uid 1000 gives a name ending "-1000.lock").
QString LockPath() {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/Tobrevin.lock");
    }
    // The temporary folder is shared by every user: the name carries ours.
    return QDir::tempPath() + QStringLiteral("/Tobrevin-%1.lock").arg(getuid());
}

// The session end: signals reach the UI thread through a pipe written by the handler.
int signalPipe[2] = {-1, -1};

// Does only a write and saves errno around it, so it disturbs nothing the interrupted code was
// doing. The pipe does not block: when it is full the byte is dropped, and one byte waiting is
// enough to raise the request.
extern "C" void OnEndSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

struct SessionEnd {
    std::function<void()> close;
    QSocketNotifier* notifier = nullptr;
    QMetaObject::Connection commit;
    bool pending = false;
};
SessionEnd& Session() {
    static SessionEnd s;
    return s;
}

// One close at a time: requests that arrive while one waits or runs are the same request.
void RequestClose() {
    SessionEnd& s = Session();
    if (s.pending || !s.close) {
        return;
    }
    s.pending = true;
    HandlerScope::RunWhenIdle([] {
        SessionEnd& s = Session();
        if (std::function<void()> close = s.close) {
            close();
        }
        s.pending = false;
    });
}

// SA_RESTART lets system calls interrupted by the handler resume; restoring the default sets no
// flags.
void SetSignalHandlers(void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

// Calling it again while the lock is held answers true; tryLock(0) does not wait, so a live
// instance holding the lock makes it answer false at once.
bool SingleInstance::Acquire() {
    std::unique_ptr<QLockFile>& held = HeldLock();
    if (held) {
        return true;
    }
    auto lock = std::make_unique<QLockFile>(LockPath());
    // Never stale by age: only a lock whose process has gone is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        return false;
    }
    held = std::move(lock);
    return true;
}

void SingleInstance::Release() {
    HeldLock().reset();
}

// An empty close uninstalls: default signal actions, no commit connection, no notifier, while the
// pipe stays open for a later install. Without an application object close is stored but nothing
// is installed.
void InstallSessionEndHandler(std::function<void()> close) {
    SessionEnd& s = Session();
    QCoreApplication* app = QCoreApplication::instance();
    s.close = std::move(close);
    if (!s.close) {
        SetSignalHandlers(SIG_DFL);
        QObject::disconnect(s.commit);
        delete s.notifier;
        s.notifier = nullptr;
        return;
    }
    if (!app) {
        return;
    }
    // The pipe is made once; if that fails both ends go back to -1, so a later install tries
    // again.
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    if (!s.notifier) {
        s.notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
        QObject::connect(s.notifier, &QSocketNotifier::activated, s.notifier, [] {
            char buf[64];
            // Reads until the pipe is empty, so several signals at once make one request.
            while (read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            RequestClose();
        });
    }
    SetSignalHandlers(&OnEndSignal);
    // Connected once; later installs only replace close.
    if (auto* gui = qobject_cast<QGuiApplication*>(app); gui && !s.commit) {
        s.commit = QObject::connect(gui, &QGuiApplication::commitDataRequest, gui,
                                    [](QSessionManager&) { RequestClose(); });
    }
}

}  // namespace platform
