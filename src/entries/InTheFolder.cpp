#include "entries/InTheFolder.h"

#include <sys/stat.h>
#include <QHash>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/PublicUse.h"
#include "platform/DrivePath.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace tb {

namespace {

using platform::FindData;
using platform::FindHandle;
using platform::tree::Entry;
using platform::tree::Folder;
using platform::tree::FolderPtr;
using platform::tree::IsStagingName;
using platform::tree::IsTemporaryFileName;

constexpr quint32 kReadOnly = platform::FILE_ATTRIBUTE_READONLY;
constexpr quint32 kArchive = platform::FILE_ATTRIBUTE_ARCHIVE;
constexpr quint32 kStoredBits = platform::FILE_ATTRIBUTE_READONLY |
                                platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM |
                                platform::FILE_ATTRIBUTE_ARCHIVE;

// Sources whose bits wait for the flush of the copies made from them: cleared any earlier, a
// crash could leave a copy that is not on the disk yet for a source that no longer asks for
// one.
constexpr size_t kClearBatch = 4096;

std::mutex hookMutex;
std::function<void(const QString&)>& FolderHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

bool IsMissingError(int err) {
    return err == platform::errFileNotFound || err == platform::errPathNotFound;
}

// One folder of the walk and, beside it, the folder its files go to.
struct Node {
    std::shared_ptr<Node> parent;
    QString path;     // the walked folder's drive path
    QByteArray host;  // its host name in the parent (empty for the start folder)
    QString name;
    FolderPtr source;  // open while the folder or one below it is being treated

    // The target folder: its drive path, "" when this folder's files are not treated.
    QString targetPath;
    enum class Target { Unknown, Missing, Open, Failed };
    std::mutex mutex;
    Target state = Target::Unknown;
    FolderPtr target;
    int targetError = 0;
    // The parent's target holds a folder under this very name (host bytes).
    bool targetListed = false;
    // The target's file system holds every name as it is given (known once it is open).
    bool keepsNames = true;
    // Names this walk brought into the target where its file system may have changed them;
    // checked against its listing once the folder's files are done.
    std::vector<QByteArray> created;
};
using NodePtr = std::shared_ptr<Node>;

class Walker {
  public:
    Walker(FolderJob& job, bool descend) : job_(job), descend_(descend) {
        // The roots a walk that writes maps its folders by, parsed once for the walk.
        if (job.Mode != WalkCount) {
            backupDir_ = platform::DrivePath::ParseFolder(job.BackupDir);
        }
        if (job.Mode == WalkRestore) {
            if (const auto source = platform::DrivePath::ParseFolder(job.SourcePath)) {
                sourceRoot_ = source->Root();
            }
        }
        const bool sourceWalk =
            job.Mode == WalkCount || job.Mode == WalkAfterCopy || job.Mode == WalkSync;
        if (sourceWalk && !job.BackupDir.isEmpty()) {
            backupId_ = platform::GetItemId(job.BackupDir, true);
        }
        if (job.Mode == WalkSync || job.Mode == WalkAfterCopy) {
            guard_ = backupDir_;
        } else if (job.Mode == WalkRestore) {
            // Above the place the entry's source has, the folders are the user's own.
            const QString top = TargetOf(StripSlash(job.CurrentDir));
            if (!top.isEmpty()) {
                guard_ = platform::DrivePath::ParseFolder(ParentDirPath(top));
            }
        }
        // The after-copy walk writes every file's record without reading it first.
        withBits_ = job.Mode == WalkSync || job.Mode == WalkRestore;
        // The walks that bring names into a target make sure each stands under its own bytes.
        checkNames_ = withBits_;
        // What they cannot open or list fails like a file that cannot be copied; the after-copy
        // walk follows a copy that has told of its own.
        tellsUnread_ = withBits_;
    }

