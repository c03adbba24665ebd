#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "FolderFixture.h"
#include "core/PublicUse.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "platform_ui/Ui.h"
#include "support/Mounts.h"

using namespace tb;
using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_READONLY;

namespace {

// Restores the shell's progress window and step hook whatever a test did with them.
struct ShellScriptGuard {
    platform::ShellUi saved = platform::GetShellUi();
    ~ShellScriptGuard() {
        platform::SetShellStepHook({});
        platform::SetShellItemHook({});
        platform::SetShellUi(saved);
    }
};

}  // namespace

TEST_F(FolderTest, FirstBackupCopiesTheWholeTreeAndTidiesAttributes) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\ro.txt", "read-only");
    MakeReadOnly(kSource + "\\ro.txt");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    WriteFile(kSource + "\\Sub\\Deep\\c.txt", "c");
    MakeDirs(kSource + "\\Empty");
    MakeDirs(kSource + "\\EmptyNested\\Inner");
    // What else lies in the mirror folder is not touched.
    WriteFile(kMirror + "\\Other\\keep.txt", "keep");

    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FolderCount, 5);
    EXPECT_EQ(job.FailedCount, 0);

    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "a");
    EXPECT_EQ(ReadFile(kCopy + "\\ro.txt"), "read-only");
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\b.txt"), "b");
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\Deep\\c.txt"), "c");
    EXPECT_TRUE(QFileInfo(Host(kCopy + "\\Empty")).isDir());
    EXPECT_TRUE(QFileInfo(Host(kCopy + "\\EmptyNested\\Inner")).isDir());
    // Only the copy and what was there before: no temporary folder is left.
    EXPECT_EQ(Names(kMirror), (QStringList{"Docs", "Other"}));
    EXPECT_EQ(ReadFile(kMirror + "\\Other\\keep.txt"), "keep");

    for (const char* f : {"\\a.txt", "\\ro.txt", "\\Sub\\b.txt", "\\Sub\\Deep\\c.txt"}) {
        EXPECT_EQ(Attributes(kSource + f) & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), 0u)
            << f;
        EXPECT_FALSE(IsReadOnlyOnDisk(kCopy + f)) << f;
    }
}

