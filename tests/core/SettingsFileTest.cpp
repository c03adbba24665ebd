/*
 * Tests how the settings file is read and edited, under the TbTest fixture: the globals the
 * fixture sets, string lookups by section and key, listing a section's keys, and clearing a
 * section. Each test writes its INI text to kConfig, which is the path ConfigFile holds, and reads
 * it back through the public functions.
 */
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

using namespace tb;

namespace {
const char* const kConfig = "C:\\Program\\Tobrevin\\TbConfig.ini";
}

TEST_F(TbTest, ConfigGlobalsOfTheFixture) {
    EXPECT_EQ(ProgramDir, "C:\\Program\\Tobrevin\\");
    EXPECT_EQ(ConfigFile, kConfig);
    EXPECT_EQ(FileOpFlags, 80);
    EXPECT_TRUE(DesktopFolder.isEmpty());
    EXPECT_FALSE(InTray);
}

TEST_F(TbTest, ReadConfigStringValues) {
    const QByteArray longValue(1500, 'v');
    WriteFile(kConfig,
              "[Settings]\nAutoStart =  1  \nEmpty=\n[BackupFile]\nlong=" + longValue + "\n");
    // Spaces around the value are trimmed, so "  1  " reads as "1".
    EXPECT_EQ(ReadConfigString("Settings", "AutoStart"), "1");
    // Section and key names are matched without regard to case.
    EXPECT_EQ(ReadConfigString("settings", "autostart"), "1");
    EXPECT_EQ(ReadConfigString("Settings", "Empty"), "");
    EXPECT_EQ(ReadConfigString("Settings", "Missing"), "");
    EXPECT_EQ(ReadConfigString("Nowhere", "AutoStart"), "");
    // A 1500-character value comes back cut to 1023 characters.
    EXPECT_EQ(ReadConfigString("BackupFile", "long").size(), 1023);

    // Without a settings file, or with no usable path, every read is empty.
    ConfigFile = "Q:\\nowhere\\TbConfig.ini";
    EXPECT_EQ(ReadConfigString("Settings", "AutoStart"), "");
    ConfigFile.clear();
    EXPECT_EQ(ReadConfigString("Settings", "AutoStart"), "");
}

TEST_F(TbTest, ReadSectionKeysInFileOrder) {
    WriteFile(kConfig, "[BackupFile]\nzeta=1\nAlpha=2\nmid=3\n[BackupDir]\nD:\\Backup=0\n");
    // Keys come back in the order the file has them, not sorted.
    EXPECT_EQ(ReadSectionKeys("BackupFile"), (QStringList{"zeta", "Alpha", "mid"}));
    EXPECT_EQ(ReadSectionKeys("backupfile").size(), 3);
    EXPECT_TRUE(ReadSectionKeys("Missing").isEmpty());
}

TEST_F(TbTest, ClearIniSectionCases) {
    WriteFile(kConfig, "[Empty]\n[BackupFile]\na=1\nb=2\n[Settings]\nPlaySound=1\n");
    ClearIniSection("BackupFile", ConfigFile);
    EXPECT_TRUE(ReadSectionKeys("BackupFile").isEmpty());
    // Clearing a section that holds keys removes its header line too.
    EXPECT_FALSE(ReadFile(kConfig).contains("[BackupFile]"));
    // A bare header stays in place.
    ClearIniSection("Empty", ConfigFile);
    EXPECT_TRUE(ReadFile(kConfig).contains("[Empty]"));
    // Other sections are untouched; a missing section is no error.
    ClearIniSection("Nowhere", ConfigFile);
    EXPECT_EQ(ReadConfigString("Settings", "PlaySound"), "1");
}
