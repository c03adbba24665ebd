#include "entries/InTheFolder.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "core/PublicUse.h"
#include "entries/WorkPool.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

using platform::FindData;
using platform::FindHandle;

constexpr quint32 kReadOnly = platform::FILE_ATTRIBUTE_READONLY;
constexpr quint32 kFolder = platform::FILE_ATTRIBUTE_DIRECTORY;
constexpr quint32 kArchive = platform::FILE_ATTRIBUTE_ARCHIVE;
constexpr quint32 kLink = platform::FILE_ATTRIBUTE_REPARSE_POINT;
constexpr quint32 kStoredBits = platform::FILE_ATTRIBUTE_READONLY |
                                platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM |
                                platform::FILE_ATTRIBUTE_ARCHIVE;

bool IsDots(const QString& name) {
    return name == u"." || name == u"..";
}
bool IsLink(const FindData& d) {
    return (d.attributes & kLink) != 0;
}
// A link is never a folder to enter, whatever it points to.
bool IsFolder(const FindData& d) {
    return !IsLink(d) && (d.attributes & kFolder) != 0;
}

// Clears archive and read-only of an item whose bits are known from its listing, with one write
// instead of a read and a write for each bit. A failure leaves the bits as they were.
void ClearArchiveAndReadOnly(const QString& path, quint32 known) {
    if ((known & (kArchive | kReadOnly)) == 0) {
        return;
    }
    try {
        platform::SetAttributes(path, known & kStoredBits & ~(kArchive | kReadOnly));
    } catch (const std::exception&) {
    }
}

void ClearReadOnlyKnown(const QString& path, quint32 known) {
    if ((known & kReadOnly) == 0) {
        return;
    }
    try {
        platform::SetAttributes(path, known & kStoredBits & ~kReadOnly);
    } catch (const std::exception&) {
    }
}

// A copy that failed because its source went away meanwhile misses nothing in the mirror.
bool SourceVanished(const QString& source, int err) {
    return (err == platform::errFileNotFound || err == platform::errPathNotFound) &&
           GetPathType(source) == PathMissing;
}

// Listings are taken on the work threads ahead of the walk: the walk itself then finds the
// folders it enters already listed, and the disk keeps several lookups under way.
template <typename Result>
struct Pending {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    Result result;

    void Set(Result r) {
        std::lock_guard lock(mutex);
        result = std::move(r);
        done = true;
        ready.notify_all();
    }
    Result& Wait() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return done; });
        return result;
    }
};

// A walked folder's listing, from its first entry on.
struct FolderListing {
    std::unique_ptr<FindHandle> handle;
    FindData first;
    bool found = false;
};

// A target folder's entries by name: one listing answers every file's lookup of its copy.
using TargetEntries = QHash<QString, FindData>;

FolderListing ListFolder(const QString& w) {
    FolderListing l;
    l.handle = std::make_unique<FindHandle>();
    l.found = l.handle->First(w + QStringLiteral("*.*"), l.first);
    return l;
}

TargetEntries ListTarget(const QString& t) {
    TargetEntries entries;
    FindHandle listing;
    FindData d;
    if (listing.First(t + QStringLiteral("*.*"), d)) {
        do {
            if (!IsDots(d.name)) {
                QString key = d.name;
                entries.insert(std::move(key), std::move(d));
            }
        } while (listing.Next(d));
    }
    return entries;
}

struct Ahead {
    std::shared_ptr<Pending<FolderListing>> source;
    std::shared_ptr<Pending<TargetEntries>> target;  // none when the files are not to be treated
};

// How many sub-folders of a folder are listed ahead of the walk.
constexpr int kListAhead = 4;

// Work threads for the file copies and attribute writes of a walk.
constexpr unsigned kWorkThreads = 4;