TEST_F(FolderTest, LaterBackupsCopyOnlyWhatChanged) {
    for (const char* f :
         {"\\same.txt", "\\changed.txt", "\\touched.txt", "\\gone.txt", "\\Sub\\same.txt"}) {
        WriteFile(kSource + f, "old");
    }
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    const ino_t same = Inode(kCopy + "\\same.txt");
    const ino_t subSame = Inode(kCopy + "\\Sub\\same.txt");
    const ino_t touched = Inode(kCopy + "\\touched.txt");
    const qint64 sameTime = MtimeNs(kCopy + "\\same.txt");

    // Nothing changed: nothing is copied.
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(Inode(kCopy + "\\same.txt"), same);
    EXPECT_EQ(Inode(kCopy + "\\touched.txt"), touched);

    WriteFile(kSource + "\\changed.txt", "new content");
    SetMtimeNs(kSource + "\\touched.txt", MtimeNs(kSource + "\\touched.txt") + 5'000'000'000);
    WriteFile(kSource + "\\new.txt", "new");
    WriteFile(kSource + "\\NewSub\\n.txt", "n");
    MakeDirs(kSource + "\\NewEmpty\\Inner");
    ASSERT_TRUE(QFile::remove(Host(kSource + "\\gone.txt")));

    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(ReadFile(kCopy + "\\changed.txt"), "new content");
    EXPECT_NE(Inode(kCopy + "\\touched.txt"), touched);
    EXPECT_EQ(MtimeNs(kCopy + "\\touched.txt"), MtimeNs(kSource + "\\touched.txt"));
    EXPECT_EQ(ReadFile(kCopy + "\\new.txt"), "new");
    EXPECT_EQ(ReadFile(kCopy + "\\NewSub\\n.txt"), "n");
    // Unchanged copies were not written again.
    EXPECT_EQ(Inode(kCopy + "\\same.txt"), same);
    EXPECT_EQ(MtimeNs(kCopy + "\\same.txt"), sameTime);
    EXPECT_EQ(Inode(kCopy + "\\Sub\\same.txt"), subSame);
    // The walk deletes nothing, and makes folders only for files.
    EXPECT_EQ(ReadFile(kCopy + "\\gone.txt"), "old");
    EXPECT_FALSE(Exists(kCopy + "\\NewEmpty"));
    for (const char* f : {"\\changed.txt", "\\touched.txt", "\\new.txt", "\\NewSub\\n.txt"}) {
        EXPECT_EQ(Attributes(kSource + f) & FILE_ATTRIBUTE_ARCHIVE, 0u) << f;
    }
}

// After a first backup, each case changes one file and says whether the next backup copies it.
TEST_F(FolderTest, WhichFilesTheQuickCheckCopies) {
    enum Change { NewerArchiveCleared, CopyNewer, CopyCutShort, CopyReadOnly };
    const struct {
        Change change;
        const char* what;
        bool copied;
    } cases[] = {
        {NewerArchiveCleared, "archive cleared by another program, written after its copy", true},
        {CopyNewer, "copy written later than its source", false},
        // The last-write rule alone: a copy with its source's time is up to date. Copies are
        // flushed before a backup counts as done, so a crash cannot leave one cut short.
        {CopyCutShort, "copy of another size, same time", false},
        {CopyReadOnly, "source changed, its copy read-only", true},
    };
    auto name = [](int i) { return QStringLiteral("\\f%1.txt").arg(i); };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        WriteFile(kSource + name(i), "old");
    }
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    std::vector<ino_t> before;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString src = kSource + name(i);
        const QString copy = kCopy + name(i);
        before.push_back(Inode(copy));
        switch (cases[i].change) {
            case NewerArchiveCleared:
                WriteFile(src, "NEW");
                SetMtimeNs(src, MtimeNs(copy) + 10'000'000'000);
                platform::SetAttributes(src, 0);
                break;
            case CopyNewer:
                SetMtimeNs(copy, MtimeNs(copy) + 10'000'000'000);
                break;
            case CopyCutShort: {
                const qint64 time = MtimeNs(copy);
                ASSERT_EQ(::truncate(Bytes(Host(copy)).constData(), 1), 0);
                SetMtimeNs(copy, time);
                break;
            }
            case CopyReadOnly:
                MakeReadOnly(copy);
                WriteFile(src, "NEW");
                break;
        }
    }
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(Inode(kCopy + name(i)) != before[i], cases[i].copied) << cases[i].what;
        if (cases[i].copied) {
            EXPECT_EQ(ReadFile(kCopy + name(i)), ReadFile(kSource + name(i))) << cases[i].what;
        }
    }
}

TEST_F(FolderTest, AFileThatCannotBeCopiedLeavesTheRecord) {
    for (const char* f : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        WriteFile(kSource + f, "old");
    }
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    for (const char* f : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        WriteFile(kSource + f, "new");
    }
    platform::InjectFault("copy", ENOSPC, 1, 1);  // one of the copies finds the disk full
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::ErrorLeaveRecord);
    EXPECT_EQ(job.FailedCount, 1);
    QStringList failed;
    for (const char* f : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        if (ReadFile(kCopy + f) == "old") {
            failed << f;
            // The file that failed keeps its archive bit and goes the next time.
            EXPECT_NE(Attributes(kSource + f) & FILE_ATTRIBUTE_ARCHIVE, 0u);
        } else {
            EXPECT_EQ(ReadFile(kCopy + f), "new");
        }
    }
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(ReadFile(kCopy + failed[0]), "new");
}

