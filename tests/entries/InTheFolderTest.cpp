#include <cerrno>

#include "FolderFixture.h"
#include "core/PublicUse.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

using namespace tb;
using platform::FILE_ATTRIBUTE_ARCHIVE;
using platform::FILE_ATTRIBUTE_READONLY;

namespace {

FolderJob Job(WalkMode mode, const QString& source, const QString& start, const QString& backup) {
    FolderJob job;
    job.Mode = mode;
    job.SourcePath = source;
    job.CurrentDir = start;
    job.BackupDir = backup;
    return job;
}

}  // namespace

TEST_F(FolderTest, LinksAreNeitherEnteredNorFollowed) {
    const QString outside = Root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile f(outside + "/secret.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    Link(kSource + "\\loop", ".");
    Link(kSource + "\\Sub\\up", "..");
    Link(kSource + "\\outside", Bytes(outside));
    Link(kSource + "\\flink", "a.txt");
    Link(kSource + "\\dangling", "nowhere");

    // Counting ends and sees the links as items, not as folders.
    FolderJob count = Job(WalkCount, kSource, kSource, "");
    WalkFolderTree(count);
    EXPECT_EQ(count.FolderCount, 1);
    EXPECT_EQ(count.FileCount, 7);
    EXPECT_EQ(count.TotalBytes, 2.0);

    // Links to files are the next test's; these are links to folders.
    ASSERT_TRUE(QFile::remove(Host(kSource + "\\flink")));
    ASSERT_TRUE(QFile::remove(Host(kSource + "\\dangling")));
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);
    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(job.FolderCount, 1);
    for (const char* l : {"\\loop", "\\Sub\\up"}) {
        EXPECT_EQ(LinkText(kCopy + l), LinkText(kSource + l)) << l;
    }
    EXPECT_EQ(LinkText(kCopy + "\\outside"), Bytes(outside));
    EXPECT_TRUE(QFileInfo(Host(kCopy + "\\outside")).isSymLink());
    EXPECT_FALSE(Exists(kCopy + "\\outside\\secret.txt") && !LinkText(kCopy + "\\outside"));

    // A link that now points elsewhere is recreated, still without being followed.
    ASSERT_TRUE(QFile::remove(Host(kSource + "\\loop")));
    Link(kSource + "\\loop", "Sub");
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(LinkText(kCopy + "\\loop"), QByteArray("Sub"));
    EXPECT_EQ(ReadFile(kSource + "\\a.txt"), "a");
}