    void Run() {
        auto start = std::make_shared<Node>();
        start->path = StripSlash(job_.CurrentDir);
        int err = 0;
        start->source = Folder::Open(start->path, &err, ParentDirPath(start->path));
        if (!start->source) {
            // Nothing in this folder or below it is treated or counted.
            if (tellsUnread_) {
                Failed(start->path, err == 0 ? platform::errPathFileAccess : err);
            }
            return;
        }
        start->targetPath = TargetOf(start->path);
        lastDir_ = start->path;
        // What the copy's disk keeps, asked once for the walk on the copy itself.
        if (job_.Mode == WalkSync && !start->targetPath.isEmpty()) {
            int e = 0;
            if (const FolderPtr copy = TargetFolder(*start, false, &e)) {
                disk_ = platform::tree::ProbeCopyDisk(*copy);
            }
        } else if (job_.Mode == WalkRestore) {
            disk_ = platform::tree::ProbeCopyDisk(*start->source);
        }
        start_ = start->source;

        unsigned threads = 1;
        if (descend_) {
            threads = platform::tree::DiskParallelism(*start->source);
        }
        {
            std::lock_guard lock(mutex_);
            stack_.push_back(start);
        }
        // On the UI thread the windows keep painting while the workers walk, as during a shell
        // operation: a close waits for the handler, a schedule tick does nothing.
        const bool ui = OnUiThread();
        std::optional<platform::HandlerScope> scope;
        if (ui) {
            scope.emplace();
        }
        Workers workers(*this);
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers.threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // the threads there are do the work
            }
        }
        if (workers.threads.empty()) {
            Failed(start->path, platform::errPathFileAccess);
            return;
        }
        // The calling thread answers for a drive that is not ready; the workers wait meanwhile.
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                const auto settled = [this] {
                    return busy_ == 0 && (stack_.empty() || paused_ || stopping_);
                };
                if (!ui) {
                    changed_.wait(lock, settled);
                }
                while (!changed_.wait_for(lock, std::chrono::milliseconds(20), settled)) {
                    lock.unlock();
                    LetEventsIn();
                    lock.lock();
                }
                if (!paused_ || stopping_) {
                    break;
                }
                lock.unlock();
                int answer = platform::vbCancel;
                try {
                    answer = ShowFileError(platform::errDiskNotReady);
                } catch (const platform::RuntimeError&) {
                }
                lock.lock();
                if (answer == platform::vbRetry) {
                    paused_ = false;
                    changed_.notify_all();
                    continue;
                }
                job_.Aborted = true;
                stack_.clear();
                break;
            }
            stopping_ = true;
            changed_.notify_all();
        }
        workers.Join();
        if (job_.Mode == WalkSync || (job_.Mode == WalkRestore && !job_.Aborted)) {
            RunWithEvents([this] { FlushAtEnd(); });
        }
        job_.CurrentDir = lastDir_;
    }

  private:
    // The walk's threads, stopped and joined however the walk ends.
    struct Workers {
        Walker& walker;
        std::vector<std::thread> threads;
        explicit Workers(Walker& w) : walker(w) {}
        ~Workers() { Join(); }
        void Join() {
            {
                std::lock_guard lock(walker.mutex_);
                walker.stopping_ = true;
                walker.changed_.notify_all();
            }
            for (std::thread& t : threads) {
                t.join();
            }
            threads.clear();
        }
    };

    static QString StripSlash(QString p) {
        while (p.size() > 3 && p.endsWith(u'\\')) {
            p.chop(1);
        }
        return p;
    }

    // The target folder of a walked folder (without a trailing backslash), or "" when its files
    // are not to be treated.
    QString TargetOf(const QString& walked) const {
        switch (job_.Mode) {
            case WalkAfterCopy:
            case WalkSync:
                if (!backupDir_) {
                    return {};
                }
                return backupDir_->JoinLevels(platform::DrivePath::SplitAtRoot(walked).levels);
            case WalkRestore: {
                // Only folders strictly below the backup folder map back: D:\Backup2\x is not
                // D:\Backup followed by "2\x".
                const auto below = backupDir_ ? backupDir_->SplitBelow(walked) : std::nullopt;
                if (below && sourceRoot_) {
                    return sourceRoot_->JoinLevels(below->levels);
                }
                return {};
            }
            default:
                return {};
        }
    }

    bool Treats(const Node& n) const { return job_.Mode == WalkCount || !n.targetPath.isEmpty(); }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || (!paused_ && !stack_.empty()); });
            if (stopping_) {
                return;
            }
            NodePtr n = std::move(stack_.back());
            stack_.pop_back();
            ++busy_;
            lock.unlock();
            bool notReady = false;
            // The thread's entry: whatever ends a folder's step fails the folder, and what lies
            // below it (not handed to the walk yet) with it.
            try {
                notReady = !Treat(n);
            } catch (const platform::RuntimeError& e) {
                Failed(n->path, e.number());
            } catch (...) {
                Failed(n->path, platform::errPathFileAccess);
            }
            lock.lock();
            if (notReady) {
                paused_ = true;
                stack_.push_back(std::move(n));
            }
            --busy_;
            changed_.notify_all();
        }
    }

    void Push(NodePtr n) {
        std::lock_guard lock(mutex_);
        stack_.push_back(std::move(n));
        changed_.notify_one();
    }

    // Takes no memory of its own (the path is shared), so it also serves after a failed
    // allocation.
    void Failed(const QString& path, int err) noexcept {
        std::lock_guard lock(failMutex_);
        if (job_.FailedCount == 0) {
            job_.FirstFailedPath = path;
            job_.FirstFailedError = err;
        }
        ++job_.FailedCount;
    }

    // The target folder of n, made when `make` (with the levels above it that are missing).
    // Null when it is not there (or cannot be made); *err then says why (0: missing).
    FolderPtr TargetFolder(Node& n, bool make, int* err) {
        std::lock_guard lock(n.mutex);
        *err = 0;
        if (n.state == Node::Target::Open) {
            return n.target;
        }
        if (n.state == Node::Target::Failed) {
            *err = n.targetError;
            return nullptr;
        }
        if (n.state == Node::Target::Missing && !make) {
            return nullptr;
        }
        FolderPtr t;
        int e = 0;
        if (n.parent && !n.parent->targetPath.isEmpty()) {
            FolderPtr up = TargetFolder(*n.parent, make, &e);
            // Where the file system may take one name for another, only a folder listed under
            // this very name is this folder's target.
            const bool exact = !checkNames_ || n.parent->keepsNames || n.targetListed;
            if (up && (make || exact)) {
                bool made = false;
                t = make ? up->MakeSub(n.host, n.name, 0777, &e, &made)
                         : up->OpenSub(n.host, n.name, &e);
                if (made) {
                    wrote_.store(true, std::memory_order_relaxed);
                }
                if (t && !exact) {
                    std::vector<QByteArray> held{n.host};
                    if (!platform::tree::TakeListed(*up, held)) {
                        t = nullptr;
                        e = platform::errPathFileAccess;
                    } else if (!held.empty()) {
                        // Made under another name, or another folder's: never written into.
                        t = nullptr;
                        if (made) {
                            platform::tree::RemoveAt(*up, n.host, true);
                        }
                        e = made ? platform::errBadFileNameOrNumber
                                 : platform::errFileAlreadyExists;
                    }
                }
            }
        } else {
            t = OpenTop(n.targetPath, make, &e);
        }
        if (t) {
            n.state = Node::Target::Open;
            n.target = t;
            if (checkNames_) {
                n.keepsNames = platform::tree::KeepsNames(*t);
            }
            std::lock_guard root(rootMutex_);
            if (!targetRoot_) {
                targetRoot_ = t;
            }
            return t;
        }
        if (e == 0 || (!make && IsMissingError(e))) {
            n.state = Node::Target::Missing;
            *err = 0;
            return nullptr;
        }
        if (e != platform::errDiskNotReady) {
            n.state = Node::Target::Failed;
            n.targetError = e;
        }
        *err = e;
        return nullptr;
    }

    // The first mapped target folder: the levels down to the guard are followed, the rest are
    // opened (or made) one by one and never through a link.
    FolderPtr OpenTop(const QString& path, bool make, int* err) {
        // The guard's levels in the path's own spelling: host names keep their case.
        const auto guarded = guard_ ? guard_->SplitBelow(path) : std::nullopt;
        const platform::DrivePath::Split split =
            guarded ? *guarded : platform::DrivePath::SplitAtRoot(path);
        const QString base = split.head.toString();
        FolderPtr f = Folder::Open(base, err, base);
        if (!f) {
            return nullptr;
        }
        for (const QStringView part : split.levels.split(u'\\', Qt::SkipEmptyParts)) {
            const QString level = part.toString();
            const QByteArray host = level.toUtf8();
            bool made = false;
            f = make ? f->MakeSub(host, level, 0777, err, &made) : f->OpenSub(host, level, err);
            if (made) {
                wrote_.store(true, std::memory_order_relaxed);
            }
            if (!f) {
                return nullptr;
            }
        }
        return f;
    }

    bool DriveGone(const Node& n) {
        if (n.source && !n.source->DriveReady()) {
            return true;
        }
        FolderPtr root;
        {
            std::lock_guard lock(rootMutex_);
            root = targetRoot_;
        }
        return root && !root->DriveReady();
    }

    // Treats one folder: its files, then its sub-folders handed to the walk. False when a
    // drive was found not ready (the folder is treated again after Retry).
    bool Treat(const NodePtr& n) {
        {
            std::lock_guard lock(hookMutex);
            if (FolderHook()) {
                FolderHook()(n->path);
            }
        }
        int err = 0;
        if (!n->source) {
            n->source = n->parent->source->OpenSub(n->host, n->name, &err);
            if (!n->source) {
                if (err == platform::errDiskNotReady) {
                    return false;
                }
                // Gone since its parent was listed, it misses nothing.
                if (tellsUnread_ && !IsMissingError(err)) {
                    Failed(n->path, err);
                }
                return true;
            }
        }
        if (DriveGone(*n)) {
            return false;
        }
        {
            std::lock_guard lock(failMutex_);
            lastDir_ = n->path;
        }
        std::vector<Entry> entries;
        std::vector<platform::tree::Unreadable> unread;
        if (!n->source->List(entries, withBits_ && Treats(*n), &err,
                             tellsUnread_ ? &unread : nullptr)) {
            if (err == platform::errDiskNotReady) {
                return false;
            }
            if (tellsUnread_) {
                Failed(n->path, err);
            }
            return true;
        }
        for (const platform::tree::Unreadable& u : unread) {
            const bool ours = u.valid && (IsTemporaryFileName(u.name) || IsStagingName(u.name));
            if (!ours && (descend_ || Treats(*n))) {
                Failed(n->source->PathOf(u.name), u.error);
            }
        }
        QHash<QByteArray, Entry> targets;
        const bool needTargets = (job_.Mode == WalkSync || job_.Mode == WalkRestore) && Treats(*n);
        if (needTargets) {
            FolderPtr t = TargetFolder(*n, false, &err);
            if (err == platform::errDiskNotReady) {
                return false;
            }
            std::vector<Entry> listed;
            if (t && !t->List(listed, false, &err) && err == platform::errDiskNotReady) {
                return false;
            }
            for (Entry& e : listed) {
                if (e.valid && IsTemporaryFileName(e.name)) {
                    // Left by a killed run inside the mirror: only there is it ours to remove.
                    if (job_.Mode == WalkSync && !e.IsFolder()) {
                        platform::tree::RemoveAt(*t, e.host, false);
                    }
                    continue;
                }
                targets.emplace(e.host, std::move(e));
            }
        }

        std::vector<NodePtr> subs;
        for (const Entry& e : entries) {
            // Every name is taken as the bytes it has; only the program's own temporary and
            // staging names are left alone.
            if (e.IsFolder()) {
                if (!descend_ || (e.valid && IsStagingName(e.name)) || IsOwnBackupFolder(e)) {
                    continue;
                }
                auto sub = std::make_shared<Node>();
                sub->parent = n;
                sub->host = e.host;
                sub->name = e.name;
                sub->path = n->source->PathOf(e.name);
                if (!n->targetPath.isEmpty()) {
                    sub->targetPath = n->targetPath + u'\\' + e.name;
                    const auto t = targets.constFind(e.host);
                    sub->targetListed = t != targets.constEnd() && t->IsFolder();
                } else {
                    sub->targetPath = TargetOf(sub->path);
                    if (!e.valid && !sub->targetPath.isEmpty()) {
                        // A first mapped level is found by its drive path, which cannot hold
                        // this name.
                        Failed(sub->path, platform::errBadFileNameOrNumber);
                        continue;
                    }
                }
                subs.push_back(std::move(sub));
                continue;
            }
            if (!Treats(*n)) {
                continue;
            }
            if (e.valid && IsTemporaryFileName(e.name)) {
                continue;
            }
            if (!TreatFile(*n, e, needTargets ? &targets : nullptr)) {
                return false;
            }
        }
        CheckCreated(*n);
        countFolders_.fetch_add(qint32(subs.size()), std::memory_order_relaxed);
        // Pushed last first, so that the first sub-folder is treated first.
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            Push(std::move(*it));
        }
        return true;
    }

    bool IsOwnBackupFolder(const Entry& e) const {
        return backupId_ && backupId_->device == e.device && backupId_->inode == e.inode;
    }

    // False when a drive was found not ready.
    bool TreatFile(Node& n, const Entry& e, const QHash<QByteArray, Entry>* targets) {
        switch (job_.Mode) {
            case WalkCount:
                countFiles_.fetch_add(1, std::memory_order_relaxed);
                {
                    std::lock_guard lock(failMutex_);
                    job_.TotalBytes += double(quint64(e.size));
                }
                return true;
            case WalkAfterCopy:
                return AfterCopy(n, e);
            case WalkSync:
            case WalkRestore:
                return CopyOne(n, e, targets);
            default:
                return true;
        }
    }

    bool AfterCopy(Node& n, const Entry& e) {
        // Links were copied as links or by content, or told of by the copy.
        if (!e.IsFile()) {
            return true;
        }
        // The listing read no record; a read-only file's bits are read for its copy.
        const quint32 bits = (e.attributes & kReadOnly) ? n.source->AttributesOf(e) : 0;
        platform::tree::ClearArchiveAndReadOnly(*n.source, e);
        if (e.attributes & kReadOnly) {
            int err = 0;
            if (FolderPtr t = TargetFolder(n, false, &err)) {
                // The copy took the source's bits.
                platform::tree::SetBits(*t, e.host, bits & kStoredBits & ~kReadOnly);
            }
        }
        return true;
    }

    // WalkSync and WalkRestore: one file of the walked folder and its target.
    bool CopyOne(Node& n, const Entry& e, const QHash<QByteArray, Entry>* targets) {
        const auto found = targets->constFind(e.host);
        const Entry* t = found == targets->constEnd() ? nullptr : &found.value();
        const QString path = n.source->PathOf(e.name);
        const bool restore = job_.Mode == WalkRestore;

        platform::tree::CopyOptions options;
        options.bitsKnown = true;
        options.bits = e.attributes;
        options.replaceReadOnly = true;
        (restore ? options.fromDisk : options.toDisk) = &disk_;
        qint64 lastWrite = e.lastWriteNs;
        bool clearSource = !restore;

        if (e.IsLink()) {
            if (restore) {
                return CopyLink(n, e, t);  // a link kept in a copy goes back as it is
            }
            using platform::tree::LinkTarget;
            const platform::tree::LinkedFile l =
                platform::tree::ResolveLink(*n.source, e.host, Inside());
            // A link to a file elsewhere holds data the backup must keep; the others are kept
            // as links, their text as it is, where the disk holds links.
            if (l.kind != LinkTarget::File &&
                !(l.kind == LinkTarget::Inside && noLinks_.load(std::memory_order_relaxed))) {
                bool refused = false;
                if (!CopyLink(n, e, t, &refused)) {
                    return false;
                }
                if (!refused) {
                    return true;
                }
                if (l.kind != LinkTarget::Inside) {
                    Failed(path, platform::errPathFileAccess);
                    return true;
                }
            }
            // By content: the copy follows the linked file exactly (to the step of the copy's
            // disk), and that file's own bits are never written through the link.
            if (t != nullptr && t->IsFile() && t->size == l.size &&
                platform::AtStep(t->lastWriteNs, disk_.stepNs) ==
                    platform::AtStep(l.lastWriteNs, disk_.stepNs)) {
                return FollowBits(n, path, e.host, l.mode, *t);
            }
            options.bits = l.attributes;
            options.throughLink = true;
            options.linkedDevice = l.device;
            options.linkedInode = l.inode;
            clearSource = false;
        } else {
            if (!e.IsFile()) {
                return true;
            }
            // As new as its copy (to the step of the copy's disk), and not changed since its
            // bits were cleared.
            if (!restore && t != nullptr && t->IsFile() && !(options.bits & kArchive) &&
                platform::AtStep(lastWrite, disk_.stepNs) <= t->lastWriteNs) {
                return FollowBits(n, path, e.host, e.mode, *t);
            }
        }
        if (t != nullptr && t->IsFolder()) {
            Failed(path, platform::errPermissionDenied);  // never over a folder
            return true;
        }
        int err = 0;
        FolderPtr target = TargetFolder(n, true, &err);
        if (!target) {
            if (err == platform::errDiskNotReady) {
                return false;
            }
            Failed(path, err == 0 ? platform::errPathNotFound : err);
            return true;
        }
        // A name the target does not list may still be one its file system takes for another:
        // never replaced there.
        options.noReplace = t == nullptr && !n.keepsNames;
        if (restore) {
            options.dropBits = kArchive | kReadOnly;  // restored files carry neither
            options.unnamed = true;                   // the user's folder, not the mirror
        } else if (t == nullptr) {
            options.dropBits = kReadOnly;
            // A source without the archive bit would not ask again for a copy lost in a crash.
            options.durable = (options.bits & kArchive) == 0;
        }
        const int r = platform::tree::CopyFile(*n.source, e.host, *target, e.host, options);
        if (r == platform::errDiskNotReady) {
            return false;
        }
        if (r == 0) {
            wrote_.store(true, std::memory_order_relaxed);
            if (options.noReplace) {
                n.created.push_back(e.host);
            }
        }
        if (r != 0) {
            // A file gone from the source meanwhile misses nothing.
            if (!(IsMissingError(r) && n.source->AttributesOf(e) == 0)) {
                Failed(path, r);
            }
            return true;
        }
        if (clearSource && (e.attributes & (kArchive | kReadOnly))) {
            ClearLater(n.source, e);
        }
        return true;
    }

    // A copy current in its data takes a change of its source's permission bits alone, from
    // the two listings; the owner-write bit stays the copy's own (the read-only attribute). On a
    // disk that keeps no bits they reach the copy when it is next copied.
    bool FollowBits(Node& n, const QString& path, const QByteArray& host, mode_t source,
                    const Entry& t) {
        constexpr mode_t kBits = 0777 & ~S_IWUSR;
        if (!disk_.keepsModes || ((source ^ t.mode) & kBits) == 0) {
            return true;
        }
        int err = 0;
        FolderPtr target = TargetFolder(n, false, &err);
        if (!target) {
            if (err == platform::errDiskNotReady) {
                return false;
            }
            Failed(path, err == 0 ? platform::errPathNotFound : err);
            return true;
        }
        const int r =
            platform::tree::SetModeAt(*target, host, (source & kBits) | (t.mode & S_IWUSR));
        if (r == platform::errDiskNotReady) {
            return false;
        }
        if (r != 0) {
            Failed(path, r);
            return true;
        }
        wrote_.store(true, std::memory_order_relaxed);
        return true;
    }

    // A link is recreated with its own text, never followed; a copy that already is a link with
    // the same text stays. With `refused`, a target's file system that holds no links is told
    // there and nothing fails.
    bool CopyLink(Node& n, const Entry& e, const Entry* t, bool* refused = nullptr) {
        const QString source = n.source->PathOf(e.name);
        if (t != nullptr && t->IsFolder()) {
            Failed(source, platform::errPermissionDenied);
            return true;
        }
        int err = 0;
        FolderPtr target = TargetFolder(n, t == nullptr, &err);
        if (!target) {
            if (err == platform::errDiskNotReady) {
                return false;
            }
            Failed(source, err == 0 ? platform::errPathNotFound : err);
            return true;
        }
        if (t != nullptr && t->IsLink()) {
            const std::optional<QByteArray> mine = platform::tree::ReadLinkAt(*n.source, e.host);
            if (mine && mine == platform::tree::ReadLinkAt(*target, e.host)) {
                return true;
            }
        }
        const bool noReplace = t == nullptr && !n.keepsNames;
        const int r = platform::tree::CopyLinkAt(*n.source, e.host, *target, e.host, noReplace);
        if (r == platform::tree::kNoLinksThere) {
            noLinks_.store(true, std::memory_order_relaxed);
            if (refused != nullptr) {
                *refused = true;
            } else {
                Failed(source, platform::errPathFileAccess);
            }
            return true;
        }
        if (r != 0) {
            if (r == platform::errDiskNotReady) {
                return false;
            }
            if (!(IsMissingError(r) && n.source->AttributesOf(e) == 0)) {
                Failed(source, r);
            }
            return true;
        }
        if (noReplace) {
            n.created.push_back(e.host);
        }
        wrote_.store(true, std::memory_order_relaxed);
        return true;
    }

    // What the target's file system holds under another name than the one it was given is
    // taken out again and fails: a copy never stands under a name its source does not have.
    void CheckCreated(Node& n) {
        if (n.created.empty()) {
            return;
        }
        std::vector<QByteArray> names;
        names.swap(n.created);
        FolderPtr target;
        {
            std::lock_guard lock(n.mutex);
            target = n.target;
        }
        if (!target || !platform::tree::TakeListed(*target, names)) {
            return;
        }
        for (const QByteArray& name : names) {
            platform::tree::RemoveAt(*target, name, false);
            Failed(n.source->PathOf(QString::fromUtf8(name)), platform::errBadFileNameOrNumber);
        }
    }

    // A source copied, as its listing found it: its record is stamped with what was copied.
    struct Waiting {
        FolderPtr dir;
        Entry entry;
    };

    static void Clear(const Waiting& w) {
        platform::tree::SetBitsFromListing(
            *w.dir, w.entry, w.entry.attributes & kStoredBits & ~(kArchive | kReadOnly));
    }

    void ClearLater(const FolderPtr& dir, const Entry& e) {
        std::vector<Waiting> batch;
        {
            std::lock_guard lock(clearMutex_);
            waiting_.push_back({dir, e});
            if (waiting_.size() < kClearBatch) {
                return;
            }
            batch.swap(waiting_);
        }
        ClearBatch(batch);
    }

    // Nothing the walk wrote counts before it is on the disk: one flush for all of it (none
    // when it wrote nothing), then the bits of the sources copied are cleared. A failed flush
    // fails the walk and leaves the bits.
    void FlushAtEnd() {
        std::vector<Waiting> batch;
        {
            std::lock_guard lock(clearMutex_);
            batch.swap(waiting_);
        }
        if (batch.empty() && !wrote_.load()) {
            return;
        }
        FolderPtr root;
        {
            std::lock_guard lock(rootMutex_);
            root = targetRoot_;
        }
        if (!root) {
            return;
        }
        if (const int e = platform::tree::SyncFileSystem(*root)) {
            Failed(root->path(), e);
            return;
        }
        for (const Waiting& w : batch) {
            Clear(w);
        }
    }

    void ClearBatch(std::vector<Waiting>& batch) {
        if (batch.empty()) {
            return;
        }
        FolderPtr root;
        {
            std::lock_guard lock(rootMutex_);
            root = targetRoot_;
        }
        // Without the flush the bits stay: the files are copied again the next time.
        if (!root || platform::tree::SyncFileSystem(*root) != 0) {
            return;
        }
        for (const Waiting& w : batch) {
            Clear(w);
        }
        batch.clear();
    }

    FolderJob& job_;
    const bool descend_;
    // The disk of the copy: the target of a re-sync, the source of a restore.
    platform::CopyDisk disk_;
    bool withBits_ = false;
    bool checkNames_ = false;
    bool tellsUnread_ = false;
    std::optional<platform::DrivePath> backupDir_;
    std::optional<platform::DrivePath> sourceRoot_;  // the drive root of the entry's source
    std::optional<platform::ItemId> backupId_;
    // Levels of a target below this folder are never followed.
    std::optional<platform::DrivePath> guard_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NodePtr> stack_;
    unsigned busy_ = 0;
    bool paused_ = false;  // a drive was not ready: the user is asked
    bool stopping_ = false;

    std::mutex failMutex_;  // the job's counts and names
    QString lastDir_;
    std::atomic<qint32> countFiles_{0};
    std::atomic<qint32> countFolders_{0};

    std::mutex rootMutex_;
    FolderPtr targetRoot_;

    std::mutex clearMutex_;
    std::vector<Waiting> waiting_;
    std::atomic<bool> wrote_{false};  // something was copied or made
    // The folder the walk starts at (the entry's source) and its real host path, found at the
    // first link: links to files in it are kept as links.
    FolderPtr start_;
    std::once_flag insideOnce_;
    QByteArray inside_;
    const QByteArray& Inside() {
        std::call_once(insideOnce_, [this] { inside_ = platform::tree::RealPathOf(*start_); });
        return inside_;
    }
    // The target's file system was found to hold no links.
    std::atomic<bool> noLinks_{false};

  public:
    void Finish() {
        job_.FileCount += countFiles_.exchange(0);
        job_.FolderCount += countFolders_.exchange(0);
    }
};

}  // namespace

void SetWalkFolderHook(std::function<void(const QString& folder)> hook) {
    std::lock_guard lock(hookMutex);
    FolderHook() = std::move(hook);
}

void WalkFolderTree(FolderJob& job) {
    Walker walker(job, true);
    walker.Run();
    walker.Finish();
}

void ProcessFolderFiles(FolderJob& job) {
    Walker walker(job, false);
    walker.Run();
    walker.Finish();
}

bool CompareWithTarget(const QString& target, const platform::FindData& source,
                       qint32& comparison) {
    FindHandle search;
    FindData found;
    if (!search.First(target, found)) {
        return false;
    }
    search.Close();
    comparison = CompareLastWrite(source, found);
    return true;
}

qint32 CompareLastWrite(const platform::FindData& source, const platform::FindData& target) {
    if (source.lastWriteNs > target.lastWriteNs) {
        return 1;
    }
    return source.lastWriteNs < target.lastWriteNs ? -1 : 0;
}

}  // namespace tb