TEST_F(FolderTest, AFailedFirstCopyRemovesOnlyWhatItMade) {
    ShellScriptGuard guard;
    for (int n = 0; n < 6; ++n) {
        WriteFile(kSource + QStringLiteral("\\f%1.txt").arg(n), "data");
    }
    WriteFile(kMirror + "\\Other\\keep.txt", "keep");

    // The disk fills up halfway.
    platform::InjectFault("copy", ENOSPC, 1, 3);
    EXPECT_EQ(Backup(), FolderBackupOutcome::Failed);
    EXPECT_EQ(Names(kMirror), QStringList{"Other"});
    EXPECT_EQ(ReadFile(kMirror + "\\Other\\keep.txt"), "keep");
    platform::ClearFaults();

    // Cancelled while another run of the same entry finished a good copy meanwhile: that copy
    // is not this attempt's and stays.
    std::atomic<bool> made{false};
    platform::SetShellStepHook([this, &made] {
        if (!made.exchange(true)) {
            WriteFile(kCopy + "\\good.txt", "good");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    platform::ShellUi ui;
    ui.progressCancelled = [](const QString&) { return true; };
    platform::SetShellUi(ui);
    EXPECT_EQ(Backup(), FolderBackupOutcome::Failed);
    EXPECT_EQ(ReadFile(kCopy + "\\good.txt"), "good");
    EXPECT_EQ(Names(kMirror), (QStringList{"Docs", "Other"}));
}

// A first copy goes past an item it cannot read, but a full disk, a drive gone or a failed flush
// still keep nothing of it, items left out or not.
TEST_F(FolderTest, AFirstCopyKeepsNothingOnAFullDiskADriveGoneOrAFailedFlush) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\b.txt", "b");
    WriteFile(kSource + "\\B\\Deep\\z.txt", "z");
    const ShellScriptGuard guard;
    platform::SetShellItemHook([this](const QString& item) {
        if (item == kSource + "\\B") {
            platform::InjectFault("opendir", EACCES);
        }
    });
    const struct {
        const char* what;
        const char* call;
        int err;
    } stops[] = {
        {"full disk", "copy", ENOSPC},
        {"drive gone", "copy", ENOMEDIUM},
        {"failed flush", "syncfs", EIO},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE(s.what);
        platform::InjectFault(s.call, s.err);
        FolderJob job;
        EXPECT_EQ(Backup(&job), FolderBackupOutcome::Failed);
        EXPECT_TRUE(Names(kMirror).isEmpty());
        platform::ClearFaults();
    }
    // Without them the same copy is kept, with the folder left out.
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::CopyIncomplete);
    EXPECT_EQ(job.FailedCount, 1);
    EXPECT_EQ(job.FirstFailedPath, kSource + "\\B");
    EXPECT_EQ(job.FirstFailedError, platform::errPermissionDenied);
    EXPECT_EQ(Names(kCopy), (QStringList{"a.txt", "b.txt"}));
    platform::SetShellItemHook({});
}

TEST_F(FolderTest, AFileAtTheCopyPathFailsAndStays) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kCopy, "a file");
    EXPECT_EQ(Backup(), FolderBackupOutcome::Failed);
    EXPECT_EQ(ReadFile(kCopy), "a file");
    EXPECT_EQ(Names(kMirror), QStringList{"Docs"});
}

TEST_F(FolderTest, StoredPathsThatDisagreeWithTheLayoutAreNotWritten) {
    WriteFile(kSource + "\\a.txt", "a");
    MakeDirs("D:\\Elsewhere\\Docs");
    const struct {
        const char* finalDir;
        const char* finalPath;
    } cases[] = {
        {"D:\\Elsewhere", "D:\\Elsewhere\\Docs"},
        {"D:\\Backup\\Data", "D:\\Elsewhere\\Docs"},
        {"D:\\Backup\\Data\\..\\..\\Elsewhere", "D:\\Backup\\Data\\..\\..\\Elsewhere\\Docs"},
        {"D:\\Backup\\Data", "D:\\Backup\\Data\\Other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupFolderFiles(kSource, kBackupDir, c.finalDir, c.finalPath),
                  FolderBackupOutcome::Failed)
            << c.finalPath;
    }
    EXPECT_TRUE(Names("D:\\Elsewhere\\Docs").isEmpty());
    EXPECT_FALSE(Exists(kMirror));
    // Case alone does not matter; the copy goes where the source and the backup folder say.
    EXPECT_EQ(BackupFolderFiles(kSource, kBackupDir, "D:\\backup\\DATA", "d:\\BACKUP\\Data\\docs"),
              FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "a");
}

