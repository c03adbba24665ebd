#include "entries/DriveRules.h"

#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "entries/Checks.h"
#include "entries/EntryMessages.h"
#include "platform/DrivePath.h"
#include "platform/Drives.h"
#include "platform/Links.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::kCrLf;
using entries::Say;

namespace {

constexpr int C = platform::vbCritical;
constexpr int E = platform::vbExclamation;

struct Box {
    MessageId text{};  // none when 0
    int icon = 0;
};

enum class Then : quint8 { Accept, Probe, Refuse, RefuseSilently };

// One cell: its steps run in the order of the fields; the first that refuses ends it.
struct Rule {
    Then then = Then::Refuse;
    Box refusal{};            // the box of Then::Refuse
    Box root{};               // a drive root is refused with this box (none: no root rule)
    bool probeFirst = false;  // the readiness probe before anything else
    bool existingFolder =
        false;  // below the root only an existing folder (MsgBackupDirHead, MsgDoesNotExistTail)
    MessageId ask{};  // a question (the text, CR LF, MsgAskContinue) that Cancel refuses
};

constexpr Rule Refuse(MessageId text, int icon) {
    return Rule{.then = Then::Refuse, .refusal = {text, icon}};
}
constexpr Rule kProbe{.then = Then::Probe};
constexpr Rule kSilent{.then = Then::RefuseSilently};

// The drive kinds in the order of the table's columns.
enum Column { Removable, Fixed, Remote, CdRom, RamDisk, Other, Columns };

struct UseRules {
    bool exactRoot;  // a root is exactly 3 characters (else 3 or fewer)
    Rule kinds[Columns];
};

// Rows in the order of DriveUse.
const UseRules kRules[] = {
    // SourceBackup
    {false,
     {Refuse(MsgNoFloppySource, C),
      {.then = Then::Probe, .root = {MsgNoWholeDiskBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = Then::Probe, .root = {MsgNoWholeCdRomBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, E)}},
    // DropSource
    {false,
     {Refuse(MsgNoFloppySource, C),
      {.then = Then::Accept, .root = {MsgNoWholeDiskBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = Then::Accept, .root = {MsgNoWholeCdRomBackup, C}},
      Refuse(MsgDeviceKindUnusable, C),
      kSilent}},
    // BrowseSource
    {true,
     {Refuse(MsgNoFloppySource, C),
      {.then = Then::Accept, .root = {MsgNoWholeDiskBackup, C}, .probeFirst = true},
      Refuse(MsgDeviceKindUnusable, C),
      {.then = Then::Accept, .root = {MsgNoWholeCdRomBackup, C}, .ask = MsgCdRomSourceSlow},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, E)}},
    // BrowseBackupDir
    {true,
     {{.then = Then::Probe, .ask = MsgFloppyBackupDirSlow},
      {.then = Then::Accept, .root = {MsgMakeBackupDirBelowRoot, E}, .probeFirst = true},
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoBackupDirOnCdRom, C),
      Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgChooseBackupDir, E)}},
    // BackupDir
    {false,
     {{.then = Then::Probe, .existingFolder = true},
      {.then = Then::Accept, .root = {MsgMakeBackupDirBelowRoot, E}, .existingFolder = true},
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E),
      Refuse(MsgChooseBackupDirDrive, E)}},
    // RestoreTarget
    {false,
     {Refuse(MsgNoRestoreToFloppy, C), kProbe, Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoRestoreToCdRom, C), Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgCannotRestoreChoice, C)}},
    // RestoreFrom
    {false,
     {kProbe, kProbe, Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, C),
      Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E)}},
    // RowRestoreSource
    {false,
     {Refuse(MsgNoRestoreToFloppy, C), kProbe, Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgNoRestoreToCdRom, C), Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgCannotRestoreChoice, C)}},
    // RowRestoreCopy
    {false,
     {kProbe, kProbe, Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E),
      Refuse(MsgDeviceKindUnusable, C), Refuse(MsgCannotRestoreChoice, E)}},
    // DeleteCopy
    {false,
     {kProbe, kProbe, Refuse(MsgDeviceKindUnusable, C), Refuse(MsgDeviceKindUnusable, C),
      Refuse(MsgDeviceKindUnusable, C), Refuse(MsgDeviceKindUnusable, C)}},
};

Column ColumnOf(int kind) {
    switch (kind) {
        case platform::DRIVE_REMOVABLE:
            return Removable;
        case platform::DRIVE_FIXED:
            return Fixed;
        case platform::DRIVE_REMOTE:
            return Remote;
        case platform::DRIVE_CDROM:
            return CdRom;
        case platform::DRIVE_RAMDISK:
            return RamDisk;
        default:
            return Other;
    }
}

bool IsRootFor(const UseRules& rules, const QString& path) {
    return rules.exactRoot ? path.size() == 3 : path.size() <= 3;
}

}  // namespace

bool DriveRuleRefuses(DriveUse use, const QString& path, bool rootsOnly) {
    const UseRules& rules = kRules[static_cast<int>(use)];
    const Rule& rule = rules.kinds[ColumnOf(DriveKindOf(path))];
    if (rule.root.text != 0 && IsRootFor(rules, path)) {
        return true;
    }
    return !rootsOnly && (rule.then == Then::Refuse || rule.then == Then::RefuseSilently);
}

bool ApplyDriveRule(DriveUse use, const QString& path, const std::function<bool()>& probe) {
    const UseRules& rules = kRules[static_cast<int>(use)];
    const Rule& rule = rules.kinds[ColumnOf(DriveKindOf(path))];
    auto runProbe = [&] { return probe ? probe() : ProbeReady(path); };
    const bool root = IsRootFor(rules, path);

    if (rule.probeFirst && !runProbe()) {
        return false;
    }
    if (rule.root.text != 0 && root) {
        Say({rule.root.text}, rule.root.icon);
        return false;
    }
    if (rule.existingFolder && !root && GetPathType(path) != PathFolder) {
        Say({MsgBackupDirHead, QStringLiteral(" "), path, MsgDoesNotExistTail}, E);
        return false;
    }
    if (rule.ask != 0 && Say({rule.ask, kCrLf, MsgAskContinue},
                             platform::vbQuestion | platform::vbOKCancel) != platform::vbOK) {
        return false;
    }
    switch (rule.then) {
        case Then::Accept:
            return true;
        case Then::Probe:
            return runProbe();
        case Then::Refuse:
            Say({rule.refusal.text}, rule.refusal.icon);
            return false;
        case Then::RefuseSilently:
            return false;
    }
    return false;
}

ChosenPlace PlaceOf(const QString& path, bool wholePath) {
    ChosenPlace place;
    const std::optional<platform::DrivePath> real = platform::RealPlace(path);
    const std::optional<platform::DrivePath> way =
        wholePath ? real : platform::RealPlace(path, true);
    if (!real || !way) {
        return place;
    }
    place.real = real->Text();
    // Unchanged by the links, the path stays as it was given, so every rule after this one
    // sees the same text as before.
    const QString given = platform::DriveMap::Normalize(path);
    place.path = platform::SameDrivePath(way->Text(), given) ? path : way->Text();
    if (platform::SameDrivePath(place.real, given)) {
        place.real = place.path;
    }
    return place;
}

bool ApplyDriveRule(DriveUse use, const ChosenPlace& place) {
    if (!place.path.isEmpty() && !platform::SameDrivePath(place.path, place.real) &&
        DriveRuleRefuses(use, place.path)) {
        return ApplyDriveRule(use, place.path);
    }
    return ApplyDriveRule(use, place.real);
}

}  // namespace tb
