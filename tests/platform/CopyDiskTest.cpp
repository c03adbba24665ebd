#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <QDir>
#include <string>

#include "platform/CopyDisk.h"
#include "platform/Drives.h"
#include "support/LoopFs.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

TEST(AtStepTest, CutsDownToTheStep) {
    struct Case {
        qint64 ns, step, want;
    };
    const Case cases[] = {
        {1700000001123456789, 1, 1700000001123456789},
        {1700000001123456789, 100, 1700000001123456700},
        {1700000001123456789, 10000000, 1700000001120000000},
        {1700000001123456789, 1000000000, 1700000001000000000},
        {1700000001123456789, 2000000000, 1700000000000000000},
        {1700000000000000000, 2000000000, 1700000000000000000},
        // Before 1970 the step still cuts towards the past.
        {-1500, 1000, -2000},
        {-1000, 1000, -1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtStep(c.ns, c.step), c.want) << c.ns << " at " << c.step;
    }
}

struct DiskCase {
    LoopFs::Kind kind;
    const char* options;
    qint64 stepNs;
    bool keepsModes;
    bool keepsRecords;
};

const DiskCase kDisks[] = {
    {LoopFs::Ext4, "", 1, true, true},
    {LoopFs::Xfs, "", 1, true, true},
    {LoopFs::Btrfs, "", 1, true, true},
    {LoopFs::Ntfs3g, "", 100, false, true},
    {LoopFs::Ntfs3g, "permissions", 100, true, true},
    {LoopFs::Ntfs3g, "dmask=0077,fmask=0177", 100, false, true},
    {LoopFs::ExfatFuse, "", 1000000000, false, false},
    {LoopFs::Vfat, "", 2000000000, false, false},
    {LoopFs::ExfatKernel, "", 10000000, false, false},
    {LoopFs::Ntfs3, "", 100, false, true},
};

class CopyDiskTest : public TbTest, public ::testing::WithParamInterface<DiskCase> {};

struct stat StatOf(const QString& host) {
    struct stat st {};
    ::stat(host.toUtf8().constData(), &st);
    return st;
}

// The disk is asked on the folder given, which keeps its time and mode and gains nothing; in
// one drive operation it is asked once.
TEST_P(CopyDiskTest, AsksTheDiskOnItsOwnFolder) {
    const DiskCase& c = GetParam();
    LoopFs fs;
    if (!fs.Mount(c.kind, Root() + "/images", Host("E:\\"), 0, QString::fromLatin1(c.options))) {
        GTEST_SKIP() << LoopFs::Name(c.kind) << ": " << fs.Why().toStdString();
    }
    MakeDirs("E:\\Bk\\Data");
    const QString mirror = Host("E:\\Bk\\Data");
    const struct timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, mirror.toUtf8().constData(), t, 0), 0);
    const struct stat before = StatOf(mirror);

    {
        const DriveOperation op;
        const CopyDisk d = ProbeCopyDisk("E:\\Bk\\Data");
        EXPECT_TRUE(d.known);
        EXPECT_EQ(d.stepNs, c.stepNs);
        EXPECT_EQ(d.keepsModes, c.keepsModes);
        EXPECT_EQ(d.keepsRecords, c.keepsRecords);

        const struct stat after = StatOf(mirror);
        EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(after.st_mtim.tv_nsec, 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_TRUE(
            QDir(mirror)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .isEmpty());

        // Asked again in the same operation, from the folder above: the answer kept, nothing
        // written (a write would move the change time on).
        const struct stat up = StatOf(Host("E:\\Bk"));
        const CopyDisk again = ProbeCopyDisk("E:\\Bk");
        EXPECT_EQ(again.stepNs, d.stepNs);
        EXPECT_EQ(again.keepsModes, d.keepsModes);
        EXPECT_EQ(again.keepsRecords, d.keepsRecords);
        const struct stat upAfter = StatOf(Host("E:\\Bk"));
        EXPECT_EQ(upAfter.st_ctim.tv_sec, up.st_ctim.tv_sec);
        EXPECT_EQ(upAfter.st_ctim.tv_nsec, up.st_ctim.tv_nsec);
    }
    // A new operation asks anew.
    const DriveOperation op;
    const CopyDisk d = ProbeCopyDisk("E:\\Bk\\Data");
    EXPECT_EQ(d.stepNs, c.stepNs);
    EXPECT_EQ(d.keepsModes, c.keepsModes);
}

std::string DiskName(const ::testing::TestParamInfo<DiskCase>& info) {
    return LoopFs::TestName(info.param.kind, info.param.options) + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Disks, CopyDiskTest, ::testing::ValuesIn(kDisks), DiskName);

// A folder that is not there, or on a drive that is not ready, answers a disk that keeps
// everything, unasked.
using CopyDiskAloneTest = TbTest;

TEST_F(CopyDiskAloneTest, AFolderThatIsNotThere) {
    const CopyDisk d = ProbeCopyDisk("D:\\NoSuch");
    EXPECT_FALSE(d.known);
    EXPECT_EQ(d.stepNs, 1);
    EXPECT_TRUE(d.keepsModes);
}

}  // namespace
