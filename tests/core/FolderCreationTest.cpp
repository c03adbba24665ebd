/*
 * Drives CreateFullPath against the test environment's drive folders. It checks what is left on
 * disk through Host, and which boxes were shown through MsgBoxScript. New levels are made one at a
 * time. An unready removable drive is probed with a Retry/Cancel box until Cancel is pressed or
 * the drive comes back. Paths it will not make return false without any box.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/PublicUse.h"
#include "core/Resources.h"
#include "platform_ui/Ui.h"
#include "support/TestEnv.h"

using namespace tb;

namespace {

bool IsFolder(const QString& host) {
    return QFileInfo(host).isDir();
}

}  // namespace

TEST_F(TbTest, CreateFullPathMakesEveryLevel) {
    MakeDirs("D:\\A");
    QElapsedTimer clock;
    clock.start();
    // D:\A already exists, so only B and C are new; the bound below leaves 20 ms of slack.
    EXPECT_TRUE(CreateFullPath("D:\\A\\B\\C"));
    // Two levels made, each followed by its 0.2 s wait.
    EXPECT_GE(clock.elapsed(), 380);
    EXPECT_TRUE(IsFolder(Host("D:\\A\\B\\C")));
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

TEST_F(TbTest, CreateFullPathLevelForms) {
    const struct {
        const char16_t* path;
        const char16_t* madeFolder;  // drive path that must be a folder afterwards
    } cases[] = {
        {u"D:\\ A \\B", u"D:\\A\\B"},                  // blanks around a level are dropped
        {u"D:\\Backup\\Data\\", u"D:\\Backup\\Data"},  // trailing backslash
        {u"D:\\X\\\\Y", u"D:\\X\\Y"},                  // doubled backslash: an empty level
        {u"E:\\Stick\\Copy", u"E:\\Stick\\Copy"},      // removable drive
        {u"D:\\One", u"D:\\One"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf16(c.path);
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(CreateFullPath(path));
        EXPECT_TRUE(IsFolder(Host(QString::fromUtf16(c.madeFolder))));
    }
    // The blank-padded level must not exist as a folder of its own: only the trimmed name is made.
    EXPECT_FALSE(QFileInfo::exists(Host("D:\\ A ")));
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

TEST_F(TbTest, CreateFullPathExistingFolderOnAnyDrive) {
    // An existing folder answers at once, whatever kind its drive is.
    MakeDirs("F:\\Share\\Docs");
    // F: refuses new folders in the test below, yet an existing folder there still answers true,
    // without the drive's refusal.
    EXPECT_TRUE(CreateFullPath("F:\\Share\\Docs"));
    MakeDirs("D:\\Here");
    EXPECT_TRUE(CreateFullPath("D:\\Here"));
}

TEST_F(TbTest, CreateFullPathRefusesSilently) {
    // Roots, a bare drive letter, new folders on F, G, H and the unmapped Q, an empty path and a
    // relative path all return false, with no box shown and nothing made.
    for (const char16_t* path : {u"C:\\", u"D:", u"F:\\Share\\New", u"G:\\Disc\\New",
                                 u"H:\\Ram\\New", u"Q:\\Nowhere\\New", u"", u"New\\Folder"}) {
        const QString p = QString::fromUtf16(path);
        SCOPED_TRACE(p.toStdString());
        EXPECT_FALSE(CreateFullPath(p));
    }
    EXPECT_FALSE(QFileInfo::exists(Host("F:\\Share")));
    EXPECT_FALSE(QFileInfo::exists(Host("G:\\Disc")));
    EXPECT_FALSE(QFileInfo::exists(Host("H:\\Ram")));
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

TEST_F(TbTest, CreateFullPathRemovableRoot) {
    EXPECT_TRUE(CreateFullPath("E:\\"));
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}

TEST_F(TbTest, CreateFullPathNotReadyRemovableCancel) {
    // Removing the host folder of E: leaves the drive unready. The probe then shows box 391 with
    // Retry/Cancel and the file-error title.
    ASSERT_TRUE(QDir(Host("E:\\")).removeRecursively());
    platform::MsgBoxScript::Answer(platform::vbCancel);
    EXPECT_FALSE(CreateFullPath("E:\\Backup"));
    const auto& shown = platform::MsgBoxScript::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt, LoadResString(tb::MessageId(391)));
    EXPECT_EQ(shown[0].title, LoadResString(tb::MessageId(396)));
    EXPECT_EQ(shown[0].style, platform::vbRetryCancel | platform::vbCritical);

    // The root alone is probed the same way.
    platform::MsgBoxScript::ClearShown();
    EXPECT_FALSE(CreateFullPath("E:\\"));
    EXPECT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
}

TEST_F(TbTest, CreateFullPathNotReadyRetryRepeatsTheProbe) {
    ASSERT_TRUE(QDir(Host("E:\\")).removeRecursively());
    // Each Retry repeats the probe and shows the box again, and the third answer, Cancel, ends it:
    // three boxes in all.
    platform::MsgBoxScript::Answer(platform::vbRetry);
    platform::MsgBoxScript::Answer(platform::vbRetry);
    platform::MsgBoxScript::Answer(platform::vbCancel);
    EXPECT_FALSE(CreateFullPath("E:\\Backup"));
    EXPECT_EQ(platform::MsgBoxScript::Shown().size(), 3u);
}

TEST_F(TbTest, CreateFullPathNotReadyRetryAfterTheDriveIsBack) {
    const QString driveRoot = Host("E:\\");
    ASSERT_TRUE(QDir(driveRoot).removeRecursively());
    // The box answers at once, so the medium comes back from outside: Retry is pressed until
    // the drive answers again.
    for (int i = 0; i < 200000; ++i) {
        platform::MsgBoxScript::Answer(platform::vbRetry);
    }
    // The folder comes back from another thread after 30 ms, and the queued Retry answers keep the
    // probe going until then. join comes before the checks, so the thread, which holds driveRoot
    // by reference, has finished first.
    std::thread insert([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QDir().mkpath(driveRoot);
    });
    const bool made = CreateFullPath("E:\\Backup\\Data");
    insert.join();
    EXPECT_TRUE(made);
    EXPECT_TRUE(IsFolder(Host("E:\\Backup\\Data")));
    const auto& shown = platform::MsgBoxScript::Shown();
    // How many boxes appear depends on timing, so the test only checks for at least one, with the
    // not-ready prompt first.
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown.front().prompt, LoadResString(tb::MessageId(391)));
}

TEST_F(TbTest, CreateFullPathFileInTheWay) {
    WriteFile("D:\\A\\f.txt");
    // f.txt is a file, so making B under it fails with a single OK-only box 392, and the file
    // stays as it was.
    EXPECT_FALSE(CreateFullPath("D:\\A\\f.txt\\B"));
    const auto& shown = platform::MsgBoxScript::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt, LoadResString(tb::MessageId(392)));
    EXPECT_EQ(shown[0].style, platform::vbOKOnly | platform::vbCritical);
    EXPECT_TRUE(QFileInfo(Host("D:\\A\\f.txt")).isFile());
}