class Walker {
  public:
    explicit Walker(FolderJob& job) : job_(job) {
        pool_ = std::make_unique<WorkPool>(kWorkThreads);
        const bool sourceWalk =
            job.Mode == WalkCount || job.Mode == WalkAfterCopy || job.Mode == WalkSync;
        if (!job.BackupDir.isEmpty()) {
            backupPrefix_ = AddBackslash(job.BackupDir);
        }
        if (sourceWalk && !job.BackupDir.isEmpty()) {
            skipBackup_ = true;
            backupId_ = platform::GetItemId(job.BackupDir, true);
        }
        if (job.Mode == WalkSync) {
            guard_ = backupPrefix_;
        } else if (job.Mode == WalkRestore) {
            // Above the place the entry's source has, the folders are the user's own.
            const QString top = TargetOf(AddBackslash(job.CurrentDir));
            guard_ = top.isEmpty() ? QString() : AddBackslash(ParentDirPath(top.chopped(1)));
        }
    }

    void WalkTree() {
        const QString w = AddBackslash(job_.CurrentDir);
        const Ahead ahead = TakeAhead(w);
        BeginFolder(w, ahead);
        FolderListing& listing = ahead.source->Wait();
        if (!listing.found) {
            EndFolder();
            return;
        }
        const bool treatFiles = TreatsFiles();
        QStringList folders;
        FindData& d = listing.first;
        do {
            if (IsFolder(d)) {
                if (!IsDots(d.name)) {
                    folders.append(d.name);
                }
            } else if (treatFiles) {
                TreatFile(d);
            }
        } while (listing.handle->Next(d));
        listing.handle.reset();
        EndFolder();

        QStringList walk;
        for (const QString& name : folders) {
            if (!IsOwnBackupFolder(w + name)) {
                walk.append(name);
            }
        }
        for (int i = 0; i < walk.size() && i < kListAhead; ++i) {
            ListAhead(w + walk[i] + u'\\');
        }
        for (int i = 0; i < walk.size(); ++i) {
            if (i + kListAhead < walk.size()) {
                ListAhead(w + walk[i + kListAhead] + u'\\');
            }
            job_.CurrentDir = w + walk[i];
            WalkTree();
            ++job_.FolderCount;
        }
    }

    // Waits for the work threads; what failed on them counts with the rest.
    void Finish() {
        if (pool_) {
            pool_->Wait();
        }
        job_.FailedCount += workerFailed_.exchange(0);
    }

    void TreatFolderFiles() {
        const QString w = AddBackslash(job_.CurrentDir);
        const Ahead ahead = TakeAhead(w);
        BeginFolder(w, ahead);
        FolderListing& listing = ahead.source->Wait();
        if (listing.found && TreatsFiles()) {
            FindData& d = listing.first;
            do {
                if (!IsFolder(d)) {
                    TreatFile(d);
                }
            } while (listing.handle->Next(d));
        }
        listing.handle.reset();
        EndFolder();
    }

  private:
    enum class Ready { Unknown, Yes, No };

    // The target folder of a walked folder (ending in a backslash), or "" when its files are not
    // to be treated.
    QString TargetOf(const QString& w) const {
        switch (job_.Mode) {
            case WalkAfterCopy:
            case WalkSync:
                if (backupPrefix_.isEmpty()) {
                    return {};
                }
                return backupPrefix_ + w.mid(w.indexOf(u'\\') + 1);
            case WalkRestore:
                // Only folders strictly below the backup folder map back: D:\Backup2\x is not
                // D:\Backup followed by "2\x".
                if (!backupPrefix_.isEmpty() && w.size() > backupPrefix_.size() &&
                    w.startsWith(backupPrefix_, Qt::CaseInsensitive)) {
                    return AddBackslash(job_.SourcePath.left(3)) + w.mid(backupPrefix_.size());
                }
                return {};
            default:
                return {};
        }
    }

    // Counting needs no target; the other modes treat the files of a folder that has one.
    bool TreatsFiles() const { return job_.Mode == WalkCount || !t_.isEmpty(); }

