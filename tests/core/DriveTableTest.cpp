/*
 * Checks the drive table cell by cell. For each DriveUse and each drive kind, the rule from
 * DriveRuleFor is turned into a short text by Describe and compared with the expected text in the
 * rows. Describe writes the outcome first and then each flag the rule sets, always in the same
 * order, so an expected string has to list its parts in that order. Drive-map answers outside the
 * listed kinds must get the same rule as the OtherDrive column.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DriveTable.h"
#include "platform/Drives.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// A cell in words: how it ends (accept, probe, refuse with its text and icon, silent), then the
// steps and facts it has.
std::string Describe(const DriveRule& r) {
    // Renders a refusal or root box as its message id followed by C when its icon is vbCritical,
    // or E for any other icon; a box with text 259 and the critical icon reads 259C.
    auto box = [](const DriveBox& b) {
        return std::to_string(int(b.text)) + (b.icon == platform::vbCritical ? "C" : "E");
    };
    std::string s;
    // The outcome word comes first and the flags below are appended in this fixed order. An
    // expected text that lists the same flags in another order fails even when the rule itself
    // matches.
    switch (r.then) {
        case DriveThen::Accept:
            s = "accept";
            break;
        case DriveThen::Probe:
            s = "probe";
            break;
        case DriveThen::Refuse:
            s = "refuse " + box(r.refusal);
            break;
        case DriveThen::RefuseSilently:
            s = "silent";
            break;
    }
    if (r.refusesRoot) {
        // A root refusal with no text of its own prints just "root", as in the fixed-drive cell of
        // MakeFolder. With a text it prints the box as well, as in "root 260C".
        s += r.root.text != 0 ? ", root " + box(r.root) : ", root";
    }
    if (r.probeFirst) {
        s += ", probe first";
    }
    if (r.existingFolder) {
        s += ", existing folder";
    }
    // A zero ask id means there is no question, so nothing is printed for it.
    if (r.ask != 0) {
        s += ", ask " + std::to_string(int(r.ask));
    }
    if (r.archiveBit) {
        s += ", archive bit";
    }
    if (r.recycleBin) {
        s += ", recycle bin";
    }
    if (r.settleAfterMake) {
        s += ", settle";
    }
    if (r.systemFolders) {
        s += ", system folders";
    }
    if (r.unreachableForgets) {
        s += ", unreachable forgotten";
    }
    // deleteTail is printed only together with a nonzero deleteHead, so a rule whose deleteHead is
    // 0 shows no delete part, whatever its tail.
    if (r.deleteHead != 0) {
        s += ", delete " + std::to_string(int(r.deleteHead)) + "+" +
             std::to_string(int(r.deleteTail));
    }
    return s;
}

}  // namespace

// Every use on every kind of drive, read from the table itself: removable, fixed, remote, CD-ROM,
// RAM disk, and any other answer of the drive map (no root, unknown).
TEST(DriveTableTest, EveryUseOnEveryKindOfDrive) {
    // One row per use. kinds holds the expected text for each column, in the same order as the
    // kinds array further down: the first text is for removable drives and the sixth for
    // DRIVE_NO_ROOT_DIR.
    struct Row {
        DriveUse use;
        const char* name;
        const char* kinds[DriveColumns];
    };
    const Row rows[] = {
        {DriveUse::SourceBackup,
         "source before a backup",
         {"refuse 259C", "probe, root 260C", "refuse 197C", "probe, root 262C", "refuse 197C",
          "refuse 197E"}},
        {DriveUse::DropSource,
         "dropped source",
         {"refuse 259C", "accept, root 260C", "refuse 197C", "accept, root 262C", "refuse 197C",
          "silent"}},
        {DriveUse::BrowseSource,
         "browsed source",
         {"refuse 259C", "accept, root 260C, probe first", "refuse 197C",
          "accept, root 262C, ask 263", "refuse 197C", "refuse 197E"}},
        {DriveUse::BrowseBackupDir,
         "browsed backup folder",
         {"probe, ask 192", "accept, root 196E, probe first", "refuse 197C", "refuse 261C",
          "refuse 197C", "refuse 206E"}},
        {DriveUse::BackupDir,
         "current backup folder",
         {"probe, existing folder", "accept, root 196E, existing folder", "refuse 275E",
          "refuse 275E", "refuse 275E", "refuse 275E"}},
        {DriveUse::RestoreTarget,
         "restore of all: the source",
         {"refuse 234C", "probe", "refuse 197C", "refuse 235C", "refuse 197C", "refuse 236C"}},
        {DriveUse::RestoreFrom,
         "restore of all: the copy",
         {"probe", "probe", "refuse 197C", "refuse 236C", "refuse 197C", "refuse 236E"}},
        {DriveUse::RowRestoreSource,
         "row's restore: the source",
         {"refuse 234C", "probe", "refuse 197C", "refuse 235C", "refuse 197C", "refuse 236C"}},
        {DriveUse::RowRestoreCopy,
         "row's restore: the copy",
         {"probe", "probe", "refuse 197C", "refuse 236E", "refuse 197C", "refuse 236E"}},
        {DriveUse::DeleteCopy,
         "deleted copy",
         {"probe", "probe, recycle bin", "refuse 197C", "refuse 197C", "refuse 197C",
          "refuse 197C"}},
        {DriveUse::TypedBackupDir,
         "typed backup folder",
         {"probe, ask 192, settle", "accept, root 196E, probe first, system folders", "refuse 197C",
          "refuse 261C", "refuse 197C", "refuse 199E"}},
        {DriveUse::TypedRoot,
         "typed drive root",
         {"accept", "refuse 196E", "refuse 191C", "refuse 191C", "refuse 191C", "refuse 191C"}},
        {DriveUse::RemoveBackupDir,
         "removed backup folder",
         {"probe, root, unreachable forgotten, delete 223+224", "probe, delete 220+225",
          "refuse 197C", "refuse 197C", "refuse 197C", "refuse 230C"}},
        {DriveUse::MakeFolder,
         "folder made level by level",
         {"probe", "accept, root", "silent", "silent", "silent", "silent"}},
        {DriveUse::EntryBackup,
         "entry backed up",
         {"silent", "accept, archive bit", "silent", "accept", "silent", "silent"}},
        {DriveUse::RowState,
         "row's source looked at",
         {"silent", "accept, archive bit", "silent", "accept", "silent", "silent"}},
        {DriveUse::ToolPath,
         "attribute tool's path",
         {"refuse 251C", "accept, root 252C", "refuse 251C", "refuse 251C", "refuse 251C",
          "refuse 251C"}},
    };
    // The number of rows must equal DriveUse::Uses, so adding a use without adding its row stops
    // the build here.
    static_assert(std::size(rows) == size_t(DriveUse::Uses), "a row for every use");
    // Drive-map values in column order. Each row's texts are read against this order, so
    // reordering one array without the other shifts every cell.
    const int kinds[DriveColumns] = {platform::DRIVE_REMOVABLE, platform::DRIVE_FIXED,
                                     platform::DRIVE_REMOTE,    platform::DRIVE_CDROM,
                                     platform::DRIVE_RAMDISK,   platform::DRIVE_NO_ROOT_DIR};
    for (const Row& row : rows) {
        for (int c = 0; c < DriveColumns; ++c) {
            // Each cell is checked on its own, and the use's name and the numeric kind are
            // streamed into any failure, so one wrong cell names itself and the other cells are
            // still checked.
            EXPECT_EQ(Describe(DriveRuleFor(row.use, kinds[c])), row.kinds[c])
                << row.name << ", drive kind " << kinds[c];
        }
        // Any answer the drive map does not know falls in the last column.
        for (int other : {0, 7, -1}) {
            // 0, 7 and -1 are not among the six kinds above. Each must give the row's OtherDrive
            // text, so a negative value, or one past the known kinds, still gets a rule.
            EXPECT_EQ(Describe(DriveRuleFor(row.use, other)), row.kinds[OtherDrive]) << row.name;
        }
    }
}
