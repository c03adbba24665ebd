#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "platform/CopyDisk.h"

// Folders of a drive opened level by level, for the walks over whole trees: every look-up and
// write is made relative to an open folder (one stat per entry from the listing, no path
// resolved again per file), and no level below the drive root is ever a link followed.
namespace platform::tree {

// One entry of a listing.
struct Entry {
    QString name;       // the name as a drive path shows it (for names a drive path cannot hold,
                        // only for showing)
    QByteArray host;    // the host name: what every look-up and write uses
    bool valid = true;  // false: the host name cannot be a drive-path name
    mode_t mode = 0;    // of the item itself, never followed
    qint64 size = 0;
    qint64 lastWriteNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // The attribute bits as GetAttributes answers them; for files and folders only when the
    // listing was asked for them (else only read-only, folder and link are right).
    quint32 attributes = 0;
    // The permission bits its record keeps for a disk that holds none (-1: none), when the
    // listing read the record.
    int keptMode = -1;

    bool IsFolder() const;
    bool IsFile() const;
    bool IsLink() const;
};

// An item a listing names but cannot look at, for another reason than its going meanwhile
// (a folder that lets its names be read but not its items, a read error).
struct Unreadable {
    QString name;
    QByteArray host;
    bool valid = true;
    int error = 0;  // a run-time error number
};

class Folder;
using FolderPtr = std::shared_ptr<const Folder>;

// An open folder of a drive.
class Folder {
  public:
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return fd_; }
    const QByteArray& host() const { return host_; }
    // Its drive path, without a trailing backslash (a drive root keeps its own).
    const QString& path() const { return path_; }
    // The drive path of an item in it.
    QString PathOf(const QString& name) const;
    // The drive the folder lies on is ready (its folder there, the mount it recorded).
    bool DriveReady() const;

    // Opens the folder at a drive path, its levels below `trusted` (a folder holding it, or
    // the drive root when empty) one by one without following a link. Null, with *err a
    // run-time error number (71 for a drive that is not ready, 76 for a missing level, 75 for
    // a level that is a link or no folder).
    static FolderPtr Open(const QString& drivePath, int* err, const QString& trusted = {});
    // Opens an item of this folder that must be a folder, without following a link.
    FolderPtr OpenSub(const QByteArray& host, const QString& name, int* err) const;
    // The same, making the folder first when it is missing (mode as given, the owner always
    // allowed to write); *made tells whether it was made. A name the file system refuses
    // answers 52.
    FolderPtr MakeSub(const QByteArray& host, const QString& name, mode_t mode, int* err,
                      bool* made = nullptr) const;

    // Every entry but "." and "..", whatever bytes its name has. Special files and names of
    // other drives' roots are left out; names that cannot be drive-path names come back
    // marked invalid. `withBits`: files and folders come with their attribute record read (one
    // read each). False, with *err, when the folder cannot be read. Items that cannot be looked
    // at go to `unreadable` when it is given, else they are left out like those gone meanwhile.
    bool List(std::vector<Entry>& out, bool withBits, int* err,
              std::vector<Unreadable>* unreadable = nullptr) const;

    // Attribute bits of one item (with its record).
    quint32 AttributesOf(const Entry& e) const;

  private:
    Folder(int fd, QString path, QByteArray host, void* drive, int kind);
    int fd_;
    QString path_;
    QByteArray host_;
    void* drive_;  // the drive's state inside the platform layer
    int kind_;
    friend struct FolderAccess;
};

struct CopyOptions {
    // Written under the target's own name (in a folder this operation made, where nothing
    // can stand yet); else through a temporary name renamed over the target, so that a
    // failure leaves an existing copy whole.
    bool finalName = false;
    // Flushed to the disk before it is renamed into place.
    bool durable = false;
    // The source's attribute bits when the caller knows them (from its listing); else read.
    bool bitsKnown = false;
    quint32 bits = 0;
    // Bits the copy does not take over (read-only, archive).
    quint32 dropBits = 0;
    // A read-only target is replaced too (else the copy fails with 70).
    bool replaceReadOnly = false;
    // The target's name is new: when the file system finds an item under it (one it takes for
    // the same name included), the copy fails with 58 and replaces nothing.
    bool noReplace = false;
    // The target folder is not the program's own: the copy has no name there until its final
    // one (see TempFiles.h), so that a kill leaves nothing of it behind.
    bool unnamed = false;
    // Polled between chunks of a large file; a set flag makes the copy fail with 1223.
    const std::atomic<bool>* cancel = nullptr;
    // What the source's and the target's file systems keep (ProbeCopyDisk), where the caller
    // asked; the source's is else what the drive operation asked, if it did. A copy from a disk
    // that keeps no permission bits takes those its record kept, else a file it replaces keeps
    // its own and a new one gets the user's default; a copy to such a disk keeps them in its
    // record where the disk holds records.
    const CopyDisk* fromDisk = nullptr;
    const CopyDisk* toDisk = nullptr;
    // The source is a link copied by content: the file read must be the one its resolution
    // found (this device and inode), else the copy fails with 75 and reads nothing.
    bool throughLink = false;
    quint64 linkedDevice = 0;
    quint64 linkedInode = 0;
};

