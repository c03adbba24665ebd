#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <map>
#include <ostream>
#include <string>

#include "entries/EntriesFixture.h"
#include "support/LoopFs.h"

// The disks people back up to, each a real file system on a loop image mounted as the stick E:
// that holds the backup folder: a re-sync with nothing changed replaces no copy, whatever step
// the disk keeps times to, and a restore never hands out permission bits the disk invented.

namespace {

struct Disk {
    LoopFs::Kind kind;
    const char* options;
    // The copies' permission bits come back: the disk keeps them, or keeps them for us in the
    // attribute record.
    bool bitsCome;
    bool records;  // the disk holds the attribute record
    bool invents;  // the disk shows permission bits of its own
};

void PrintTo(const Disk& d, std::ostream* os) {
    *os << LoopFs::Name(d.kind) << ' ' << d.options;
}

const Disk kDisks[] = {
    {LoopFs::Ext4, "", true, true, false},
    {LoopFs::Xfs, "", true, true, false},
    {LoopFs::Btrfs, "", true, true, false},
    {LoopFs::Ntfs3g, "", true, true, true},
    {LoopFs::Ntfs3g, "dmask=0077,fmask=0177", true, true, true},
    {LoopFs::Ntfs3g, "permissions", true, true, false},
    {LoopFs::ExfatFuse, "", false, false, true},
    {LoopFs::Vfat, "", false, false, true},
    {LoopFs::ExfatKernel, "", false, false, true},
    {LoopFs::Ntfs3, "", true, true, true},
};

const QString kTree = QStringLiteral("C:\\Data\\Tree");
const QString kOne = QStringLiteral("C:\\Data\\one.sh");
const QString kCopies = QStringLiteral("E:\\Bk\\Data\\Tree");
const QString kOneCopy = QStringLiteral("E:\\Bk\\Data\\one.sh");

// The sources and their bits; times with nanoseconds that no coarse disk keeps.
struct Source {
    const char* name;
    mode_t mode;
};
const Source kSources[] = {
    {"a.txt", 0644}, {"run.sh", 0755}, {"key.txt", 0600}, {"Sub\\b.txt", 0644}};

mode_t UserDefault() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

class BackupDiskTest : public EntriesTest, public ::testing::WithParamInterface<Disk> {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        if (!fs_.Mount(GetParam().kind, Root() + "/images", Host("E:\\"), 0,
                       QString::fromLatin1(GetParam().options))) {
            GTEST_SKIP() << LoopFs::Name(GetParam().kind) << ": " << fs_.Why().toStdString();
        }
        qint64 at = 1700000001123456789;
        for (const Source& s : kSources) {
            const QString path = kTree + "\\" + QString::fromLatin1(s.name);
            WriteFile(path, QByteArray("content of ") + s.name);
            SetMode(path, s.mode);
            SetMtimeNs(path, at += 1000);
        }
        WriteFile(kOne, "echo one");
        SetMode(kOne, 0755);
        SetMtimeNs(kOne, at + 1000);
        ASSERT_TRUE(LoadRecords(
            {EntryRecord("Tree", kTree, "E:\\Bk"), EntryRecord("one.sh", kOne, "E:\\Bk")},
            Options{.dirs = {QStringLiteral("E:\\Bk")}}));
        ClickBackup(0);
        ClickBackup(1);
        ASSERT_TRUE(Boxes().empty()) << Boxes().front().prompt.toStdString();
        for (const Source& s : kSources) {
            ASSERT_EQ(ReadFile(kCopies + "\\" + QString::fromLatin1(s.name)),
                      QByteArray("content of ") + s.name);
        }
        ASSERT_EQ(ReadFile(kOneCopy), "echo one");
    }

    void RestoreAll() {
        platform::MsgBoxScript::Answer(platform::vbOK);
        Form().Toolbar1_ButtonClick(3);
    }

