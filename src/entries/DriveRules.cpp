/*
 * Checks a path against the drive-kind rule for a use, either silently or with message boxes,
 * questions and a readiness probe. Every overload finds a rule and whether the path is a root,
 * from the text (DriveRuleOf, IsRootFor) or from a parsed drive path (DriveRuleFor, IsRoot), then
 * passes them to Refuses or Apply. Apply takes its steps in a fixed order: the early probe, then
 * the root refusal, the folder-exists check, the question, and the rule's final action. PlaceOf
 * splits a chosen path into the path to go on with and its real place, and the ChosenPlace
 * overload chooses which of the two is checked.
 */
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

// With rootsOnly, only a root refused by the rule counts. Without it, a rule whose final action is
// Refuse or RefuseSilently counts too, but a rule that only asks or probes never does.
bool Refuses(const DriveRule& rule, bool root, bool rootsOnly) {
    if (rule.refusesRoot && root) {
        return true;
    }
    return !rootsOnly && (rule.then == DriveThen::Refuse || rule.then == DriveThen::RefuseSilently);
}

bool Apply(const DriveRule& rule, bool root, const QString& path,
           const std::function<bool()>& probe, bool* cancelled);

}  // namespace

bool DriveRuleRefuses(DriveUse use, const QString& path, bool rootsOnly) {
    return Refuses(DriveRuleOf(use, path), IsRootFor(use, path), rootsOnly);
}

bool DriveRuleRefuses(DriveUse use, const platform::DrivePath& path, bool rootsOnly) {
    return Refuses(DriveRuleFor(use, path.Kind()), path.IsRoot(), rootsOnly);
}

bool ApplyDriveRule(DriveUse use, const QString& path, const std::function<bool()>& probe,
                    bool* cancelled) {
    return Apply(DriveRuleOf(use, path), IsRootFor(use, path), path, probe, cancelled);
}

bool ApplyDriveRule(DriveUse use, const platform::DrivePath& path,
                    const std::function<bool()>& probe, bool* cancelled) {
    return Apply(DriveRuleFor(use, path.Kind()), path.IsRoot(), path.Text(), probe, cancelled);
}

bool ApplyDriveRule(DriveUse use, const EntryPath& path, const std::function<bool()>& probe,
                    bool* cancelled) {
    // A path that does not parse as a drive folder is classified by its text instead.
    const platform::DrivePath* p = path.Folder();
    if (p == nullptr) {
        return ApplyDriveRule(use, path.Text(), probe, cancelled);
    }
    // The boxes name the path as the entry spells it.
    return Apply(DriveRuleFor(use, p->Kind()), p->IsRoot(), path.Text(), probe, cancelled);
}

namespace {

bool Apply(const DriveRule& rule, bool root, const QString& path,
           const std::function<bool()>& probe, bool* cancelled) {
    // Captured by reference, so the probe can run twice: once early under probeFirst and once as
    // the DriveThen::Probe action.
    auto runProbe = [&] { return probe ? probe() : ProbeReady(path); };
    // Cleared first, so every refusal except Cancel on the question leaves it false.
    if (cancelled) {
        *cancelled = false;
    }

    if (rule.probeFirst && !runProbe()) {
        return false;
    }
    if (rule.refusesRoot && root) {
        // A zero text id refuses the root without a box.
        if (rule.root.text != 0) {
            Say({rule.root.text}, rule.root.icon);
        }
        return false;
    }
    // A folder on a drive that is not ready is not said to be missing: the caller's file-error
    // box asks for the disk.
    if (rule.existingFolder && !root && GetPathTypeWhereReady(path) != PathFolder) {
        Say({MsgBackupDirHead, QStringLiteral(" "), path, MsgDoesNotExistTail},
            platform::vbExclamation);
        return false;
    }
    // Any answer other than OK, including a box skipped for a missing text (Say answers OK),
    // decides here: OK goes on, anything else cancels.
    if (rule.ask != 0 && Say({rule.ask, kCrLf, MsgAskContinue},
                             platform::vbQuestion | platform::vbOKCancel) != platform::vbOK) {
        if (cancelled) {
            *cancelled = true;
        }
        return false;
    }
    switch (rule.then) {
        case DriveThen::Accept:
            return true;
        case DriveThen::Probe:
            return runProbe();
        case DriveThen::Refuse:
            Say({rule.refusal.text}, rule.refusal.icon);
            return false;
        case DriveThen::RefuseSilently:
            return false;
    }
    return false;
}

}  // namespace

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
    // For example, if the path as given already normalizes to the resolved way, the caller's own
    // spelling is kept. Otherwise the text with its links resolved is used.
    place.path = platform::SameDrivePath(way->Text(), given) ? path : way->Text();
    if (platform::SameDrivePath(place.real, given)) {
        place.real = place.path;
    }
    return place;
}

bool ApplyDriveRule(DriveUse use, const ChosenPlace& place) {
    // A link whose own drive is refused outright is checked there, so that its refusal box shows;
    // otherwise the real place decides.
    if (!place.path.isEmpty() && !platform::SameDrivePath(place.path, place.real) &&
        DriveRuleRefuses(use, place.path)) {
        return ApplyDriveRule(use, place.path);
    }
    return ApplyDriveRule(use, place.real);
}

}  // namespace tb
