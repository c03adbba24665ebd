#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "entries/EntriesFixture.h"
#include "entries/InTheFolder.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "support/LoopFs.h"

// A copy whose drive is not ready (the drive's folder gone, or the stick pulled and its empty
// mount point left behind) is asked for through the file-error box, once, and the record keeps
// naming it: once the drive is back the copy is found where it was. Only a drive that is ready
// can show a copy gone; the tests of the operations show that one still is recorded so.

using platform::vbCritical;
using platform::vbQuestion;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 20, 30));
const QString kDate = QStringLiteral("2024/01/02 03:04:05");
const QString kSource = QStringLiteral("C:\\Data\\a.txt");
const QString kCopy = QStringLiteral("E:\\Bk\\Data\\a.txt");

// How the stick E: stops being ready.
enum class Way {
    FolderGone,  // its folder taken away
    StickPulled  // an ext4 stick unmounted lazily; the letter knows it by its file system
};

// Where the user meets the copy.
enum class Site {
    RowRestore,
    RowDelete,
    RestoreAll,
    FileBackup,  // the stick goes while the changed file is copied onto it
    BackupAll,   // the check of the entry's backup folder
};

const char* NameOf(Site s) {
    switch (s) {
        case Site::RowRestore:
            return "RowRestore";
        case Site::RowDelete:
            return "RowDelete";
        case Site::RestoreAll:
            return "RestoreAll";
        case Site::FileBackup:
            return "FileBackup";
        case Site::BackupAll:
            return "BackupAll";
    }
    return "";
}

const char* NameOf(Way w) {
    return w == Way::FolderGone ? "FolderGone" : "StickPulled";
}