TEST_F(FolderTest, ABackupFolderInsideTheSourceIsNotWalked) {
    // The entry C:\Data kept in C:\Data\Backup: its copy is C:\Data\Backup\Data.
    const QString source = "C:\\Data";
    const QString backupDir = "C:\\Data\\Backup";
    const QString copy = "C:\\Data\\Backup\\Data";
    WriteFile(source + "\\a.txt", "a");
    WriteFile(source + "\\Sub\\b.txt", "b");
    MakeDirs(copy);
    FolderJob job;
    EXPECT_EQ(BackupFolderFiles(source, backupDir, backupDir, copy, &job),
              FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(ReadFile(copy + "\\a.txt"), "a");
    EXPECT_EQ(ReadFile(copy + "\\Sub\\b.txt"), "b");
    EXPECT_FALSE(Exists(copy + "\\Backup"));
    EXPECT_EQ(job.FolderCount, 1);
}

// The walker's temporary names are its own: never copied, listed or counted; what a killed run
// left of them in the mirror folder goes at the next backup, and nothing else does.
TEST_F(FolderTest, OwnTemporaryNamesAreNeverCopiedAndLeftoversGo) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    // Left by a killed restore in the source: not ours to remove there, but never copied.
    WriteFile(kSource + "\\.tb-1f2e3d.tmp", "half");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    EXPECT_FALSE(Exists(kCopy + "\\.tb-1f2e3d.tmp"));

    // A killed first copy of another attempt and a killed re-sync.
    WriteFile(kMirror + "\\~tbcopy-0123456789abcdef\\Docs\\a.txt", "half");
    LeftByAKill(kMirror + "\\~tbcopy-0123456789abcdef");
    WriteFile(kCopy + "\\Sub\\.tb-00ff.tmp", "half");
    // The user's own files whose names only look alike, and a folder of the look of ours that
    // the program did not make.
    WriteFile(kMirror + "\\~tbcopy-00000000000000ee\\mine.txt", "user");
    const QStringList users = {kMirror + "\\~tbcopy-mine",
                               kMirror + "\\~tbcopy-0123456789abcdeg",
                               kMirror + "\\~tbcopy-00000000000000ee\\mine.txt",
                               kCopy + "\\.tb-notes.tmp",
                               kCopy + "\\Sub\\x.tb-00ff.tmp",
                               kCopy + "\\.tb-00ff.txt"};
    for (const QString& u : users) {
        WriteFile(u, "user");
    }
    FolderJob count;
    count.Mode = WalkCount;
    count.CurrentDir = kSource;
    WalkFolderTree(count);
    EXPECT_EQ(count.FileCount, 2);

    WriteFile(kSource + "\\a.txt", "a changed");
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
    EXPECT_FALSE(Exists(kMirror + "\\~tbcopy-0123456789abcdef"));
    EXPECT_FALSE(Exists(kCopy + "\\Sub\\.tb-00ff.tmp"));
    EXPECT_FALSE(Exists(kCopy + "\\.tb-1f2e3d.tmp"));
    for (const QString& u : users) {
        EXPECT_EQ(ReadFile(u), "user") << u.toStdString();
    }
    EXPECT_EQ(ReadFile(kSource + "\\.tb-1f2e3d.tmp"), "half");
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "a changed");

    // A restore never writes them into the source.
    WriteFile(kCopy + "\\Sub\\.tb-abc.tmp", "half");
    WriteFile(kCopy + "\\.tb-abc.lnk", "half");
    FolderJob restore;
    restore.Mode = WalkRestore;
    restore.SourcePath = kSource;
    restore.CurrentDir = kCopy;
    restore.BackupDir = kBackupDir;
    WalkFolderTree(restore);
    EXPECT_EQ(restore.FailedCount, 0);
    EXPECT_FALSE(Exists(kSource + "\\Sub\\.tb-abc.tmp"));
    EXPECT_FALSE(Exists(kSource + "\\.tb-abc.lnk"));
    EXPECT_EQ(ReadFile(kSource + "\\Sub\\b.txt"), "b");
}

