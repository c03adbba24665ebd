#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/EntryPath.h"

class MainWindowLink;

// What the drop and the browse dialog share once a path is chosen: the identity check, the
// coinciding copies, the record with its row, a name no other entry has, the [BackupFile] key and
// the immediate backup.
namespace tb {

// Runs one step of an intake under the intake's own error rule.
using IntakeStep = std::function<void(const std::function<void()>&)>;

// Where the two ways of taking an entry in differ.
struct IntakeWay {
    // The new entry's name before it is made storable and unique.
    QString name;
    // The box of an entry already listed names the new path (else the listed entry's source).
    bool listedBoxNamesNewPath = false;
    // A refusal sets the default pointer before it shows anything (else the pointer stays).
    bool pointerBackOnRefusal = false;
    // The new row's name box shows the name as soon as the row exists (else the row is painted
    // from its record later).
    bool rowNamedAtOnce = false;
    // Every step after the checks, and every box, runs through it.
    IntakeStep step;
};

// Takes `path` in under the current backup folder; the index of the new entry, or nothing when
// it is refused (its box shown, or silently). The path has passed the way's own checks. A check
// that cannot be made passes its run-time error on to the caller; so does a step given up
// before the new entry has a name no other entry has, and the entry is then taken out again.
std::optional<int> AcceptEntry(MainWindowLink& f, const EntryPath& path, const IntakeWay& way);

// An entry name the settings file can keep as a key: blanks at both ends trimmed, "=" and a
// leading "[" or ";" turned into "_"; "_" for a name that is empty after trimming.
QString StorableEntryName(const QString& name);

// Another entry whose copy would be, hold or lie inside the copy of `path` under the backup
// folder `dir` although it is a different source (another drive, or another backup folder):
// backing up one would overwrite the other's copy. Answers that entry's source.
std::optional<QString> CoincidingCopy(MainWindowLink& f, const EntryPath& path,
                                      const EntryPath& dir);

// True when an entry other than `self` has the name, in its record or in its row's name box.
bool EntryNameTaken(MainWindowLink& f, const QString& name, int self);

}  // namespace tb