// Answer of a copy that was cancelled.
constexpr int kCopyCancelled = 1223;

// Copies a file of `from` to `toName` in `to`, keeping the permission bits, the last-write time
// and the attribute bits; a link is followed only with `throughLink`. 0 or a run-time error
// number; 52 when the target's file system refuses the name.
int CopyFile(const Folder& from, const QByteArray& fromName, const Folder& to,
             const QByteArray& toName, const CopyOptions& options);

// Writes the attribute bits (read-only, hidden, system, archive) of a file or folder; as
// SetAttributes. 0 or a run-time error number.
int SetBits(const Folder& dir, const QByteArray& name, quint32 attributes);

// The same for a file as its listing found it, without a look-up of its own: the record is
// stamped with the listing's size and last-write time, so a file changed since reads as
// changed, and keeps the permission bits the listing found kept (a listing that read records).
int SetBitsFromListing(const Folder& dir, const Entry& e, quint32 attributes);

// Sets the permission bits of a file, never through a link. 0 or a run-time error number.
int SetModeAt(const Folder& dir, const QByteArray& name, mode_t mode);

// Clears the archive and read-only bits of a file from a listing that did not read its
// record, keeping its hidden and system bits. 0 or a run-time error number.
int ClearArchiveAndReadOnly(const Folder& dir, const Entry& e);

// What a link in a folder leads to, every link on the way followed.
enum class LinkTarget {
    File,     // a file on a mapped drive, outside the folder being copied
    Inside,   // a file at or below the folder being copied
    Folder,   // a folder (never followed)
    Missing,  // nothing, or nothing that can be reached
    Outside,  // a file under no drive's root, or one of the kernel's (/proc, /sys)
    Special,  // a device, FIFO or socket
};
struct LinkedFile {
    LinkTarget kind = LinkTarget::Missing;
    // For a file: its size, last-write time, mode, attribute bits and identity.
    qint64 size = 0;
    qint64 lastWriteNs = 0;
    mode_t mode = 0;
    quint32 attributes = 0;
    quint64 device = 0;
    quint64 inode = 0;
};
// `inside`: the real host path of the folder being copied (RealPathOf); empty, no file is
// inside.
LinkedFile ResolveLink(const Folder& dir, const QByteArray& name, const QByteArray& inside = {});

// The host path of a folder with every link on the way resolved; empty when it cannot be told.
QByteArray RealPathOf(const Folder& dir);

// The text a link in a folder holds; nothing when it is no link or cannot be read.
std::optional<QByteArray> ReadLinkAt(const Folder& dir, const QByteArray& name);

// Makes `toName` in `to` a link holding the same text as the link `name` in `from`: made under
// that name where nothing stands, else under a journaled temporary name renamed over what
// stands there (with `noReplace`, only where nothing does: else 58). 0 or a run-time error number:
// 70 for a source that is no link, a target that is a folder or a CD-ROM drive; 52 for a name the
// file system refuses; kNoLinksThere where the target's file system holds no links (FAT, exFAT).
int CopyLinkAt(const Folder& from, const QByteArray& name, const Folder& to,
               const QByteArray& toName, bool noReplace);

// Answer of a link copy onto a file system that holds no links; a link that cannot be copied
// otherwise counts as a failed item with 75.
constexpr int kNoLinksThere = 1224;

// An errno from making a link that says the file system holds none.
bool HoldsNoLinks(int err);

// Renames an item of the folder to another name in it, never over an existing item (a change of
// case alone, where the file system ignores case, names the same item and is made). 0 or a
// run-time error number (58 when another item has the name).
int RenameAt(const Folder& dir, const QByteArray& from, const QByteArray& to);

// Removes one file or link, or a whole tree (never through a link, never into another mount:
// one inside stays with all it holds, and the answer is EXDEV). 0 or an errno.
int RemoveAt(const Folder& dir, const QByteArray& name, bool tree);

// Flushes the file system that holds the folder (syncfs). 0 or a run-time error number.
int SyncFileSystem(const Folder& dir);

// The program's own temporary names: the staging folder of a first copy ("~tbcopy-" and 16 hex
// digits) and a file or link on its way into place (".tb-", hex digits, ".tmp" or ".lnk").
// Walks and tree copies never copy, list or count them.
bool IsStagingName(const QString& name);
bool IsTemporaryFileName(const QString& name);

// Whether the file system of a folder keeps every name as it is given and tells any two apart
// (no case folded, no character refused or dropped). Known file systems only; on the others,
// copies check what the listing holds.
bool KeepsNames(const Folder& dir);

// Takes out of `names` those the folder's listing holds byte for byte; what stays is missing
// (or held under another name). False when the folder cannot be read.
bool TakeListed(const Folder& dir, std::vector<QByteArray>& names);

// ProbeCopyDisk for an open folder of the program's own.
CopyDisk ProbeCopyDisk(const Folder& own);

// How many threads keep the disk of a folder busy with many small files.
unsigned DiskParallelism(const Folder& dir);

}  // namespace platform::tree