// A leftover staging folder (a killed first copy may leave a large one) goes on the removals'
// own thread: the backup answers before the removal ends.
TEST_F(FolderTest, ALeftoverGoesWhileTheBackupAnswers) {
    WriteFile(kSource + "\\a.txt", "a");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    const QString left = kMirror + "\\~tbcopy-0123456789abcdef";
    WriteFile(left + "\\Docs\\a.txt", "half");
    LeftByAKill(left);
    std::atomic<bool> go{false};
    platform::SetBackgroundRemovalHook([&go](const QByteArray&) {
        while (!go) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    struct Release {
        std::atomic<bool>& go;
        ~Release() {
            go = true;
            platform::WaitForBackgroundRemovals(10000);
            platform::SetBackgroundRemovalHook({});
        }
    } release{go};
    WriteFile(kSource + "\\a.txt", "a changed");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    EXPECT_TRUE(platform::BeingRemovedInBackground(left));
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "a changed");
    go = true;
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
    EXPECT_FALSE(Exists(left));
}

// A leftover staging folder goes without crossing into a mount inside it.
TEST_F(FolderTest, LeftoversGoWithoutCrossingIntoAMount) {
    WriteFile(kSource + "\\a.txt", "a");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    int n = 0;
    for (const TestMounts::Kind kind : {TestMounts::Tmpfs, TestMounts::Bind}) {
        SCOPED_TRACE(TestMounts::Name(kind));
        const QString left = kMirror + "\\~tbcopy-0123456789abcdef";
        WriteFile(left + "\\Docs\\a.txt", "half");
        LeftByAKill(left);
        TestMounts mounts;
        if (!mounts.Mount(kind, Host(left + "\\Docs\\mnt"),
                          Root() + QStringLiteral("/elsewhere%1").arg(n++))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        WriteFile(left + "\\Docs\\mnt\\mounted.txt", "mounted");
        WriteFile(kSource + "\\a.txt", QByteArray("a changed ") + TestMounts::Name(kind));
        ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
        ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
        EXPECT_EQ(ReadFile(left + "\\Docs\\mnt\\mounted.txt"), "mounted");
        EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), QByteArray("a changed ") + TestMounts::Name(kind));
        mounts.UnmountAll();
        QDir(Host(left)).removeRecursively();
    }
}

// A name a drive path cannot hold is a host name like any other inside the tree: it is copied
// with its neighbours, and the backup is complete. (A name the backup drive refuses is left out
// by itself: HostNamesTest.)
TEST_F(FolderTest, ANameThatIsNoDrivePathNameIsCopiedWithItsNeighbours) {
    WriteFile(kSource + "\\plain.txt", "plain");
    WriteFile(kSource + "\\Sub\\z.txt", "z");
    const QByteArray bad = Bytes(Host(kSource)) + "/bad\xff\xfe.txt";
    {
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "bad", 3), 3);
        ::close(fd);
    }
    const QByteArray badCopy = Bytes(Host(kCopy)) + "/bad\xff\xfe.txt";
    auto copied = [&] {
        char buf[8] = {};
        const int fd = ::open(badCopy.constData(), O_RDONLY);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, buf, sizeof buf);
        if (fd >= 0) {
            ::close(fd);
        }
        return n < 0 ? QByteArray() : QByteArray(buf, n);
    };
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(copied(), "bad");
    EXPECT_EQ(ReadFile(kCopy + "\\plain.txt"), "plain");
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\z.txt"), "z");

    WriteFile(kSource + "\\later.txt", "later");
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(ReadFile(kCopy + "\\later.txt"), "later");
    QStringList names = Names(kCopy);  // Qt does not list the name that is not UTF-8
    names.sort();
    EXPECT_EQ(names, (QStringList{"Sub", "later.txt", "plain.txt"}));
    // The temporary folder's clean-up cannot name them.
    ASSERT_EQ(::unlink(bad.constData()), 0);
    ASSERT_EQ(::unlink(badCopy.constData()), 0);
}

// A backup counts as done only once its copies are on the disk: the first copy is flushed
// before it is renamed into place, a re-sync before it is recorded.
TEST_F(FolderTest, NothingCountsAsBackedUpBeforeItIsFlushed) {
    WriteFile(kSource + "\\a.txt", "a");
    platform::InjectFault("syncfs", EIO);
    EXPECT_EQ(Backup(), FolderBackupOutcome::Failed);
    EXPECT_FALSE(Exists(kCopy));
    EXPECT_TRUE(Names(kMirror).isEmpty());
    platform::ClearFaults();

    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    WriteFile(kSource + "\\a.txt", "a changed");
    platform::InjectFault("syncfs", EIO, 2);
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::ErrorLeaveRecord);
    // Its bits wait for the flush: the file is copied again the next time.
    EXPECT_NE(Attributes(kSource + "\\a.txt") & FILE_ATTRIBUTE_ARCHIVE, 0u);
    platform::ClearFaults();
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(Attributes(kSource + "\\a.txt") & FILE_ATTRIBUTE_ARCHIVE, 0u);
}

