#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FilesInternal.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"
#include "platform/ShellInternal.h"
#include "platform/TempFiles.h"

// The shell's copy: a file, a link, or a tree with its files on a few threads.
namespace platform::shell {

namespace {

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

}  // namespace

// False when a copy failed (the tree copy stops) or the operation was cancelled.
bool Operation::Queue(FolderTask task) {
    std::unique_lock lock(poolMutex_);
    if (workers_.empty()) {
        const unsigned n = std::max(1u, tree::DiskParallelism(*task.to));
        for (unsigned i = 0; i < n; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    poolChanged_.wait(lock, [this] { return tasks_.size() < kQueueLimit || failed_ || cancel_; });
    if (failed_ || cancel_) {
        return false;
    }
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    poolChanged_.notify_one();
    return true;
}

void Operation::Work() {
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
void Operation::CopyFiles(const FolderTask& task, std::vector<QByteArray>* written) {
    tree::CopyOptions options;
    options.finalName = task.fresh;
    // Into a folder that stood before the copy, which may be a user's.
    options.unnamed = !task.fresh;
    // In a folder this copy made, a name taken is another item's.
    options.noReplace = task.fresh;
    options.replaceReadOnly = true;
    options.cancel = &cancel_;
    options.toDisk = toDisk_ ? &*toDisk_ : nullptr;
    for (const tree::Entry& e : task.files) {
        if (failed_ || cancel_) {
            break;
        }
        RunCopyHook(e.host);
        // A link queued here is copied by content, its device and inode those of its file.
        options.throughLink = e.IsLink();
        options.linkedDevice = e.device;
        options.linkedInode = e.inode;
        const int err = tree::CopyFile(*task.from, e.host, *task.to, e.host, options);
        if (err == tree::kCopyCancelled) {
            break;
        }
        if (err == 0) {
            if (written != nullptr) {
                written->push_back(e.host);
            }
            continue;
        }
        struct stat tt;
        // A file gone from the source since its folder was listed misses nothing.
        if (leftOut_ != nullptr && IsMissing(err) &&
            fstatat(task.from->fd(), e.host.constData(), &tt, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            continue;
        }
        // In a folder this copy made, a name refused or taken is one the target cannot hold;
        // elsewhere a folder may stand where the file goes.
        const bool name =
            task.fresh && (err == errBadFileNameOrNumber || err == errFileAlreadyExists);
        const bool overFolder =
            !name && fstatat(task.to->fd(), e.host.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(tt.st_mode);
        const bool goOn =
            overFolder ? LeftOut(task.from->PathOf(e.name), errPathFileAccess, kFileOverFolder)
                       : LeftOut(task.from->PathOf(e.name), err);
        if (!goOn) {
            failed_ = true;
            break;
        }
    }
}

// Waits for the queued copies and ends the threads; true when none of them failed.
bool Operation::StopPool() {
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

void Operation::Copy() {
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
                struct stat ds;
                if (::fstat(dst->fd(), &ds) == 0) {
                    toDisk_ = detail::KnownCopyDisk(ds.st_dev);
                }
                inside_ = tree::RealPathOf(*src);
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
bool Operation::CopyOneFile(const QString& srcDrive, const QByteArray& dstHost,
                            const QString& dstDrive, bool batched) {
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

// A link is recreated with the same target text, never followed. With `refused`, a target's
// file system that holds no links is told there and nothing fails.
bool Operation::CopyLink(const QByteArray& srcHost, const QString& srcDrive,
                         const QByteArray& dstHost, bool item, bool* refused) {
    // A link inside a tree copy that counts its failed items is one of them.
    auto fail = [&](int number, const QString& reason) {
        return item ? LeftOut(srcDrive, number, reason) : Fail(srcDrive, reason, number);
    };
    auto failErrno = [&](int e) {
        const int number = ErrorNumberFromErrno(e);
        return fail(number, ReasonText(number));
    };
    std::vector<char> buf(4096);
    ssize_t n;
    for (;;) {
        n = readlink(srcHost.constData(), buf.data(), buf.size());
        if (n < 0) {
            return failErrno(errno);
        }
        if (static_cast<size_t>(n) < buf.size()) {
            break;
        }
        buf.resize(buf.size() * 2);
    }
    const QByteArray linkText(buf.data(), n);
    struct stat tt;
    if (lstat(dstHost.constData(), &tt) == 0 && S_ISDIR(tt.st_mode)) {
        return fail(errPathFileAccess, kFileOverFolder);
    }
    // A user's folder may take it: the link is made under its own name, or journaled under a
    // temporary one that a kill cannot leave behind.
    const qsizetype cut = dstHost.lastIndexOf('/');
    const QByteArray folder = cut <= 0 ? QByteArray("/") : dstHost.left(cut);
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return failErrno(errno);
    }
    bool atRename = false;
    const int e = detail::PlaceLink(dir, folder, linkText, dstHost.mid(cut + 1), true, &atRename);
    ::close(dir);
    if (e != 0 && refused != nullptr && !atRename && tree::HoldsNoLinks(e)) {
        *refused = true;
        return true;
    }
    if (e != 0) {
        return failErrno(e);
    }
    return true;
}

// A link to a file is copied by its content, a link to a folder as a link; one that
// leads nowhere or outside every drive fails.
bool Operation::CopyLinkOrContent(const QByteArray& srcHost, const QString& srcDrive,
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
bool Operation::CopyFolder(const tree::FolderPtr& from, mode_t srcMode, const tree::Folder& into,
                           const QByteArray& name, const QString& displayName, bool intoFresh,
                           bool* held) {
    const QString dstDrive = into.PathOf(displayName);
    struct stat tt;
    if (fstatat(into.fd(), name.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0) {
        if (intoFresh) {
            return LeftOut(from->path(), errFileAlreadyExists);
        }
        if (!S_ISDIR(tt.st_mode)) {
            return LeftOut(from->path(), errPathFileAccess, kFolderOverFile);
        }
    }
    int err = 0;
    bool made = false;
    const tree::FolderPtr to = into.MakeSub(name, displayName, srcMode, &err, &made);
    if (!to) {
        if ((err == errBadFileNameOrNumber && intoFresh) || CountsItems(err)) {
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
    std::vector<tree::Unreadable> unread;
    if (!from->List(entries, false, &err, &unread)) {
        return LeftOut(from->path(), err);
    }
    for (const tree::Unreadable& u : unread) {
        const bool ours =
            u.valid && (tree::IsTemporaryFileName(u.name) || tree::IsStagingName(u.name));
        if (!ours && !LeftOut(from->PathOf(u.name), u.error)) {
            return false;
        }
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
                if (!LeftOut(from->PathOf(e.name), subErr)) {
                    return false;
                }
                continue;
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
            // A link to a file elsewhere is copied by content, any other as a link with its own
            // text; where the disk holds no links, a link to a file inside by content too.
            const tree::LinkedFile l = tree::ResolveLink(*from, e.host, inside_);
            bool content = l.kind == tree::LinkTarget::File ||
                           (l.kind == tree::LinkTarget::Inside && noLinks_);
            if (!content) {
                if (made && fstatat(to->fd(), e.host.constData(), &tt, AT_SYMLINK_NOFOLLOW) == 0) {
                    ok = LeftOut(from->PathOf(e.name), errFileAlreadyExists);
                } else {
                    bool refused = false;
                    ok = CopyLink(JoinHost(from->host(), e.host), from->PathOf(e.name),
                                  JoinHost(to->host(), e.host), true, &refused);
                    if (refused) {
                        noLinks_ = true;
                        content = l.kind == tree::LinkTarget::Inside;
                        if (!content) {
                            ok = LeftOut(from->PathOf(e.name), errPathFileAccess);
                        }
                    } else if (ok && check) {
                        written.push_back(e.host);
                    }
                }
            }
            if (content) {
                // The file its resolution found is the one read.
                e.device = l.device;
                e.inode = l.inode;
                task.files.push_back(std::move(e));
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
void Operation::CheckNames(const tree::Folder& from, const tree::Folder& to,
                           std::vector<QByteArray>& written) {
    if (!tree::TakeListed(to, written)) {
        return;
    }
    for (const QByteArray& name : written) {
        tree::RemoveAt(to, name, true);
        LeftOut(from.PathOf(Dec(name)), errBadFileNameOrNumber);
    }
}

// An item of the tree that cannot be read or written, or that the target's file system does
// not hold under its name: counted for the caller that asked for it, and the copy goes on; else,
// and always for a full disk or a drive gone, it fails the copy. False: the copy stops.
bool Operation::LeftOut(const QString& path, int number, const QString& reason) {
    if (!CountsItems(number)) {
        return Fail(path, reason.isEmpty() ? ReasonText(number) : reason, number);
    }
    std::lock_guard lock(failMutex_);
    if (leftOut_->count == 0) {
        leftOut_->first = path;
        leftOut_->firstError = number;
    }
    ++leftOut_->count;
    return true;
}

}  // namespace platform::shell
