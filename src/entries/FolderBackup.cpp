#include "entries/FolderBackup.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "entries/MirrorLayout.h"
#include "platform/AtomicFile.h"
#include "platform/CopyDisk.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/Removals.h"
#include "platform/RuntimeError.h"

namespace tb {

using platform::DrivePath;

namespace {

// Staging folders of first copies under way: a backup of another entry that runs meanwhile
// (while a copy lets events in) must not take them for leftovers.
QSet<QString>& ActiveStaging() {
    static QSet<QString> active;
    return active;
}

struct StagingInUse {
    QString path;
    explicit StagingInUse(QString p) : path(std::move(p)) {
        ActiveStaging().insert(path.toUpper());
    }
    ~StagingInUse() { ActiveStaging().remove(path.toUpper()); }
};

DrivePath StagingNameIn(const DrivePath& mirrorFolder) {
    return *mirrorFolder.Join(
        QStringLiteral("~tbcopy-") +
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0'));
}

// A new, empty folder of this attempt's own inside the mirror folder; nothing when none can be
// made.
std::optional<DrivePath> MakeStagingFolder(const DrivePath& mirrorFolder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        DrivePath path = StagingNameIn(mirrorFolder);
        try {
            platform::MakeDirectory(path.Text());
            return path;
        } catch (const platform::RuntimeError& e) {
            if (e.number() != platform::errPathFileAccess) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// The staging folders given up while the program ran, recorded in the program folder before
// each takes its name, so that the next start finishes a removal that the program's end cut
// short and touches no folder but those: one per line, as drive paths.
QString DiscardListHost() {
    return platform::DriveMap::ToHost(ProgramDir + QStringLiteral("TbDiscarded.txt"));
}

QStringList ReadDiscardList() {
    QFile f(DiscardListHost());
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool WriteDiscardList(const QStringList& paths) {
    QByteArray text;
    for (const QString& p : paths) {
        text += p.toUtf8() + '\n';
    }
    return platform::WriteFileAtomically(DiscardListHost(), text) == 0;
}

// One more line, appended without a flush: the Cancel must not wait for the disk, and a line
// lost with a power cut leaves the folder to the entry's next backup.
bool RecordDiscard(const DrivePath& folder) {
    QFile f(DiscardListHost());
    return f.open(QIODevice::WriteOnly | QIODevice::Append) &&
           f.write(folder.Text().toUtf8() + '\n') > 0 && f.flush();
}

// The whole first copy: into a staging folder, then renamed to the copy path. On failure only
// the staging folder, and so only what this attempt made, is deleted.
bool FirstCopy(const DrivePath& source, const EntryPath& mirrorFolder, const DrivePath& copyPath,
               platform::NamesLeftOut* leftOut) {
    if (!CreateFullPath(mirrorFolder.Text())) {
        return false;
    }
    // What the copy's disk keeps goes with every file copied there.
    platform::ProbeCopyDisk(mirrorFolder.Text());
    const std::optional<DrivePath> made = MakeStagingFolder(*mirrorFolder.Folder());
    if (!made) {
        return false;
    }
    const QString& staging = made->Text();
    const StagingInUse inUse(staging);
    bool done = false;
    try {
        // The copies are not flushed one by one: the whole copy is, once, as the copy's last
        // step (its progress window and Cancel cover it), before its rename makes it the
        // entry's copy. Once renamed, the backup completes.
        if (ShellFileOperation(platform::FO_COPY, source.Text(), staging,
                               {.flush = true, .leftOut = leftOut})) {
            platform::RenameItem(made->Join(source.Name())->Text(), copyPath.Text());
            done = true;
        }
    } catch (const platform::RuntimeError&) {
        done = false;
    }
    if (!done) {
        DiscardStaging(*made);
        return false;
    }
    try {
        platform::RemoveDirectory(staging);
    } catch (const platform::RuntimeError&) {
    }
    return true;
}

}  // namespace

// A folder given up (a first copy cancelled or failed): it is the program's own partial copy,
// so it is removed, never sent to the trash, and off the UI thread, so that the backup answers
// at once. It first takes a new staging name, recorded before the rename (which never replaces
// an item), so that whatever bears a recorded name was put there by the program. Cut short by
// the program's end, the removal is finished at the next start, or by the entry's next backup,
// which sweeps staging names from the mirror folder.
void DiscardStaging(const DrivePath& folder) {
    DrivePath target = folder;
    try {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const DrivePath away = StagingNameIn(folder.Parent());
            if (!RecordDiscard(away)) {
                break;
            }
            try {
                platform::RenameItem(folder.Text(), away.Text());
                target = away;
                break;
            } catch (const platform::RuntimeError& e) {
                if (e.number() != platform::errFileAlreadyExists) {
                    break;
                }
            }
        }
    } catch (const platform::RuntimeError&) {
    }
    platform::RemoveInBackground(target.Text());
}

void RemoveLeftovers(const QString& mirrorFolder) {
    int err = 0;
    const platform::tree::FolderPtr mirror =
        platform::tree::Folder::Open(mirrorFolder, &err, ParentDirPath(mirrorFolder));
    std::vector<platform::tree::Entry> entries;
    if (!mirror || !mirror->List(entries, false, &err)) {
        return;
    }
    for (const platform::tree::Entry& e : entries) {
        if (!e.valid) {
            continue;
        }
        if (e.IsFolder() && platform::tree::IsStagingName(e.name) &&
            !ActiveStaging().contains(mirror->PathOf(e.name).toUpper()) &&
            !platform::BeingRemovedInBackground(mirror->PathOf(e.name))) {
            // A killed first copy can have left a large tree: it goes off the UI thread too.
            platform::RemoveInBackground(mirror->PathOf(e.name));
        } else if ((e.IsFile() || e.IsLink()) && platform::tree::IsTemporaryFileName(e.name)) {
            platform::tree::RemoveAt(*mirror, e.host, false);
        }
    }
}

void FinishDiscardedCopies(const std::vector<EntryPath>& mirrorFolders) {
    QStringList kept;
    try {
        const QStringList recorded = ReadDiscardList();
        if (recorded.isEmpty()) {
            return;
        }
        for (const QString& text : recorded) {
            const std::optional<DrivePath> path = DrivePath::Parse(text);
            if (!path || !platform::tree::IsStagingName(path->Name())) {
                continue;
            }
            const bool inMirror =
                std::any_of(mirrorFolders.begin(), mirrorFolders.end(), [&](const EntryPath& m) {
                    return m.Folder() != nullptr && path->Parent() == *m.Folder();
                });
            if (!inMirror) {
                continue;
            }
            // A drive that is not ready keeps its lines for a later start.
            if (!platform::DriveMap::IsReady(path->Text().at(0))) {
                kept.append(text);
                continue;
            }
            try {
                if (GetPathType(path->Text()) == PathFolder &&
                    platform::RemoveInBackground(path->Text())) {
                    kept.append(text);
                }
            } catch (const platform::RuntimeError&) {
                kept.append(text);
            }
        }
        if (kept != recorded) {
            WriteDiscardList(kept);
        }
    } catch (const platform::RuntimeError&) {
    }
}

FolderBackupOutcome BackupFolderFiles(const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                                      const EntryPath& strFinalBackupDir,
                                      const EntryPath& strFinalBackupPath, FolderJob* walked) {
    try {
        if (!MirrorPathsAgree(strSourcePath, strBackupDir, strFinalBackupDir, strFinalBackupPath)) {
            return FolderBackupOutcome::Failed;
        }
        // The writes go where the source and the backup folder say, as the walker's do; the
        // stored texts may differ from them in case alone. Agreeing paths are drive paths.
        const DrivePath& source = *strSourcePath.Item();
        const EntryPath mirror = MirrorFolderOf(strSourcePath, strBackupDir);
        const EntryPath copyPath = MirrorCopyPathOf(strSourcePath, strBackupDir);
        const DrivePath& copy = *copyPath.Item();
        FolderJob job;
        job.SourcePath = source.Text();
        job.CurrentDir = source.Text();
        job.BackupDir = strBackupDir.Text();
        FolderBackupOutcome done = FolderBackupOutcome::DoneCopyExists;
        RemoveLeftovers(mirror.Text());
        switch (GetPathType(copy.Text())) {
            case PathMissing: {
                platform::NamesLeftOut leftOut;
                if (!FirstCopy(source, mirror, copy, &leftOut)) {
                    return FolderBackupOutcome::Failed;
                }
                job.Mode = WalkAfterCopy;
                WalkFolderTree(job);
                // What the copy left out counts as files that failed.
                if (leftOut.count > 0) {
                    if (job.FailedCount == 0) {
                        job.FirstFailedPath = leftOut.first;
                        job.FirstFailedError = leftOut.firstError;
                    }
                    job.FailedCount += leftOut.count;
                }
                if (job.FailedCount > 0 || job.Aborted) {
                    done = FolderBackupOutcome::CopyIncomplete;
                }
                break;
            }
            case PathFolder:
                job.Mode = WalkSync;
                WalkFolderTree(job);
                break;
            default:
                return FolderBackupOutcome::Failed;  // a file stands where the copy belongs
        }
        // Nothing counts as backed up before it is on the disk: a first copy was flushed before
        // its rename made it the copy, and a re-sync flushes what it wrote before it ends.
        if (done != FolderBackupOutcome::CopyIncomplete && (job.FailedCount > 0 || job.Aborted)) {
            done = FolderBackupOutcome::ErrorLeaveRecord;
        }
        if (walked != nullptr) {
            *walked = job;
        }
        if ((done == FolderBackupOutcome::DoneCopyExists ||
             done == FolderBackupOutcome::CopyIncomplete) &&
            GetPathType(copy.Text()) == PathMissing) {
            done = FolderBackupOutcome::DoneCopyMissing;
        }
        return done;
    } catch (const platform::RuntimeError&) {
        return FolderBackupOutcome::ErrorLeaveRecord;
    }
}

}  // namespace tb