// The waiting for the image's loop device to go: whatever was written through handles held
// after a lazy unmount is on the image before it is mounted again.
bool LoopDeviceGone(const QString& image) {
    for (int i = 0; i < 300; ++i) {
        QString out;
        if (LoopFs::Run(QStringLiteral("losetup"), {QStringLiteral("-j"), image}, &out) &&
            out.isEmpty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

class StickTest : public EntriesTest {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetClockTo(kNow);
    }
    // The stick E: ready, on a file system of its own for StickPulled.
    void PrepareStick(Way way) {
        way_ = way;
        if (way == Way::StickPulled) {
            if (!stick_.Mount(LoopFs::Ext4, Root() + "/images", Root() + "/e", 64)) {
                GTEST_SKIP() << "ext4: " << stick_.Why().toStdString();
            }
            MapDrive('E', "removable", Root() + "/e,fs=ext4");
            ASSERT_TRUE(platform::DriveMap::IsReady('E'));
        }
    }
    void StickGoes() {
        if (way_ == Way::FolderGone) {
            ASSERT_TRUE(QDir().rename(Root() + "/e", Root() + "/e-away"));
        } else {
            ASSERT_TRUE(stick_.Pull());
        }
    }
    void StickComesBack() {
        if (way_ == Way::FolderGone) {
            ASSERT_TRUE(QDir().rename(Root() + "/e-away", Root() + "/e"));
        } else {
            ASSERT_TRUE(LoopDeviceGone(stick_.Image()));
            ASSERT_TRUE(stick_.Remount()) << stick_.Why().toStdString();
        }
    }

    // An entry a.txt backed up onto the stick; for a backup its source changed since, in
    // chunks enough that the stick can go while it is copied.
    QString BackedUpOntoStick(Site site) {
        QByteArray source = "source";
        if (site == Site::FileBackup) {
            source = QByteArray(20 << 20, 's');
        }
        WriteFile(kSource, source);
        WriteFile(kCopy, "copy");
        return EntryRecord("a.txt", kSource, "E:\\Bk", kCopy, kDate);
    }

    // What the user does at the site; the boxes shown before the drive is asked for are
    // answered OK.
    void Act(Site site) {
        switch (site) {
            case Site::RowRestore:
                Form().cmdRestore[0]->click();
                break;
            case Site::RowDelete:
                Form().cmdDelete[0]->click();
                break;
            case Site::RestoreAll:
                Form().Toolbar1_ButtonClick(3);
                break;
            case Site::FileBackup:
                Form().cmdBackup[0]->click();
                break;
            case Site::BackupAll:
                Form().BackupAll();
                break;
        }
        QApplication::processEvents();
    }
    // The boxes a site shows before it reaches the copy, answered OK.
    static std::vector<Box> BoxesBefore(Site site) {
        if (site == Site::RestoreAll) {
            return {{Text(255), vbQuestion}};
        }
        return {};
    }
    static void AnswerBoxesBefore(Site site) {
        for (size_t i = 0; i < BoxesBefore(site).size(); ++i) {
            platform::MsgBoxScript::Answer(platform::vbOK);
        }
    }
    // The stick goes now, or for a backup between the first two chunks of the copy (the first
    // call comes before the file is opened).
    void StickGoesAt(Site site) {
        if (site != Site::FileBackup) {
            StickGoes();
            gone_ = true;
            return;
        }
        platform::SetShellItemHook([this](const QString& item) {
            if (item == kSource && ++calls_ == 2) {
                StickGoes();
                gone_ = true;
            }
        });
    }
    void TearDown() override {
        platform::SetShellItemHook({});
        platform::MsgBoxScript::Watch({});
        EntriesTest::TearDown();
    }
    // The rest of the record, as [BackupFile] holds it.
    static QString Rest(const QString& record) {
        QString key, rest;
        tb::SplitListRecord(record, key, rest);
        return rest;
    }

    LoopFs stick_;
    Way way_ = Way::FolderGone;
    std::atomic<bool> gone_{false};
    std::atomic<int> calls_{0};
};

class NotReadyTest : public StickTest,
                     public ::testing::WithParamInterface<std::tuple<Site, Way>> {};

TEST_P(NotReadyTest, TheDriveIsAskedForOnceAndTheRecordKeepsTheCopy) {
    const auto [site, way] = GetParam();
    PrepareStick(way);
    if (IsSkipped()) {
        return;
    }
    const QString record = BackedUpOntoStick(site);
    ASSERT_TRUE(LoadRecords({record}, Options{.dirs = {QStringLiteral("E:\\Bk")}}));
    ASSERT_TRUE(Form().cmdRestore[0]->isEnabled());

    StickGoesAt(site);
    AnswerBoxesBefore(site);
    platform::MsgBoxScript::Answer(platform::vbCancel);
    Act(site);
    platform::SetShellItemHook({});
    ASSERT_TRUE(gone_.load());

    std::vector<Box> expected = BoxesBefore(site);
    expected.push_back({Text(391), vbCritical});
    EXPECT_EQ(Prompts(), expected);
    EXPECT_EQ(Record(0), record);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().title, Text(396));
    EXPECT_EQ(Boxes().back().style, platform::vbRetryCancel | vbCritical);
    if (site != Site::FileBackup && site != Site::BackupAll) {
        EXPECT_EQ(ReadFile(kSource), "source");
    }

    // Back again, the copy is where the record says, and the row offers it.
    StickComesBack();
    Close();
    EXPECT_EQ(IniValue("a.txt"), Rest(record));
    ASSERT_TRUE(Load());
    EXPECT_EQ(tb::GetPathType(kCopy), tb::PathFile);
    EXPECT_TRUE(Form().cmdRestore[0]->isEnabled());
    EXPECT_TRUE(Form().cmdDelete[0]->isEnabled());
}

// Retry once the drive's folder is back goes on as on a drive that never went. (A stick put
// back is another device until the operation ends: only Cancel lets it be taken again.)
class RetryTest : public StickTest, public ::testing::WithParamInterface<Site> {};

TEST_P(RetryTest, RetryOnceTheDriveIsBackGoesOn) {
    const Site site = GetParam();
    PrepareStick(Way::FolderGone);
    const QString record = BackedUpOntoStick(site);
    ASSERT_TRUE(LoadRecords({record}, Options{.dirs = {QStringLiteral("E:\\Bk")}}));
    StickGoesAt(site);
    platform::MsgBoxScript::Watch([this](const platform::ShownBox& b) {
        if (b.prompt == Text(391)) {
            StickComesBack();
        }
    });
    AnswerBoxesBefore(site);
    platform::MsgBoxScript::Answer(platform::vbRetry);
    platform::MsgBoxScript::Answer(platform::vbOK);  // the site's own question
    Act(site);
    ASSERT_TRUE(gone_.load());

    std::vector<Box> expected = BoxesBefore(site);
    expected.push_back({Text(391), vbCritical});
    switch (site) {
        case Site::RowRestore:
            expected.push_back({Text(238) + "a.txt" + Text(239), vbQuestion});
            EXPECT_EQ(ReadFile(kSource), "copy");
            EXPECT_EQ(Record(0), record);
            break;
        case Site::RowDelete:
            expected.push_back({Text(213) + "a.txt" + Text(214), vbQuestion});
            EXPECT_FALSE(Exists(kCopy));
            EXPECT_EQ(Record(0), EntryRecord("a.txt", kSource, "E:\\Bk"));
            break;
        case Site::RestoreAll:
            EXPECT_EQ(ReadFile(kSource), "copy");
            EXPECT_EQ(Record(0), record);
            break;
        case Site::FileBackup:
        case Site::BackupAll:
            EXPECT_EQ(ReadFile(kCopy), ReadFile(kSource));
            EXPECT_NE(Record(0), record);
            EXPECT_TRUE(Record(0).startsWith(EntryRecord("a.txt", kSource, "E:\\Bk", kCopy)));
            break;
    }
    EXPECT_EQ(Prompts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sites, RetryTest,
                         ::testing::Values(Site::RowRestore, Site::RowDelete, Site::RestoreAll,
                                           Site::FileBackup, Site::BackupAll),
                         [](const ::testing::TestParamInfo<Site>& info) {
                             return std::string(NameOf(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Sites, NotReadyTest,
                         ::testing::Combine(::testing::Values(Site::RowRestore, Site::RowDelete,
                                                              Site::RestoreAll, Site::FileBackup,
                                                              Site::BackupAll),
                                            ::testing::Values(Way::FolderGone, Way::StickPulled)),
                         [](const ::testing::TestParamInfo<std::tuple<Site, Way>>& info) {
                             return std::string(NameOf(std::get<0>(info.param))) +
                                    NameOf(std::get<1>(info.param));
                         });

// A stick pulled while a folder's re-sync copies onto it: the walk goes on through the folders
// it holds open and never meets the pull, and the look at the copy afterwards does.
class PulledDuringReSyncTest : public StickTest,
                               public ::testing::WithParamInterface<LoopFs::Kind> {};

TEST_P(PulledDuringReSyncTest, TheCopyIsAskedForOnceAndKept) {
    if (!stick_.Mount(GetParam(), Root() + "/images", Root() + "/e", 160)) {
        GTEST_SKIP() << LoopFs::Name(GetParam()) << ": " << stick_.Why().toStdString();
    }
    const int kFiles = 40;
    auto name = [](int i) { return QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < kFiles; ++i) {
        WriteFile("C:\\Data\\Tree\\" + name(i), QByteArray(256 << 10, 'o'));
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Data\\Tree", "E:\\Bk")},
                            Options{.dirs = {QStringLiteral("E:\\Bk")}}));
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    ASSERT_TRUE(Boxes().empty()) << Boxes().front().prompt.toStdString();
    const QString record = Record(0);
    ASSERT_TRUE(record.contains("*E:\\Bk\\Data\\Tree?2024/")) << record.toStdString();

    const QByteArray changed(1 << 20, 'n');
    for (int i = 0; i < kFiles; ++i) {
        WriteFile("C:\\Data\\Tree\\" + name(i), changed);
    }
    platform::SetClockTo(kNow.addSecs(60));
    // The stick goes once the first changed file is on it.
    std::atomic<bool> pulled{false};
    std::thread puller([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < kFiles; ++i) {
                struct stat st {};
                const QByteArray host = QFile::encodeName(Root() + "/e/Bk/Data/Tree/" + name(i));
                if (::stat(host.constData(), &st) == 0 && st.st_size == changed.size()) {
                    pulled = stick_.Pull();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    platform::MsgBoxScript::Answer(platform::vbCancel);
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    puller.join();
    ASSERT_TRUE(pulled.load());

    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(391), vbCritical}}));
    EXPECT_EQ(Record(0), record);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().style, platform::vbRetryCancel | vbCritical);
    Close();
    EXPECT_EQ(IniValue("Tree"), Rest(record));

    // The stick back: the copy is found, offered, and the next backup brings it up to date.
    ASSERT_TRUE(LoopDeviceGone(stick_.Image()));
    ASSERT_TRUE(stick_.Remount()) << stick_.Why().toStdString();
    ClearBoxes();
    ASSERT_TRUE(Load());
    EXPECT_EQ(tb::GetPathType("E:\\Bk\\Data\\Tree"), tb::PathFolder);
    EXPECT_TRUE(Form().cmdRestore[0]->isEnabled());
    EXPECT_TRUE(Form().cmdDelete[0]->isEnabled());
    platform::SetClockTo(kNow.addSecs(120));
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Record(0).contains("*E:\\Bk\\Data\\Tree?2024/")) << Record(0).toStdString();
    EXPECT_NE(Record(0), record);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(ReadFile("E:\\Bk\\Data\\Tree\\" + name(i)), changed) << name(i).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, PulledDuringReSyncTest,
                         ::testing::Values(LoopFs::Ext4, LoopFs::Ntfs3g),
                         [](const ::testing::TestParamInfo<LoopFs::Kind>& info) {
                             return LoopFs::TestName(info.param, "");
                         });

// The counter-case on a drive that is ready: a copy taken away while its re-sync ran is gone,
// and the record says so (the schedule mark stays) without a word.
TEST_F(StickTest, ACopyTakenAwayDuringItsReSyncOnAReadyDriveIsRecordedGone) {
    WriteFile("C:\\Data\\Tree\\a.txt", "old a");
    WriteFile("C:\\Data\\Tree\\Sub\\b.txt", "old b");
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Data\\Tree", "D:\\Backup", {}, {}, true)}));
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    ASSERT_TRUE(Record(0).contains("*D:\\Backup\\Data\\Tree?2024/")) << Record(0).toStdString();
    WriteFile("C:\\Data\\Tree\\Sub\\b.txt", "new b");
    tb::SetWalkFolderHook([this](const QString& folder) {
        if (folder.endsWith("\\Sub")) {
            QDir().rename(Host("D:\\Backup\\Data\\Tree"), Host("D:\\Elsewhere"));
        }
    });
    struct NoHook {
        ~NoHook() { tb::SetWalkFolderHook({}); }
    } noHook;
    ClearBoxes();
    Form().cmdBackup[0]->click();
    QApplication::processEvents();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().prompt.toStdString();
    EXPECT_EQ(Record(0), EntryRecord("Tree", "C:\\Data\\Tree", "D:\\Backup", {}, {}, true));
    EXPECT_FALSE(Form().cmdRestore[0]->isEnabled());
}