// The flushes a backup makes: one before a first copy becomes the copy, one at the end of a
// re-sync that wrote something, none for a re-sync that found nothing to do.
TEST_F(FolderTest, ABackupFlushesOnlyWhatItWrote) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    platform::InjectFault("syncfs", EIO, 1, 1);  // a second flush of the first backup fails
    EXPECT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    platform::ClearFaults();

    platform::InjectFault("syncfs", EIO);
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);

    // The fault still waits, for the first backup that writes.
    WriteFile(kSource + "\\Sub\\b.txt", "b changed");
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::ErrorLeaveRecord);
    EXPECT_EQ(job.FailedCount, 1);
    EXPECT_EQ(job.FirstFailedPath, kCopy);
    EXPECT_EQ(job.FirstFailedError, platform::errDeviceIO);
    EXPECT_NE(Attributes(kSource + "\\Sub\\b.txt") & FILE_ATTRIBUTE_ARCHIVE, 0u);
    platform::ClearFaults();
    EXPECT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(Attributes(kSource + "\\Sub\\b.txt") & FILE_ATTRIBUTE_ARCHIVE, 0u);
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\b.txt"), "b changed");
}

// Backups clear the archive and read-only bits of the sources they copied and keep the hidden
// and system bits, on the sources and on the copies, whether a file had a record before or not.
TEST_F(FolderTest, BackupsKeepHiddenAndSystemBits) {
    using platform::FILE_ATTRIBUTE_HIDDEN;
    using platform::FILE_ATTRIBUTE_SYSTEM;
    const struct {
        const char* name;
        quint32 bits;  // set on the source before the first backup; 0 leaves it without a record
    } cases[] = {
        {"\\plain.txt", 0},
        {"\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"\\Sub\\system.txt", FILE_ATTRIBUTE_SYSTEM},
        {"\\Sub\\both-ro.txt",
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
    };
    constexpr quint32 kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const auto& c : cases) {
        WriteFile(kSource + c.name, "one");
        if (c.bits != 0) {
            platform::SetAttributes(kSource + c.name, c.bits);
        }
    }
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            const quint32 source = Attributes(kSource + c.name);
            EXPECT_EQ(source & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), 0u)
                << when << c.name;
            EXPECT_EQ(source & kKept, c.bits & kKept) << when << c.name;
            EXPECT_EQ(Attributes(kCopy + c.name) & kKept, c.bits & kKept) << when << c.name;
        }
    };
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    check("first backup ");
    for (const auto& c : cases) {
        WriteFile(kSource + c.name, "two, longer");
    }
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    check("re-sync ");
    for (const auto& c : cases) {
        EXPECT_EQ(ReadFile(kCopy + c.name), "two, longer") << c.name;
    }
}

// A file changed after its copy was made, before the walk ends, still reads as changed: its
// bits are cleared for what was copied, not for what it has become.
TEST_F(FolderTest, AFileChangedWhileItsBackupRunsIsCopiedAgain) {
    WriteFile(kSource + "\\a.txt", "one");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    WriteFile(kSource + "\\a.txt", "two!");
    const qint64 changed = MtimeNs(kSource + "\\a.txt");
    // The start folder's files are copied before its sub-folders are treated: by then a.txt
    // has its copy, and it changes again with the same last-write time.
    SetWalkFolderHook([&](const QString& folder) {
        if (folder.endsWith(QLatin1String("\\Sub"))) {
            WriteFile(kSource + "\\a.txt", "three");
            SetMtimeNs(kSource + "\\a.txt", changed);
        }
    });
    EXPECT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    SetWalkFolderHook({});
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "two!");
    EXPECT_NE(Attributes(kSource + "\\a.txt") & FILE_ATTRIBUTE_ARCHIVE, 0u);
    EXPECT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "three");
}
