#include "entries/DriveRules.h"

#include "core/PublicUse.h"
#include "entries/Checks.h"
#include "entries/EntryMessages.h"
#include "platform/Drives.h"
#include "platform_ui/Ui.h"

namespace tb {

using entries::kCrLf;
using entries::Say;

namespace {

constexpr int C = platform::vbCritical;
constexpr int E = platform::vbExclamation;

struct Box {
    int text = 0;
    int icon = 0;
};

enum class Then : quint8 { Accept, Probe, Refuse, RefuseSilently };

// One cell: its steps run in the order of the fields; the first that refuses ends it.
struct Rule {
    Then then = Then::Refuse;
    Box refusal{};                // the box of Then::Refuse
    Box root{};                   // a drive root is refused with this box (text 0: no root rule)
    bool probeFirst = false;      // the readiness probe before anything else
    bool existingFolder = false;  // below the root only an existing folder (text 273, 274)
    int ask = 0;                  // a question (the text, CR LF, text 193) that Cancel refuses
};

constexpr Rule Refuse(int text, int icon) {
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
     {Refuse(259, C),
      {.then = Then::Probe, .root = {260, C}},
      Refuse(197, C),
      {.then = Then::Probe, .root = {262, C}},
      Refuse(197, C),
      Refuse(197, E)}},
    // DropSource
    {false,
     {Refuse(259, C),
      {.then = Then::Accept, .root = {260, C}},
      Refuse(197, C),
      {.then = Then::Accept, .root = {262, C}},
      Refuse(197, C),
      kSilent}},
    // BrowseSource
    {true,
     {Refuse(259, C),
      {.then = Then::Accept, .root = {260, C}, .probeFirst = true},
      Refuse(197, C),
      {.then = Then::Accept, .root = {262, C}, .ask = 263},
      Refuse(197, C),
      Refuse(197, E)}},
    // BrowseBackupDir
    {true,
     {{.then = Then::Probe, .ask = 192},
      {.then = Then::Accept, .root = {196, E}, .probeFirst = true},
      Refuse(197, C),
      Refuse(261, C),
      Refuse(197, C),
      Refuse(206, E)}},
    // BackupDir
    {false,
     {{.then = Then::Probe, .existingFolder = true},
      {.then = Then::Accept, .root = {196, E}, .existingFolder = true},
      Refuse(275, E),
      Refuse(275, E),
      Refuse(275, E),
      Refuse(275, E)}},
    // RestoreTarget
    {false,
     {Refuse(234, C), kProbe, Refuse(197, C), Refuse(235, C), Refuse(197, C), Refuse(236, C)}},
    // RestoreFrom
    {false, {kProbe, kProbe, Refuse(197, C), Refuse(236, C), Refuse(197, C), Refuse(236, E)}},
    // RowRestoreSource
    {false,
     {Refuse(234, C), kProbe, Refuse(197, C), Refuse(235, C), Refuse(197, C), Refuse(236, C)}},
    // RowRestoreCopy
    {false, {kProbe, kProbe, Refuse(197, C), Refuse(236, E), Refuse(197, C), Refuse(236, E)}},
    // DeleteCopy
    {false, {kProbe, kProbe, Refuse(197, C), Refuse(197, C), Refuse(197, C), Refuse(197, C)}},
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
        Say({273, QStringLiteral(" "), path, 274}, E);
        return false;
    }
    if (rule.ask != 0 && Say({rule.ask, kCrLf, 193}, platform::vbQuestion | platform::vbOKCancel) !=
                             platform::vbOK) {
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

}  // namespace tb