// A copy that is a link to a file elsewhere would hold nothing once that file goes: such links
// are copied by content, by the first copy and by every later backup. A link to a file of the
// folder itself is kept as a link (its file has a copy of its own), and so is one that leads
// nowhere or to a file under no drive: none of them fails.
TEST_F(FolderTest, LinksToFilesAreCopiedByContent) {
    WriteFile(kSource + "\\real.txt", "real");
    WriteFile("C:\\Elsewhere\\other.txt", "other");
    Link(kSource + "\\link.txt", "real.txt");
    Link(kSource + "\\Sub\\far.txt", Bytes(Host("C:\\Elsewhere\\other.txt")));
    const qint64 otherTime = MtimeNs("C:\\Elsewhere\\other.txt");

    FolderJob job;
    ASSERT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    for (const auto& [copy, content] :
         {std::pair{"\\link.txt", "real"}, std::pair{"\\Sub\\far.txt", "other"}}) {
        EXPECT_EQ(ReadFile(kCopy + copy), content) << copy;
    }
    EXPECT_EQ(LinkText(kCopy + "\\link.txt"), QByteArray("real.txt"));
    EXPECT_FALSE(LinkText(kCopy + "\\Sub\\far.txt"));
    EXPECT_EQ(MtimeNs(kCopy + "\\Sub\\far.txt"), otherTime);
    // The linked file itself is the user's: nothing is written through the link.
    EXPECT_TRUE(LinkText(kSource + "\\link.txt"));

    // A re-sync copies a changed linked file by content; a new link inside is a link.
    WriteFile("C:\\Elsewhere\\other.txt", "other, changed");
    SetMtimeNs("C:\\Elsewhere\\other.txt", MtimeNs(kCopy + "\\Sub\\far.txt") + 5'000'000'000);
    Link(kSource + "\\new.txt", "real.txt");
    ASSERT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\far.txt"), "other, changed");
    EXPECT_EQ(LinkText(kCopy + "\\new.txt"), QByteArray("real.txt"));
    EXPECT_EQ(ReadFile(kCopy + "\\new.txt"), "real");

    // Links that lead nowhere or outside every drive are kept as links; their neighbours are
    // copied.
    WriteFile(kSource + "\\plain.txt", "plain");
    Link(kSource + "\\dangling.txt", "nowhere");
    ASSERT_EQ(::symlink("/etc/passwd", Bytes(Host(kSource + "\\away.txt")).constData()), 0);
    ASSERT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(ReadFile(kCopy + "\\plain.txt"), "plain");
    EXPECT_EQ(LinkText(kCopy + "\\dangling.txt"), QByteArray("nowhere"));
    EXPECT_EQ(LinkText(kCopy + "\\away.txt"), QByteArray("/etc/passwd"));

    // The same for a first copy: the copy is made and complete.
    ASSERT_TRUE(QDir(Host(kCopy)).removeRecursively());
    ASSERT_EQ(Backup(&job), FolderBackupOutcome::DoneCopyExists);
    EXPECT_EQ(job.FailedCount, 0);
    EXPECT_EQ(ReadFile(kCopy + "\\link.txt"), "real");
    EXPECT_EQ(LinkText(kCopy + "\\dangling.txt"), QByteArray("nowhere"));
    EXPECT_EQ(LinkText(kCopy + "\\away.txt"), QByteArray("/etc/passwd"));
    EXPECT_EQ(ReadFile(kCopy + "\\Sub\\far.txt"), "other, changed");
}

// A copy is never written through a link in the target tree: a folder of the mirror that is a
// link fails its files, a copy that is a link is replaced by the file.
TEST_F(FolderTest, NeverWritesThroughALink) {
    const QString outside = Root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    auto writeOutside = [&](const char* name, const QByteArray& content) {
        QFile f(outside + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ASSERT_EQ(::chmod(Bytes(outside + "/" + name).constData(), 0444), 0);
    };
    auto outsideUntouched = [&](const char* name, const QByteArray& content) {
        QFile f(outside + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content) << name;
        struct stat st {};
        EXPECT_EQ(::stat(Bytes(outside + "/" + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << name;
    };
    writeOutside("b.txt", "victim b");
    writeOutside("victim.txt", "victim");

    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    ASSERT_EQ(Backup(), FolderBackupOutcome::DoneCopyExists);

    // A folder of the mirror and a copy have become links to places outside.
    ASSERT_TRUE(QDir(Host(kCopy + "\\Sub")).removeRecursively());
    Link(kCopy + "\\Sub", Bytes(outside));
    ASSERT_TRUE(QFile::remove(Host(kCopy + "\\a.txt")));
    Link(kCopy + "\\a.txt", Bytes(outside + "/victim.txt"));
    WriteFile(kSource + "\\a.txt", "changed a");
    WriteFile(kSource + "\\Sub\\b.txt", "changed b");

    FolderJob job;
    EXPECT_EQ(Backup(&job), FolderBackupOutcome::ErrorLeaveRecord);
    EXPECT_EQ(job.FailedCount, 1);
    outsideUntouched("b.txt", "victim b");
    outsideUntouched("victim.txt", "victim");
    EXPECT_FALSE(LinkText(kCopy + "\\a.txt"));
    EXPECT_EQ(ReadFile(kCopy + "\\a.txt"), "changed a");
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());

    // The same on the way back: a folder of the source that has become a link.
    ASSERT_TRUE(QFile::remove(Host(kCopy + "\\a.txt")));
    WriteFile(kCopy + "\\a.txt", "a from the copy");
    ASSERT_TRUE(QFile::remove(Host(kCopy + "\\Sub")));
    WriteFile(kCopy + "\\Sub\\b.txt", "from the copy");
    ASSERT_TRUE(QDir(Host(kSource + "\\Sub")).removeRecursively());
    Link(kSource + "\\Sub", Bytes(outside));
    FolderJob restore = Job(WalkRestore, kSource, kCopy, kBackupDir);
    WalkFolderTree(restore);
    EXPECT_EQ(restore.FailedCount, 1);
    EXPECT_EQ(ReadFile(kSource + "\\a.txt"), "a from the copy");
    outsideUntouched("b.txt", "victim b");
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

TEST_F(FolderTest, CountingFilesFoldersAndBytes) {
    WriteFile("C:\\Big\\big.bin", "");
    ASSERT_EQ(::truncate(Bytes(Host("C:\\Big\\big.bin")).constData(), 3221225472LL), 0);
    MakeDirs("C:\\Big\\A\\B");
    MakeDirs("C:\\Big\\C");
    FolderJob job = Job(WalkCount, "C:\\Big", "C:\\Big", "");
    WalkFolderTree(job);
    EXPECT_EQ(job.FileCount, 1);
    EXPECT_EQ(job.TotalBytes, 3221225472.0);
    EXPECT_EQ(job.FolderCount, 3);

    // A folder that cannot be listed counts nothing.
    platform::InjectFault("list", EIO);
    FolderJob none = Job(WalkCount, "C:\\Big", "C:\\Big", "");
    WalkFolderTree(none);
    EXPECT_EQ(none.FileCount, 0);
    EXPECT_EQ(none.FolderCount, 0);
    EXPECT_EQ(none.TotalBytes, 0.0);
}

TEST_F(FolderTest, RestoreMapsCopiesBackBelowTheSourceDrive) {
    struct Case {
        const char* backupDir;
        const char* copy;
    };
    // An ordinary backup folder, and one that is the root of a removable drive.
    for (const Case& c :
         {Case{"D:\\Backup", "D:\\Backup\\Data\\Docs"}, Case{"E:\\", "E:\\Data\\Docs"}}) {
        SCOPED_TRACE(c.backupDir);
        ASSERT_TRUE(QDir(Host("C:\\Data")).removeRecursively() || !Exists("C:\\Data"));
        const QString copy = c.copy;
        WriteFile(copy + "\\a.txt", "copy a");
        WriteFile(copy + "\\Sub\\Deep\\b.txt", "copy b");
        MakeDirs(copy + "\\EmptyInCopy");
        WriteFile(kSource + "\\a.txt", "old a");
        MakeReadOnly(kSource + "\\a.txt");
        WriteFile(kSource + "\\only.txt", "only at the source");

        FolderJob job = Job(WalkRestore, kSource, copy, c.backupDir);
        WalkFolderTree(job);
        EXPECT_EQ(job.FailedCount, 0);
        EXPECT_EQ(job.FolderCount, 3);
        EXPECT_EQ(ReadFile(kSource + "\\a.txt"), "copy a");
        EXPECT_EQ(ReadFile(kSource + "\\Sub\\Deep\\b.txt"), "copy b");
        EXPECT_EQ(ReadFile(kSource + "\\only.txt"), "only at the source");
        EXPECT_FALSE(Exists(kSource + "\\EmptyInCopy"));
        for (const char* f : {"\\a.txt", "\\Sub\\Deep\\b.txt"}) {
            EXPECT_EQ(Attributes(kSource + f) & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
                      0u)
                << f;
        }
    }
}

TEST_F(FolderTest, RestoreTakesOnlyFoldersStrictlyBelowTheBackupFolder) {
    // D:\Backup2\Data\Docs is no copy under D:\Backup, and D:\Backup itself maps to no place.
    for (const char* start : {"D:\\Backup2\\Data\\Docs", "D:\\Backup"}) {
        SCOPED_TRACE(start);
        WriteFile(QString(start) + "\\x.txt", "x");
        FolderJob job = Job(WalkRestore, kSource, start, kBackupDir);
        ProcessFolderFiles(job);
        WalkFolderTree(job);
        EXPECT_EQ(Names("C:\\"), QStringList{"Program"});
        EXPECT_EQ(job.FailedCount, 0);
    }
}

// A restore writes the copy's content into the source path: a link standing there is replaced
// by the file, never written through.
TEST_F(FolderTest, RestoreReplacesASourceLinkAndLeavesItsFileAlone) {
    WriteFile("C:\\Elsewhere\\target.txt", "the user's other file");
    WriteFile(kCopy + "\\l.txt", "from the copy");
    Link(kSource + "\\l.txt", Bytes(Host("C:\\Elsewhere\\target.txt")));
    FolderJob restore = Job(WalkRestore, kSource, kCopy, kBackupDir);
    WalkFolderTree(restore);
    EXPECT_EQ(restore.FailedCount, 0);
    EXPECT_FALSE(LinkText(kSource + "\\l.txt"));
    EXPECT_EQ(ReadFile(kSource + "\\l.txt"), "from the copy");
    EXPECT_EQ(ReadFile("C:\\Elsewhere\\target.txt"), "the user's other file");
}
