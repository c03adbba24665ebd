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

bool DriveRuleRefuses(DriveUse use, const QString& path, bool rootsOnly) {
    const DriveRule& rule = DriveRuleOf(use, path);
    if (rule.refusesRoot && IsRootFor(use, path)) {
        return true;
    }
    return !rootsOnly && (rule.then == DriveThen::Refuse || rule.then == DriveThen::RefuseSilently);
}

bool ApplyDriveRule(DriveUse use, const QString& path, const std::function<bool()>& probe,
                    bool* cancelled) {
    const DriveRule& rule = DriveRuleOf(use, path);
    auto runProbe = [&] { return probe ? probe() : ProbeReady(path); };
    const bool root = IsRootFor(use, path);
    if (cancelled) {
        *cancelled = false;
    }

    if (rule.probeFirst && !runProbe()) {
        return false;
    }
    if (rule.refusesRoot && root) {
        if (rule.root.text != 0) {
            Say({rule.root.text}, rule.root.icon);
        }
        return false;
    }
    if (rule.existingFolder && !root && GetPathType(path) != PathFolder) {
        Say({MsgBackupDirHead, QStringLiteral(" "), path, MsgDoesNotExistTail},
            platform::vbExclamation);
        return false;
    }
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