    struct stat Stat(const QString& drivePath) const {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(Host(drivePath)).constData(), &st), 0)
            << drivePath.toStdString();
        return st;
    }
    mode_t Mode(const QString& drivePath) const { return Stat(drivePath).st_mode & 07777; }
    void SetMode(const QString& drivePath, mode_t mode) const {
        ASSERT_EQ(::chmod(QFile::encodeName(Host(drivePath)).constData(), mode), 0);
    }
    void SetMtimeNs(const QString& drivePath, qint64 ns) const {
        const struct timespec t[2] = {{0, UTIME_OMIT},
                                      {time_t(ns / 1000000000), long(ns % 1000000000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Host(drivePath)).constData(), t, 0), 0);
    }
    qint64 MtimeNs(const QString& drivePath) const {
        const struct stat st = Stat(drivePath);
        return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    // The tail of an item's attribute record from its last ':' on.
    QByteArray KeptBits(const QString& drivePath) const {
        QByteArray v(256, '\0');
        const ssize_t n = ::getxattr(QFile::encodeName(Host(drivePath)).constData(),
                                     "user.DOSATTRIB", v.data(), 256);
        return n < 0 ? QByteArray() : v.left(n).mid(v.left(n).lastIndexOf(':'));
    }
    // The inode of every copy.
    std::map<QString, ino_t> Inodes() const {
        std::map<QString, ino_t> r;
        for (const Source& s : kSources) {
            const QString copy = kCopies + "\\" + QString::fromLatin1(s.name);
            r[copy] = Stat(copy).st_ino;
        }
        r[kOneCopy] = Stat(kOneCopy).st_ino;
        return r;
    }

    LoopFs fs_;
};

TEST_P(BackupDiskTest, NothingChangedReplacesNoCopyAndEveryChangeIsCopied) {
    const std::map<QString, ino_t> before = Inodes();
    // Backups with nothing changed, by the row and by back up all.
    ClickBackup(0);
    ClickBackup(1);
    Form().BackupAll();
    EXPECT_EQ(Inodes(), before);
    EXPECT_TRUE(Boxes().empty());

    // Changes within the disk's step: a new size at almost the old time (its archive bit tells),
    // the archive bit set alone; and a file written later whose archive bit another program
    // cleared (its time tells).
    const QString a = kTree + "\\a.txt";
    const QString run = kTree + "\\run.sh";
    const QString b = kTree + "\\Sub\\b.txt";
    const qint64 aTime = MtimeNs(a);
    WriteFile(a, "a longer content of a.txt");
    SetMtimeNs(a, aTime + 1);
    platform::SetAttributes(run, platform::GetAttributes(run) | platform::FILE_ATTRIBUTE_ARCHIVE);
    WriteFile(b, "b, later");
    SetMtimeNs(b, MtimeNs(b) + 5000000000);
    tb::ClearArchiveAttr(b);
    ASSERT_FALSE(Archived(b));
    ClickBackup(0);
    EXPECT_TRUE(Boxes().empty());

    const std::map<QString, ino_t> after = Inodes();
    EXPECT_NE(after.at(kCopies + "\\a.txt"), before.at(kCopies + "\\a.txt"));
    EXPECT_NE(after.at(kCopies + "\\run.sh"), before.at(kCopies + "\\run.sh"));
    EXPECT_NE(after.at(kCopies + "\\Sub\\b.txt"), before.at(kCopies + "\\Sub\\b.txt"));
    EXPECT_EQ(after.at(kCopies + "\\key.txt"), before.at(kCopies + "\\key.txt"));
    EXPECT_EQ(ReadFile(kCopies + "\\a.txt"), "a longer content of a.txt");
    EXPECT_EQ(ReadFile(kCopies + "\\Sub\\b.txt"), "b, later");
    // The copy of a file copied for its time alone carries no archive bit: its record holds the
    // time the copy has, not its source's, which a coarse disk cuts down. (Without records the
    // bit always reads as set.)
    if (GetParam().records) {
        EXPECT_FALSE(Archived(kCopies + "\\Sub\\b.txt"));
    }

    // The copies made on a disk that shows bits of its own keep the real ones in their record:
    // the first copy's, the re-sync's, the file entry's.
    if (GetParam().records && GetParam().invents) {
        EXPECT_EQ(KeptBits(kCopies + "\\key.txt"), ":p600");
        EXPECT_EQ(KeptBits(kCopies + "\\run.sh"), ":p755");
        EXPECT_EQ(KeptBits(kCopies + "\\a.txt"), ":p644");
        EXPECT_EQ(KeptBits(kOneCopy), ":p755");
    }

    // And again nothing is replaced.
    const std::map<QString, ino_t> settled = Inodes();
    ClickBackup(0);
    EXPECT_EQ(Inodes(), settled);
}

