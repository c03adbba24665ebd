#pragma once

class MainWindowLink;

// Restoring entries: the copy read back over the source location, a file into the folder that
// holds the source, a folder file by file under the source's drive. Existing files are
// overwritten; nothing is ever deleted. A record whose copy path and mirror folder are not the
// ones its source and backup folder give is not restored.
namespace tb {

// The Restore button of row Index: checks both drives, asks, restores. The record is rewritten
// only when the copy is found missing (its copy path and date cleared, its mark kept).
void cmdRestore_Click(MainWindowLink& f, int Index);

// Restores every entry after one question, each row brought into view and redrawn in turn; an
// entry refused by its drives or in error is passed over. The RESTORE sound when sounds are on;
// the last entry selected.
void RestoreAll(MainWindowLink& f);

}  // namespace tb
