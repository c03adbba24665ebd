/*
 * Tests for drive paths. They cover strict and folder parsing, moving between levels and joining,
 * case-blind comparison and nesting, splitting walked texts below a folder, and the host side (the
 * drive kind, the host path and link checks) against the drive map that `TbTest` sets up.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Links.h"
#include "support/TestEnv.h"

using platform::DrivePath;

namespace {

// Records a failure when the folder text does not parse, then returns the `Z:\` root so the
// calling test can go on; a wrong result then shows up in its own expectations.
DrivePath P(const char* text) {
    const std::optional<DrivePath> p = DrivePath::ParseFolder(QString::fromUtf8(text));
    EXPECT_TRUE(p.has_value()) << text;
    return p.value_or(*DrivePath::Parse(QStringLiteral("Z:\\")));
}

}  // namespace

// `Parse` takes a trailing separator only on a root, while `ParseFolder` drops it: `D:\Backup\`
// becomes `D:\Backup`. Both refuse relative drive forms, a non-letter drive, share paths, empty or
// `.`/`..` levels, wildcards and forward slashes, yet `...` passes as an ordinary name.
TEST(DrivePath, OnlyPlainDrivePathsParse) {
    const struct {
        const char* text;
        const char* strict;  // as Parse gives it; nullptr: refused
        const char* folder;  // as ParseFolder gives it
    } cases[] = {
        {"C:\\", "C:\\", "C:\\"},
        {"c:\\Data\\a.txt", "c:\\Data\\a.txt", "c:\\Data\\a.txt"},
        {"D:\\Backup\\", nullptr, "D:\\Backup"},
        {"C:", nullptr, nullptr},
        {"C:Data", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"1:\\Data", nullptr, nullptr},
        {"\\\\server\\share", nullptr, nullptr},
        {"C:\\Data\\\\a", nullptr, nullptr},
        {"C:\\Data\\\\", nullptr, nullptr},
        {"C:\\Data\\.", nullptr, nullptr},
        {"C:\\..\\Data", nullptr, nullptr},
        {"C:\\Da*ta", nullptr, nullptr},
        {"C:\\Da?ta", nullptr, nullptr},
        {"C:\\Data/Sub", nullptr, nullptr},
        {"C:\\...", "C:\\...", "C:\\..."},
    };
    for (const auto& c : cases) {
        const std::optional<DrivePath> strict = DrivePath::Parse(QString::fromUtf8(c.text));
        const std::optional<DrivePath> folder = DrivePath::ParseFolder(QString::fromUtf8(c.text));
        // A refused parse compares as an empty text, which is also what a `nullptr` expectation
        // maps to.
        EXPECT_EQ(strict ? strict->Text() : QString(), QString(c.strict ? c.strict : "")) << c.text;
        EXPECT_EQ(folder ? folder->Text() : QString(), QString(c.folder ? c.folder : "")) << c.text;
    }
}

// `Rest` is everything after the drive root, and each `Parent` drops one level. Three parents of
// `C:\Data\Docs\a.txt` reach `C:\`, and the root stays its own parent.
TEST(DrivePath, LevelsParentsAndJoins) {
    const DrivePath a = P("C:\\Data\\Docs\\a.txt");
    EXPECT_EQ(a.Name(), "a.txt");
    EXPECT_EQ(a.Rest(), "Data\\Docs\\a.txt");
    EXPECT_EQ(a.Parent().Text(), "C:\\Data\\Docs");
    EXPECT_EQ(a.Parent().Parent().Parent().Text(), "C:\\");
    EXPECT_EQ(a.Root().Text(), "C:\\");
    EXPECT_FALSE(a.IsRoot());
    const DrivePath root = P("C:\\");
    EXPECT_TRUE(root.IsRoot());
    EXPECT_EQ(root.Parent().Text(), "C:\\");
    EXPECT_EQ(root.Name(), "");
    EXPECT_EQ(root.Rest(), "");

    EXPECT_EQ(root.Join(u"Data")->Text(), "C:\\Data");
    EXPECT_EQ(P("D:\\Backup\\").Join(u"Data\\a.txt")->Text(), "D:\\Backup\\Data\\a.txt");
    // `Join` gives nothing for an empty piece, a `..` level, a separator at either end, a wildcard
    // or a forward slash.
    for (const char* bad : {"", "..", "a\\..\\b", "\\a", "a\\", "a*", "a/b"}) {
        EXPECT_FALSE(P("D:\\Backup").Join(QString::fromUtf8(bad))) << bad;
    }
}

TEST(DrivePath, EqualityAndNestingIgnoreCase) {
    EXPECT_TRUE(P("D:\\Backup") == P("d:\\BACKUP\\"));
    EXPECT_FALSE(P("D:\\Backup") == P("D:\\Backup2"));
    // The comparison works on the texts, so a `..` level never resolves to its parent, and two
    // empty texts are not the same path.
    EXPECT_TRUE(platform::SameDrivePath(u"D:\\Backup\\", u"d:\\backup"));
    EXPECT_FALSE(platform::SameDrivePath(u"D:\\Backup\\..", u"D:\\"));
    EXPECT_FALSE(platform::SameDrivePath(u"", u""));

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
        {"D:\\", "D:\\", false},
        {"D:\\Backup", "D:\\Backup\\x", false},
        {"E:\\Backup\\x", "D:\\Backup", false},
        {"E:\\x", "D:\\", false},
    };
    // Nesting goes by whole levels, not a text prefix, so `D:\Backup2\x` is not below `D:\Backup`.
    // `IsAtOrBelow` must equal `IsStrictlyBelow` or plain equality.
    for (const auto& c : cases) {
        EXPECT_EQ(P(c.path).IsStrictlyBelow(P(c.folder)), c.below) << c.path << " " << c.folder;
        EXPECT_EQ(P(c.path).IsAtOrBelow(P(c.folder)), c.below || P(c.path) == P(c.folder))
            << c.path << " " << c.folder;
    }
}

// A walk's folders may hold names a drive path cannot; they are split and joined as texts, in
// their own spelling, below a folder compared without regard to case.
TEST(DrivePath, WalkedTextsSplitBelowAFolderAndJoinAsTheyAre) {
    const struct {
        const char* folder;
        const char* text;
        const char* head;  // nullptr: not strictly below
        const char* levels;
    } cases[] = {
        {"D:\\Backup", "d:\\BACKUP\\Data\\a*b", "d:\\BACKUP", "Data\\a*b"},
        {"D:\\Backup\\", "D:\\Backup\\x", "D:\\Backup", "x"},
        {"A:\\", "a:\\x\\y", "a:\\", "x\\y"},
        {"D:\\Backup", "D:\\Backup", nullptr, nullptr},
        {"D:\\Backup", "D:\\Backup\\", nullptr, nullptr},
        {"D:\\Backup", "D:\\Backup2\\x", nullptr, nullptr},
        {"D:\\Backup", "E:\\Backup\\x", nullptr, nullptr},
        {"A:\\", "A:\\", nullptr, nullptr},
    };
    // `SplitBelow` keeps the walked text's own spelling in the head, for example `d:\BACKUP`, and
    // accepts names such as `a*b` that a drive path refuses. The folder itself, with or without a
    // trailing separator, is not strictly below and gives nothing.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const std::optional<DrivePath::Split> split = P(c.folder).SplitBelow(text);
        EXPECT_EQ(split.has_value(), c.head != nullptr) << c.folder << " " << c.text;
        if (split && c.head) {
            EXPECT_EQ(split->head.toString(), QString(c.head)) << c.text;
            EXPECT_EQ(split->levels.toString(), QString(c.levels)) << c.text;
        }
    }
    EXPECT_EQ(DrivePath::SplitAtRoot(u"C:\\Work\\a?b").head.toString(), "C:\\");
    EXPECT_EQ(DrivePath::SplitAtRoot(u"C:\\Work\\a?b").levels.toString(), "Work\\a?b");
    // Joining levels onto a root adds no second separator, and empty levels give the folder
    // unchanged.
    EXPECT_EQ(P("D:\\Backup").JoinLevels(u"Work\\a?b"), "D:\\Backup\\Work\\a?b");
    EXPECT_EQ(P("D:\\").JoinLevels(u"Work"), "D:\\Work");
    EXPECT_EQ(P("D:\\Backup").JoinLevels(u""), "D:\\Backup");
}

class DrivePathHostTest : public TbTest {};

TEST_F(DrivePathHostTest, KindAndHostPathFollowTheDriveMap) {
    EXPECT_EQ(P("c:\\Data\\a.txt").HostPath(), QDir::cleanPath(Host("C:\\")) + "/Data/a.txt");
    EXPECT_EQ(P("D:\\").HostPath(), QDir::cleanPath(Host("D:\\")));
    EXPECT_EQ(P("E:\\x").Kind(), platform::DRIVE_REMOVABLE);
    EXPECT_EQ(P("g:\\x").Kind(), platform::DRIVE_CDROM);
    EXPECT_EQ(P("Z:\\x").Kind(), platform::DRIVE_NO_ROOT_DIR);
    // Drive `Z:` has no mapping here, so asking for its host path raises `errPathNotFound`.
    EXPECT_EQ(ErrorOf([] { (void)P("Z:\\x").HostPath(); }), platform::errPathNotFound);
}

// Links to `Elsewhere` sit at a middle level and at a final level below `Backup`, and `Top` links
// to `Backup` itself.
TEST_F(DrivePathHostTest, NoLinkBelowExaminesEveryLevelBelowTheFolder) {
    MakeDirs("D:\\Backup\\Real\\Deep");
    MakeDirs("D:\\Elsewhere");
    ASSERT_TRUE(QFile::link(Host("D:\\Elsewhere"), Host("D:\\Backup\\Link")));
    ASSERT_TRUE(QFile::link(Host("D:\\Elsewhere"), Host("D:\\Backup\\Real\\Deep\\Leaf")));
    ASSERT_TRUE(QFile::link(Host("D:\\Backup"), Host("D:\\Top")));
    const struct {
        const char* folder;
        const char* path;
        bool free;
    } cases[] = {
        {"D:\\Backup", "D:\\Backup\\Real\\Deep\\a.txt", true},
        {"D:\\Backup", "D:\\Backup\\Real\\Missing\\x\\y", true},
        {"D:\\Backup", "D:\\Backup", true},
        {"D:\\Backup", "D:\\Backup\\Link", false},
        {"D:\\Backup", "D:\\Backup\\Link\\a.txt", false},
        {"d:\\backup\\", "D:\\Backup\\Real\\Deep\\Leaf", false},
        {"D:\\Backup", "D:\\Backup\\Real\\Deep\\Leaf\\x", false},
        {"D:\\", "D:\\Top\\Real", false},
        // The folder itself may be a link: only the levels below it count.
        {"D:\\Top", "D:\\Top\\Real\\a.txt", true},
        // Not below the folder at all, or no drive path.
        {"D:\\Backup", "D:\\Elsewhere\\a.txt", false},
        {"D:\\Backup", "D:\\Backup\\..\\Elsewhere", false},
    };
    // A missing level does not count as a link, and only the levels below the folder are examined.
    // So `D:\Top\Real\a.txt` is free below `D:\Top` but not below `D:\`. A path outside the
    // folder, or one with `..`, is never free.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::NoLinkBelow(c.folder, c.path), c.free) << c.folder << " " << c.path;
    }
}
