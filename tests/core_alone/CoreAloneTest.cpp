// The core on its own, as a build without windows has it: this program links tb_core and what
// it pulls in, and no widget library. The person's answers come through the core's prompts.
#include <gtest/gtest.h>
#include <link.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "core/ConfigSave.h"
#include "core/Globals.h"
#include "core/Prompts.h"
#include "core/PublicUse.h"
#include "core/StepPolicy.h"
#include "platform/Drives.h"
#include "platform/MsgBoxCodes.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"

using namespace tb;

namespace {

// Answers by meaning and remembers what was asked.
class ScriptedPrompts final : public Prompts {
  public:
    // Each list records, in call order, the error number that each prompt was given.
    std::vector<int> fileErrors;
    std::vector<int> filesFailed;
    std::vector<std::pair<QString, int>> notSaved;
    std::vector<std::pair<bool, int>> startQuestions;
    std::vector<int> fileErrorAnswers;  // in turn; then Cancel
    // The answer that GoOnWithoutSaving gives every time it is asked.
    bool goOn = false;

    // Each call takes the next queued answer from the front, so {Retry, Cancel} answers Retry
    // first.
    int FileError(int number) override {
        fileErrors.push_back(number);
        if (fileErrorAnswers.empty()) {
            return platform::vbCancel;
        }
        const int answer = fileErrorAnswers.front();
        fileErrorAnswers.erase(fileErrorAnswers.begin());
        return answer;
    }
    void FilesFailed(int number, int, const QString&) override { filesFailed.push_back(number); }
    void ConfigNotSaved(const QString& file, int number) override {
        notSaved.emplace_back(file, number);
    }
    bool GoOnWithoutSaving(bool unreadable, const QString&, int number) override {
        startQuestions.emplace_back(unreadable, number);
        return goOn;
    }
};

// SetUp makes a temporary folder with c/Program, maps drive C to it through TbDrives.ini, loads
// that map, resets the globals and then points ConfigFile at C:\Program\TbConfig.ini, and installs
// the scripted prompts. TearDown removes the prompts and clears injected faults so that no test's
// state reaches the next one.
class CoreAlone : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath("c/Program"));
        QFile ini(root_.filePath("TbDrives.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Drives]\nC=fixed," + root_.filePath("c").toUtf8() + "\n");
        ini.close();
        platform::DriveMap::Load(root_.path());
        ResetGlobals();
        ProgramDir = QStringLiteral("C:\\Program\\");
        ConfigFile = ProgramDir + QStringLiteral("TbConfig.ini");
        SetPrompts(&prompts_);
    }
    void TearDown() override {
        SetPrompts(nullptr);
        ResetGlobals();
        platform::ClearFaults();
    }
    // The host path that ConfigFile reaches through the drive map.
    QString HostConfig() const { return root_.filePath("c/Program/TbConfig.ini"); }

    ScriptedPrompts prompts_;
    QTemporaryDir root_;
};

// Called by dl_iterate_phdr for each loaded object. It sets the flag when an object's name
// contains Qt6Widgets and returns 0 so that the walk goes on.
int HasWidgetLibrary(dl_phdr_info* info, size_t, void* found) {
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "Qt6Widgets") != nullptr) {
        *static_cast<bool*>(found) = true;
    }
    return 0;
}

}  // namespace

TEST(CoreAloneProgram, LoadsNoWidgetLibrary) {
    bool found = false;
    dl_iterate_phdr(&HasWidgetLibrary, &found);
    EXPECT_FALSE(found);
}

// The step fails with errDiskNotReady each time. The first answer, Retry, runs it a second time,
// and the second answer, Cancel, makes Proceed return false. The prompt sees 71 both times.
TEST_F(CoreAlone, FileErrorsAreAskedThroughThePrompts) {
    // Retry runs the step again; the next answer gives the operation up.
    prompts_.fileErrorAnswers = {platform::vbRetry, platform::vbCancel};
    int runs = 0;
    const bool goneOn = Proceed(kSkipMissingResource, [&] {
        ++runs;
        throw platform::RuntimeError(platform::errDiskNotReady);
    });
    EXPECT_FALSE(goneOn);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(prompts_.fileErrors, (std::vector<int>{71, 71}));

    // errDiskFull reaches the prompt as 61.
    ShowFilesFailed(platform::errDiskFull, 3, QStringLiteral("C:\\a"));
    EXPECT_EQ(prompts_.filesFailed, std::vector<int>{61});
}

// While the injected fault lasts, Commit reports errDiskFull once through ConfigNotSaved and
// CommitQuietly reports nothing. Neither commit leaves a file at the host path. The commit that
// follows the two failing ones writes the file.
TEST_F(CoreAlone, AFailedSaveIsToldOnceAndAQuietOneNever) {
    platform::InjectFault("ini-create", ENOSPC, 2);
    ConfigSave told;
    told.WriteString("Settings", "PlaySound", "1");
    EXPECT_FALSE(told.Commit());
    ConfigSave quiet;
    quiet.WriteString("Settings", "PlaySound", "1");
    EXPECT_FALSE(quiet.CommitQuietly());
    ASSERT_EQ(prompts_.notSaved.size(), 1u);
    EXPECT_EQ(prompts_.notSaved[0], std::make_pair(ConfigFile, int(platform::errDiskFull)));
    EXPECT_FALSE(QFile::exists(HostConfig()));

    ConfigSave saved;
    saved.WriteString("Settings", "PlaySound", "1");
    EXPECT_TRUE(saved.CommitQuietly());
    EXPECT_EQ(ReadConfigString("Settings", "PlaySound"), "1");
}

// A folder at the config path makes the file unreadable. When the answer is no, the check returns
// false and writes stay allowed. When the answer is yes, the check returns true and sets
// ConfigWritesRefused.
TEST_F(CoreAlone, TheStartUpQuestionDecidesWhetherTheRunSaves) {
    ASSERT_TRUE(QDir(root_.path()).mkpath("c/Program/TbConfig.ini"));  // a folder: unreadable
    prompts_.goOn = false;
    EXPECT_FALSE(CheckConfigFileAtStart());
    EXPECT_FALSE(ConfigWritesRefused);
    prompts_.goOn = true;
    EXPECT_TRUE(CheckConfigFileAtStart());
    EXPECT_TRUE(ConfigWritesRefused);
    ASSERT_EQ(prompts_.startQuestions.size(), 2u);
    EXPECT_TRUE(prompts_.startQuestions[0].first);
}

// With no prompts installed, Proceed gives up after one run and the start-up check answers false.
// The scripted prompts' records stay empty.
TEST_F(CoreAlone, WithoutPromptsEveryQuestionTakesItsSafeAnswer) {
    SetPrompts(nullptr);
    int runs = 0;
    EXPECT_FALSE(Proceed(kSkipMissingResource, [&] {
        ++runs;
        throw platform::RuntimeError(platform::errDiskNotReady);
    }));
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(QDir(root_.path()).mkpath("c/Program/TbConfig.ini"));
    EXPECT_FALSE(CheckConfigFileAtStart());
    EXPECT_TRUE(prompts_.fileErrors.empty());
}

// QCoreApplication is created before the tests run, and no widget application is needed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
