#include <QFileInfo>

#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/SystemDirs.h"
#include "support/TestEnv.h"

using namespace tb;

TEST_F(TbTest, ShellFileOperationArguments) {
    WriteFile("D:\\Data\\a.txt", "abc");
    MakeDirs("D:\\Copy");
    EXPECT_FALSE(ShellFileOperation(platform::FO_COPY, "D:\\Data\\a.txt", ""));
    EXPECT_FALSE(ShellFileOperation(platform::FO_COPY, "", "D:\\Copy"));
    EXPECT_FALSE(ShellFileOperation(platform::FO_DELETE, "", ""));
    EXPECT_FALSE(Exists("D:\\Copy\\a.txt"));

    EXPECT_TRUE(ShellFileOperation(platform::FO_COPY, "D:\\Data\\a.txt", "D:\\Copy"));
    EXPECT_EQ(ReadFile("D:\\Copy\\a.txt"), "abc");
    // A copy onto an existing copy replaces it.
    WriteFile("D:\\Data\\a.txt", "new");
    EXPECT_TRUE(ShellFileOperation(platform::FO_COPY, "D:\\Data\\a.txt", "D:\\Copy"));
    EXPECT_EQ(ReadFile("D:\\Copy\\a.txt"), "new");

    FileOpFlags = platform::FOF_NOCONFIRMATION;  // permanent
    EXPECT_TRUE(ShellFileOperation(platform::FO_DELETE, "D:\\Copy\\a.txt", ""));
    EXPECT_FALSE(Exists("D:\\Copy\\a.txt"));
}

TEST_F(TbTest, ShellFileOperationFailureAnswersFalse) {
    QStringList errors;
    const platform::ShellUi saved = platform::GetShellUi();
    platform::ShellUi ui;
    ui.showError = [&](const QString& text) { errors << text; };
    platform::SetShellUi(ui);
    EXPECT_FALSE(ShellFileOperation(platform::FO_COPY, "D:\\missing.txt", "D:\\Copy"));
    platform::SetShellUi(saved);
    EXPECT_EQ(errors.size(), 1);  // the shell told the user itself
}

TEST_F(TbTest, SystemFolderLookups) {
    // Unknown values answer the empty text.
    EXPECT_EQ(GetShellFolder("No Such Folder"), "");
    // The Windows and Program Files folders are /usr and /opt, named through the drive map.
    MapDrive('C', "fixed", "/");
    EXPECT_EQ(GetWindowsDir(), "C:\\usr");
    EXPECT_EQ(GetProgramFilesDir(), "C:\\opt");
}
