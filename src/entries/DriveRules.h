#pragma once

#include <QString>
#include <functional>

#include "core/DriveTable.h"
#include "core/EntryPath.h"
#include "platform/DrivePath.h"

// The checking rules of the drive-kind table (core/DriveTable.h), applied with their boxes,
// questions and readiness probes.
namespace tb {

// Applies the rule of `use` for the drive kind of `path`: shows its boxes, asks its question,
// runs the readiness probe where the rule has one, and answers whether the path is accepted.
// `probe` runs the probe and answers whether it went through; by default ProbeReady (Checks.h).
// `cancelled`, when given, tells a refusal by the question's Cancel from the others. A folder
// the rule wants to exist, looked for on a drive that is not ready, raises run-time error 71.
bool ApplyDriveRule(DriveUse use, const QString& path, const std::function<bool()>& probe = nullptr,
                    bool* cancelled = nullptr);
// The same for a parsed drive path: its kind and whether it is a root come from the path.
bool ApplyDriveRule(DriveUse use, const platform::DrivePath& path,
                    const std::function<bool()>& probe = nullptr, bool* cancelled = nullptr);

// The same for an entry's path: by its parsed drive path where it is one, else by its text.
bool ApplyDriveRule(DriveUse use, const EntryPath& path,
                    const std::function<bool()>& probe = nullptr, bool* cancelled = nullptr);

// Without showing anything: whether the rule of `use` refuses the path outright, for its drive
// kind, or (`rootsOnly`) only because it is a root that the kind's rule refuses.
bool DriveRuleRefuses(DriveUse use, const QString& path, bool rootsOnly = false);
bool DriveRuleRefuses(DriveUse use, const platform::DrivePath& path, bool rootsOnly = false);

// Where a path a person chose really lies, for the intakes (drops and picks of the browse dialog).
struct ChosenPlace {
    // The path to go on with: the links of the levels above its last one resolved, so that no
    // link stands on its way (a link itself stays a link); the path as given when nothing on its
    // way is a link. Empty when it lies on no drive.
    QString path;
    // Its real place: the links of every level resolved, the last one included. Empty when it
    // lies on no drive.
    QString real;
};
// `wholePath`: `path` is the real place too (a folder chosen to hold backups).
ChosenPlace PlaceOf(const QString& path, bool wholePath = false);

// ApplyDriveRule on the real place of a chosen path: every drive rule holds where the item
// really lies. A place on no drive gets the rule of a path of kind other. When the item is a
// link that lies on a drive the rule refuses outright, that refusal comes first.
bool ApplyDriveRule(DriveUse use, const ChosenPlace& place);

}  // namespace tb
