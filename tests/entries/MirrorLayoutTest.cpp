/*
 * Checks the mirror-layout path helpers against tables of Windows-style paths. These cover where a
 * source's copy goes under a backup folder, when one path lies strictly below another, and whether
 * stored mirror paths match the layout.
 */
#include "entries/MirrorLayout.h"
#include "support/TestEnv.h"

using namespace tb;

TEST(MirrorLayout, MirrorFolderAndCopyPathTable) {
    const struct {
        const char* source;
        const char* backupDir;
        const char* mirror;
        const char* copy;
    } cases[] = {
        {"C:\\Data\\Docs\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\Docs",
         "D:\\Backup\\Data\\Docs\\a.txt"},
        {"C:\\Data", "D:\\Backup", "D:\\Backup", "D:\\Backup\\Data"},
        {"C:\\a.txt", "D:\\Backup", "D:\\Backup", "D:\\Backup\\a.txt"},
        {"C:\\Data\\a.txt", "A:\\", "A:\\Data", "A:\\Data\\a.txt"},
        {"C:\\a.txt", "A:\\", "A:\\", "A:\\a.txt"},
        // No copy for what is no source below a drive root.
        {"C:\\", "D:\\Backup", "", ""},
        {"C:\\Data\\", "D:\\Backup", "", ""},
        {"C:\\Data\\..", "D:\\Backup", "", ""},
        {"C:\\Data\\.\\Docs", "D:\\Backup", "", ""},
        {"C:\\Da*ta", "D:\\Backup", "", ""},
        {"Data\\Docs", "D:\\Backup", "", ""},
        {"C:\\Data", "D:\\Backup\\..", "", ""},
    };
    // Both helpers must agree on every row, and an unusable source or backup folder yields empty
    // text from each.
    for (const auto& c : cases) {
        EXPECT_EQ(MirrorFolderOf(c.source, c.backupDir).Text(), QString(c.mirror)) << c.source;
        EXPECT_EQ(MirrorCopyPathOf(c.source, c.backupDir).Text(), QString(c.copy)) << c.source;
    }
}

// Drive letter and name compare without regard to case, and a trailing backslash on the folder
// does not matter. The folder itself, "..", or an empty path part never count as strictly below.
TEST(MirrorLayout, StrictlyBelowTable) {
    const struct {
        const char* path;
        const char* folder;
        bool below;
    } cases[] = {
        {"D:\\Backup\\x", "D:\\Backup", true},
        {"d:\\BACKUP\\x\\y", "D:\\Backup\\", true},
        {"A:\\x", "A:\\", true},
        {"D:\\Backup2\\x", "D:\\Backup", false},
        {"D:\\Backup", "D:\\Backup", false},
        {"D:\\Backup\\", "D:\\Backup", false},
        {"D:\\Backup\\..\\x", "D:\\Backup", false},
        {"D:\\Backup\\\\x", "D:\\Backup", false},
        {"E:\\Backup\\x", "D:\\Backup", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiesStrictlyBelow(c.path, c.folder), c.below) << c.path << " " << c.folder;
    }
}

// Stored paths may differ from the layout only in letter case, and an empty copy path still
// agrees. A trailing backslash, another folder, an empty backup folder or ".." parts make them
// disagree.
TEST(MirrorLayout, StoredPathsAgreeOnlyWithTheLayout) {
    const char* source = "C:\\Data\\Docs";
    EXPECT_TRUE(
        MirrorPathsAgree(source, "D:\\Backup", "D:\\Backup\\Data", "D:\\Backup\\Data\\Docs"));
    EXPECT_TRUE(
        MirrorPathsAgree(source, "D:\\Backup", "d:\\backup\\DATA", "D:\\BACKUP\\data\\docs"));
    EXPECT_TRUE(MirrorPathsAgree(source, "D:\\Backup", "D:\\Backup\\Data", ""));
    EXPECT_TRUE(MirrorPathsAgree("C:\\a.txt", "A:\\", "A:\\", "A:\\a.txt"));
    EXPECT_FALSE(MirrorPathsAgree(source, "D:\\Backup", "D:\\Elsewhere", "D:\\Elsewhere\\Docs"));
    EXPECT_FALSE(MirrorPathsAgree(source, "D:\\Backup", "D:\\Backup\\Data", "D:\\Backup\\Data\\X"));
    EXPECT_FALSE(
        MirrorPathsAgree(source, "D:\\Backup", "D:\\Backup\\Data\\", "D:\\Backup\\Data\\Docs"));
    EXPECT_FALSE(MirrorPathsAgree(source, "", "\\Data", "\\Data\\Docs"));
    EXPECT_FALSE(MirrorPathsAgree("C:\\Data\\..\\..\\Windows", "D:\\Backup", "D:\\Backup\\Data\\..",
                                  "D:\\Backup\\Data\\..\\..\\Windows"));
}
