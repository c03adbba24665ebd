#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Removals.h"
#include "support/Mounts.h"
#include "support/TestEnv.h"

// The removal of the program's own scratch on a thread of its own.
class RemovalsTest : public TbTest {
  protected:
    // A tree with a link to a folder outside it and a link to a file outside it.
    void MakeTree(const QString& tree) {
        WriteFile(tree + "\\a.txt", "a");
        WriteFile(tree + "\\Sub\\Deep\\b.txt", "b");
        WriteFile("C:\\Outside\\kept.txt", "kept");
        ASSERT_EQ(::symlink(QFile::encodeName(Host("C:\\Outside")).constData(),
                            QFile::encodeName(Host(tree + "\\Sub\\dir-link")).constData()),
                  0);
        ASSERT_EQ(::symlink(QFile::encodeName(Host("C:\\Outside\\kept.txt")).constData(),
                            QFile::encodeName(Host(tree + "\\file-link")).constData()),
                  0);
    }
};

// The tree goes whole, and what its links lead to stays; the answer comes before the removal
// ends.
TEST_F(RemovalsTest, ATreeGoesWholeAndNothingItsLinksLeadTo) {
    ASSERT_NO_FATAL_FAILURE(MakeTree("D:\\Mirror\\~tbcopy-0000000000000001"));
    std::atomic<bool> go{false};
    platform::SetBackgroundRemovalHook([&](const QByteArray&) {
        while (!go) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(platform::RemoveInBackground("D:\\Mirror\\~tbcopy-0000000000000001"));
    EXPECT_TRUE(platform::BeingRemovedInBackground("D:\\Mirror\\~tbcopy-0000000000000001"));
    EXPECT_FALSE(platform::WaitForBackgroundRemovals(50));
    go = true;
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
    EXPECT_FALSE(platform::BeingRemovedInBackground("D:\\Mirror\\~tbcopy-0000000000000001"));
    EXPECT_FALSE(Exists("D:\\Mirror\\~tbcopy-0000000000000001"));
    EXPECT_TRUE(Exists("D:\\Mirror"));
    EXPECT_EQ(ReadFile("C:\\Outside\\kept.txt"), "kept");
    EXPECT_FALSE(QFileInfo::exists(Root() + "/data/Trash"));
}

// Nothing is queued for a link, a file, a missing item or a drive that is not mapped; the link's
// target stays.
TEST_F(RemovalsTest, OnlyAFolderIsTaken) {
    WriteFile("C:\\Outside\\kept.txt", "kept");
    WriteFile("D:\\Mirror\\file.txt", "f");
    ASSERT_EQ(::symlink(QFile::encodeName(Host("C:\\Outside")).constData(),
                        QFile::encodeName(Host("D:\\Mirror\\link")).constData()),
              0);
    for (const char* path :
         {"D:\\Mirror\\link", "D:\\Mirror\\file.txt", "D:\\Mirror\\missing", "Q:\\Mirror\\x"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(platform::RemoveInBackground(QString::fromLatin1(path)));
    }
    EXPECT_TRUE(platform::WaitForBackgroundRemovals(1000));
    EXPECT_EQ(ReadFile("C:\\Outside\\kept.txt"), "kept");
    EXPECT_EQ(ReadFile("D:\\Mirror\\file.txt"), "f");
}

// A mount met inside stays with all it holds, and so do the folders above it; the rest goes.
TEST_F(RemovalsTest, AMountInsideStaysWithAllItHolds) {
    int n = 0;
    for (const TestMounts::Kind kind : {TestMounts::Tmpfs, TestMounts::Bind}) {
        SCOPED_TRACE(TestMounts::Name(kind));
        const QString tree = QStringLiteral("D:\\Mirror%1\\~tbcopy-0000000000000002").arg(++n);
        WriteFile(tree + "\\a.txt", "a");
        TestMounts mounts;
        if (!mounts.Mount(kind, Host(tree + "\\Sub\\mnt"),
                          Root() + QStringLiteral("/elsewhere%1").arg(n))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        WriteFile(tree + "\\Sub\\mnt\\mounted.txt", "mounted");
        ASSERT_TRUE(platform::RemoveInBackground(tree));
        ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
        EXPECT_EQ(ReadFile(tree + "\\Sub\\mnt\\mounted.txt"), "mounted");
        EXPECT_FALSE(Exists(tree + "\\a.txt"));
    }
}

// A stop (the program's end) ends the removal at its next item within a moment and leaves the
// rest where it is; a later removal starts the thread again and finishes it.
TEST_F(RemovalsTest, AStopLeavesTheRestAndALaterRemovalFinishesIt) {
    const QString tree = QStringLiteral("D:\\Mirror\\~tbcopy-0000000000000003");
    for (int i = 0; i < 200; ++i) {
        WriteFile(tree + QStringLiteral("\\f%1.txt").arg(i), "x");
    }
    std::atomic<int> seen{0};
    platform::SetBackgroundRemovalHook([&](const QByteArray&) {
        ++seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(platform::RemoveInBackground(tree));
    while (seen < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = std::chrono::steady_clock::now();
    platform::StopBackgroundRemovals();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(Exists(tree));
    EXPECT_GT(QDir(Host(tree)).entryList(QDir::Files).size(), 100);
    platform::SetBackgroundRemovalHook({});
    ASSERT_TRUE(platform::RemoveInBackground(tree));
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(10000));
    EXPECT_FALSE(Exists(tree));
}