// A restore gives back the bits each file had where the disk could keep them; elsewhere a file
// it replaces keeps its own and a file it makes gets the user's default: never a bit the disk
// invented. By the folder's row (the walk), the file's row (the shell's copy) and restore all.
TEST_P(BackupDiskTest, ARestoreNeverHandsOutBitsTheDiskInvented) {
    const QString a = kTree + "\\a.txt";
    const QString run = kTree + "\\run.sh";
    const QString key = kTree + "\\key.txt";
    const mode_t made = UserDefault();
    auto expect = [&](const char* how, mode_t aWas) {
        SCOPED_TRACE(how);
        EXPECT_EQ(ReadFile(run), "content of run.sh");
        EXPECT_EQ(ReadFile(kOne), "echo one");
        if (GetParam().bitsCome) {
            EXPECT_EQ(Mode(a), 0644u);
            EXPECT_EQ(Mode(run), 0755u);
            EXPECT_EQ(Mode(key), 0600u);
            EXPECT_EQ(Mode(kOne), 0755u);
        } else {
            EXPECT_EQ(Mode(a), aWas);  // replaced: its own bits
            EXPECT_EQ(Mode(run), made);
            EXPECT_EQ(Mode(key), made);
            EXPECT_EQ(Mode(kOne), made);
        }
    };
    // Sources gone or with other bits.
    SetMode(a, 0640);
    QFile::remove(Host(run));
    QFile::remove(Host(key));
    QFile::remove(Host(kOne));
    ClickRestore(0);
    ClickRestore(1);
    expect("by the rows", 0640);

    SetMode(a, 0604);
    QFile::remove(Host(run));
    QFile::remove(Host(key));
    QFile::remove(Host(kOne));
    RestoreAll();
    expect("by restore all", 0604);
    // Only the questions were asked.
    for (const platform::ShownBox& box : Boxes()) {
        EXPECT_EQ(box.style & 0x70, platform::vbQuestion) << box.prompt.toStdString();
    }
}

// A stick whose write protection is on cannot be asked what it keeps: the bits its records
// kept are still what a restore gives back.
TEST_P(BackupDiskTest, ARestoreFromAWriteProtectedStickGivesTheKeptBits) {
    if (!GetParam().records || !GetParam().invents) {
        GTEST_SKIP() << "only a disk that shows bits of its own and keeps records for us";
    }
    ASSERT_TRUE(fs_.Pull());
    fs_.SetOptions(QString::fromLatin1(GetParam().options).isEmpty()
                       ? QStringLiteral("ro")
                       : QString::fromLatin1(GetParam().options) + ",ro");
    ASSERT_TRUE(fs_.Remount()) << fs_.Why().toStdString();
    ASSERT_NE(::access(QFile::encodeName(Host("E:\\Bk")).constData(), W_OK), 0);
    const QString run = kTree + "\\run.sh";
    const QString key = kTree + "\\key.txt";
    QFile::remove(Host(run));
    QFile::remove(Host(key));
    QFile::remove(Host(kOne));
    ClickRestore(0);
    ClickRestore(1);
    EXPECT_EQ(ReadFile(run), "content of run.sh");
    EXPECT_EQ(Mode(run), 0755u);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_EQ(Mode(kOne), 0755u);
}

std::string DiskName(const ::testing::TestParamInfo<Disk>& info) {
    return LoopFs::TestName(info.param.kind, info.param.options);
}

INSTANTIATE_TEST_SUITE_P(Disks, BackupDiskTest, ::testing::ValuesIn(kDisks), DiskName);

}  // namespace