    // Starts the listings of a folder that the walk will enter soon.
    void ListAhead(const QString& w) {
        Ahead a;
        a.source = std::make_shared<Pending<FolderListing>>();
        pool_->Post([p = a.source, w] { p->Set(ListFolder(w)); });
        const QString t = TargetOf(w);
        if (!t.isEmpty() && (job_.Mode == WalkSync || job_.Mode == WalkRestore)) {
            a.target = std::make_shared<Pending<TargetEntries>>();
            pool_->Post([p = a.target, t] { p->Set(ListTarget(t)); });
        }
        ahead_.insert(w, std::move(a));
    }

    Ahead TakeAhead(const QString& w) {
        if (!ahead_.contains(w)) {
            ListAhead(w);
        }
        return ahead_.take(w);
    }

    void BeginFolder(const QString& w, const Ahead& ahead) {
        w_ = w;
        t_ = TargetOf(w);
        targetListing_ = ahead.target;
        targets_ = nullptr;
        ready_ = Ready::Unknown;
    }

    void EndFolder() {
        targets_ = nullptr;
        targetListing_.reset();
    }

    const FindData* TargetEntry(const QString& name) {
        if (targets_ == nullptr) {
            targets_ = &targetListing_->Wait();
        }
        const auto it = targets_->constFind(name);
        return it == targets_->constEnd() ? nullptr : &it.value();
    }

    bool IsOwnBackupFolder(const QString& folder) const {
        if (!skipBackup_) {
            return false;
        }
        if (backupId_) {
            const std::optional<platform::ItemId> id = platform::GetItemId(folder, false);
            return id && *id == *backupId_;
        }
        return AddBackslash(folder).compare(backupPrefix_, Qt::CaseInsensitive) == 0;
    }

    // No level of the target folder below the guard may be a link: a write there would land
    // wherever the link points. Levels already checked for an earlier folder are not asked
    // again.
    bool LevelsAreSafe() {
        qsizetype from = 3;
        if (!guard_.isEmpty() && t_.startsWith(guard_, Qt::CaseInsensitive)) {
            from = guard_.size();
        }
        if (!verified_.isEmpty()) {
            // The levels that t_ shares with the last verified folder.
            qsizetype common = 0;
            const qsizetype n = std::min(t_.size(), verified_.size());
            for (qsizetype i = 0; i < n && t_[i] == verified_[i]; ++i) {
                if (t_[i] == u'\\') {
                    common = i + 1;
                }
            }
            from = std::max(from, common);
        }
        FindHandle probe;
        FindData d;
        for (qsizetype slash = t_.indexOf(u'\\', from); slash >= 0;
             slash = t_.indexOf(u'\\', slash + 1)) {
            if (!probe.First(t_.left(slash), d)) {
                return true;  // the rest is made afresh
            }
            if (IsLink(d)) {
                return false;
            }
            if (!(d.attributes & kFolder)) {
                return true;  // CreateFullPath reports what stands in the way
            }
        }
        return true;
    }

    // Checks and makes the target folder once per walked folder.
    bool PrepareTarget() {
        if (ready_ == Ready::Unknown) {
            ready_ = Ready::No;
            if (LevelsAreSafe() && CreateFullPath(t_.chopped(1))) {
                ready_ = Ready::Yes;
                verified_ = t_;
            }
        }
        return ready_ == Ready::Yes;
    }

    void Failed() { ++job_.FailedCount; }

    // A link is recreated with its own text, never followed; a copy that already is a link with
    // the same text stays.
    void CopyLink(const QString& source, const QString& c, const FindData* target) {
        if (target != nullptr && IsFolder(*target)) {
            Failed();
            return;
        }
        if (target != nullptr && IsLink(*target)) {
            const std::optional<QByteArray> mine = platform::ReadLinkText(source);
            if (mine && mine == platform::ReadLinkText(c)) {
                return;
            }
        }
        int err = 0;
        if (!PrepareTarget() || !platform::CopyLinkA(source, c, &err)) {
            if (!SourceVanished(source, err)) {
                Failed();
            }
        }
    }

