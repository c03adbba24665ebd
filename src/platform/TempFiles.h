#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <utility>

// Temporary files in folders that are not the program's own (a restore's target, the autostart
// folder): a kill must never leave one there for good, and nothing there is ever removed for
// its name alone. A new file stays unnamed (O_TMPFILE) until it takes its final name. Where it
// must bear a temporary name first (a replacement, a link, a file system without unnamed
// files), that name goes into a journal in the program folder before it exists, with the
// file's device and inode where they are known; the next start removes what the journal names
// and is still the very item recorded. The journal is written, never flushed: a kill loses
// nothing of it, and a power cut loses the folders' recent changes as well.
namespace platform {

// Starts the journal at `hostFile`: first removes what a killed run left of the items it
// names, then empties it. Answers how many items went; -1 when the journal cannot be kept
// (nothing is journaled then).
int StartTempJournal(const QString& hostFile);
// Stops journaling (the file stays as it is).
void StopTempJournal();

namespace detail {

// Renames an item of an open folder to a name that must be new: EEXIST when the file system
// finds an item under it. 0 or an errno.
int RenameNew(int dirFd, const QByteArray& from, const QByteArray& to);

// A new file in an open folder that shows only under its final name.
class PlacedFile {
  public:
    // `folder` is the folder's host path, for the journal.
    PlacedFile(int dirFd, QByteArray folder) : dir_(dirFd), folder_(std::move(folder)) {}
    ~PlacedFile();
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

    // Opens the file for writing; 0 or an errno.
    int Open(mode_t mode);
    int fd() const { return fd_; }
    // Gives the file `name`: over what stands there with `replace`, else EEXIST when anything
    // does (as far as the file system can tell); `standing` says something was seen there.
    // Closes it. 0 or an errno (the file gone); *atRename tells that the error came from the
    // rename of the file under a temporary name it already had.
    int Place(const QByteArray& name, bool replace, bool standing, bool* atRename);
    // Drops the file and its temporary name.
    void Discard();

  private:
    int Link(const QByteArray& name);
    int Close();
    int dir_;
    QByteArray folder_;
    int fd_ = -1;
    QByteArray temp_;  // the temporary name, while the file bears one
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool journaled_ = false;
};

// Makes the link `name` holding `text` in an open folder: directly where nothing stands, else
// under a journaled temporary name renamed over the item there (with `replace`; without it
// EEXIST). 0 or an errno; *atRename as for PlacedFile::Place.
int PlaceLink(int dirFd, const QByteArray& folder, const QByteArray& text, const QByteArray& name,
              bool replace, bool* atRename);

// The info file of a trash entry, from before it is made (no inode yet) until its item is in
// the trash: the next start removes an info file recorded here, still the one recorded (or empty
// where no inode was recorded), whose item is not in the trash. Settled by its owner's end.
class JournaledTrashInfo {
  public:
    explicit JournaledTrashInfo(const QByteArray& infoPath);
    ~JournaledTrashInfo();
    JournaledTrashInfo(const JournaledTrashInfo&) = delete;
    JournaledTrashInfo& operator=(const JournaledTrashInfo&) = delete;
    // The info file was made: its device and inode go into the journal.
    void Made(int fd) const;
    // The info file could not be made (another entry's stands there, say): not ours.
    void NotMade() const;

  private:
    QByteArray path_;
    bool journaled_ = false;
};

}  // namespace detail

}  // namespace platform
