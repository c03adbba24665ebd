#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/EntryPath.h"
#include "platform/DrivePath.h"

// The program's own scratch folders in mirror folders: a first copy's staging folder, a folder
// given up, a copy on its way out of its place. Each bears a random staging name that is
// journaled in the program folder (TbDiscarded.txt) before the folder exists or takes it, with
// the folder's identity once it is there, so that what a kill leaves goes at the next start,
// whether its entry is still listed or not, and nothing the program did not make ever goes.
// The journal is appended to and never flushed: a kill loses nothing of it.
namespace tb {

// A fresh random staging name in a folder.
platform::DrivePath StagingNameIn(const platform::DrivePath& folder);

// A new, empty staging folder in `folder`, journaled; nothing when none can be made.
std::optional<platform::DrivePath> MakeStagingFolder(const platform::DrivePath& folder);

// Moves a folder of the program's own (a copy being deleted, a partial copy) to a fresh staging
// name beside it, journaled with its identity before the rename; the new path. Raises what the
// rename raises.
platform::DrivePath MoveToStaging(const platform::DrivePath& folder);

// Withdraws the journal's line of a staging folder once nothing stands at its path any more.
void SettleStaging(const platform::DrivePath& staging);

// A staging folder that a first copy is using: a backup of another entry that runs meanwhile
// (while a copy lets events in) must not take it for a leftover.
class StagingInUse {
  public:
    explicit StagingInUse(const platform::DrivePath& path);
    ~StagingInUse();
    StagingInUse(const StagingInUse&) = delete;
    StagingInUse& operator=(const StagingInUse&) = delete;

  private:
    QString key_;
};

// Gives up a folder of the program's own in a mirror folder (the staging folder of a first copy
// that is not kept, or a partial copy made in place; the latter first takes a staging name, so
// that its place is free at once) and removes it on a thread of its own, never sent to the
// trash, so that the caller answers at once.
void DiscardStaging(const platform::DrivePath& folder);

// Removes the journaled staging folders in a mirror folder that are still the ones made (but
// those in use or being removed), on the removals' thread. The entry's next backup, the delete
// of its copy and its removal call it.
void RemoveStagingIn(const EntryPath& mirrorFolder);

// Removes what a killed run left in a mirror folder at its next backup: the journaled staging
// folders, and files on their way into place, by their names.
void RemoveLeftovers(const EntryPath& mirrorFolder);

// At the start: removes the journaled staging folders that a kill or the program's end left,
// silently, on the removals' thread, where the drive is ready and the folder is still the one
// made. A line of a drive that is not ready stays for a later start; one whose folder is gone,
// or is another folder, is dropped. A line of an older run without the folder's identity (a
// folder given up) is finished only in one of `mirrorFolders` (the records' mirror folders).
void FinishDiscardedCopies(const std::vector<EntryPath>& mirrorFolders);

}  // namespace tb