    void TreatFile(const FindData& s) {
        switch (job_.Mode) {
            case WalkCount:
                ++job_.FileCount;
                job_.TotalBytes += double(quint64(s.size));
                return;
            case WalkAfterCopy:
                if (!IsLink(s) && (s.attributes & (kArchive | kReadOnly))) {
                    // The copy took the source's bits.
                    pool_->Post([source = w_ + s.name, a = s.attributes,
                                 copy = (s.attributes & kReadOnly) ? t_ + s.name : QString()] {
                        ClearArchiveAndReadOnly(source, a);
                        if (!copy.isEmpty()) {
                            ClearReadOnlyAttr(copy);
                        }
                    });
                }
                return;
            case WalkSync:
                Sync(s);
                return;
            case WalkRestore:
                Restore(s);
                return;
            default:
                return;
        }
    }

    void Sync(const FindData& s) {
        const FindData* t = TargetEntry(s.name);
        const QString source = w_ + s.name;
        if (IsLink(s)) {
            CopyLink(source, t_ + s.name, t);
            return;
        }
        // Copied when there is no copy, the file carries the archive bit, it was written after
        // its copy, or the copy's size differs (a copy cut short).
        const bool copy = t == nullptr || (s.attributes & kArchive) ||
                          CompareLastWrite(s, *t) == 1 || s.size != t->size;
        if (!copy) {
            return;
        }
        if (t != nullptr && (IsLink(*t) || IsFolder(*t))) {
            Failed();  // never written through a link; a folder is not replaced by a file
            return;
        }
        if (!PrepareTarget()) {
            Failed();
            return;
        }
        pool_->Post([this, source, c = t_ + s.name, a = s.attributes, found = t != nullptr,
                     targetBits = t != nullptr ? t->attributes : 0u] {
            if (found) {
                ClearReadOnlyKnown(c, targetBits);
            }
            // Not flushed one by one: a copy that a crash cuts short has another size than its
            // source, and the next backup makes it again.
            int err = 0;
            if (platform::CopyFileBatched(source, c, false, &err)) {
                ClearArchiveAndReadOnly(source, a);
                if (!found && (a & kReadOnly)) {
                    ClearReadOnlyAttr(c);
                }
            } else if (!SourceVanished(source, err)) {
                ++workerFailed_;
            }
        });
    }

    void Restore(const FindData& s) {
        const FindData* t = TargetEntry(s.name);
        const QString source = w_ + s.name;
        if (IsLink(s)) {
            CopyLink(source, t_ + s.name, t);
            return;
        }
        if (t != nullptr && (IsLink(*t) || IsFolder(*t))) {
            Failed();
            return;
        }
        if (!PrepareTarget()) {
            Failed();
            return;
        }
        pool_->Post([this, source, c = t_ + s.name, found = t != nullptr,
                     targetBits = t != nullptr ? t->attributes : 0u] {
            if (found) {
                ClearReadOnlyKnown(c, targetBits);
            }
            int err = 0;
            if (platform::CopyFileA(source, c, false, &err)) {
                ClearArchiveAttr(c);
                ClearReadOnlyAttr(c);
            } else if (!SourceVanished(source, err)) {
                ++workerFailed_;
            }
        });
    }

    FolderJob& job_;
    QString backupPrefix_;  // the backup folder followed by a backslash
    bool skipBackup_ = false;
    std::optional<platform::ItemId> backupId_;
    QString guard_;     // the levels of a target below this one are checked for links
    QString verified_;  // the last target folder whose levels were checked and made

    std::atomic<qint32> workerFailed_{0};

    // The folder whose files are being treated.
    QString w_;
    QString t_;
    std::shared_ptr<Pending<TargetEntries>> targetListing_;
    const TargetEntries* targets_ = nullptr;
    QHash<QString, Ahead> ahead_;  // listings started for folders not entered yet
    Ready ready_ = Ready::Unknown;

    // Last, so that its threads have stopped before anything they use goes.
    std::unique_ptr<WorkPool> pool_;
};

}  // namespace

void WalkFolderTree(FolderJob& job) {
    Walker walker(job);
    walker.WalkTree();
    walker.Finish();
}

void ProcessFolderFiles(FolderJob& job) {
    Walker walker(job);
    walker.TreatFolderFiles();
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
