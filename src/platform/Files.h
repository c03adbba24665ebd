#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

// File services on drive paths ("C:\Data\a.txt"). Every path argument is a drive path; the
// translation to host paths happens inside (see Drives.h).
namespace platform {

enum FileAttribute : quint32 {
    FILE_ATTRIBUTE_READONLY = 1,
    FILE_ATTRIBUTE_HIDDEN = 2,
    FILE_ATTRIBUTE_SYSTEM = 4,
    FILE_ATTRIBUTE_DIRECTORY = 16,
    FILE_ATTRIBUTE_ARCHIVE = 32,
    FILE_ATTRIBUTE_REPARSE_POINT = 1024,
};

// Times are nanoseconds since 1970-01-01 UTC.
struct FindData {
    QString name;  // the name alone
    quint32 attributes = 0;
    qint64 size = 0;
    qint64 lastWriteNs = 0;
};

// FindFirstFile / FindNextFile / FindClose. The pattern is a path whose last level may hold
// the wildcards * and ?. A folder listing ("C:\Data\*") gives "." and ".." first (not for a
// drive root), then the names sorted without regard to case. A path without wildcards
// answers the item itself; a drive root or a path ending in a backslash answers nothing.
// Links come with FILE_ATTRIBUTE_REPARSE_POINT and are never followed; special files and names
// Windows cannot hold are left out.
class FindHandle {
  public:
    FindHandle();
    ~FindHandle();
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    // False when nothing matches or the drive or folder cannot be listed.
    bool First(const QString& pattern, FindData& out);
    bool Next(FindData& out);
    void Close();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The readiness probe: lists the path once and ignores the result. Throws RuntimeError 71 for
// a drive that is not ready, 52 for a name Windows cannot hold or an unmapped drive; a
// missing path is not an error.
void ProbeListing(const QString& path);

// Attribute bits of a file or folder (GetAttr). Throws RuntimeError (53, 76, 71, ...).
quint32 GetAttributes(const QString& path);
// Writes read-only, hidden, system and archive (SetAttr); other bits are ignored. Throws
// RuntimeError; 70 where hidden or system cannot be stored.
void SetAttributes(const QString& path, quint32 attributes);

struct FileTimes {
    qint64 createdNs = 0;
    qint64 accessedNs = 0;
    qint64 writtenNs = 0;
};
// Reads the times without opening the file (a folder's too). False when the item cannot be
// examined. Created is the birth time where the file system keeps one, else the last status
// change.
bool GetFileTimesUtc(const QString& path, FileTimes& out);

// Size in bytes of a file (FileLen). Throws RuntimeError.
qint64 GetFileSize(const QString& path);

// MkDir / RmDir of one level. Throw RuntimeError (75 when the folder exists or is not empty).
void MakeDirectory(const QString& path);
void RemoveDirectory(const QString& path);

// Kill of one file (never a folder, never through a link). Throws RuntimeError.
void DeleteFile(const QString& path);

// CopyFileA: copies one file through a temporary name beside the target, keeping permission
// bits, last-write time and attribute bits, then renames over the target. Fails (answers false
// and sets *err to a run-time error number) when the source is no regular file, the target is
// a folder or read-only, the target drive is a CD-ROM, or failIfExists and the target exists.
bool CopyFileA(const QString& source, const QString& target, bool failIfExists, int* err = nullptr);
// CopyFileA without flushing the copy to the disk before it is renamed into place: for the
// many copies of a whole tree, whose later backups compare sizes and so make again a copy that
// a crash cut short.
bool CopyFileBatched(const QString& source, const QString& target, bool failIfExists,
                     int* err = nullptr);

// CopyFileA (or, without `durable`, CopyFileBatched) that asks `keepGoing` before each chunk of
// the data (a few MiB) and gives up as soon as it answers false: the temporary copy goes, the
// target is left as it was, and the answer is false.
using KeepGoing = std::function<bool()>;
bool CopyFileInterruptible(const QString& source, const QString& target, bool durable,
                           const KeepGoing& keepGoing, int* err = nullptr);

// Name As: renames without replacing. Throws RuntimeError (58 when the target exists).
void RenameItem(const QString& from, const QString& to);

// Free bytes on the drive of the path; -1 when unknown.
qint64 FreeBytes(const QString& path);

// Host-side helpers shared by the other services.
namespace host {
// Attribute bits of a host item from an lstat result; 0 when it cannot be examined.
quint32 AttributesOf(const QString& hostPath);
// The copy of CopyFileA on host paths, without the drive checks: 0 or a run-time error number.
int CopyFile(const QString& hostSource, const QString& hostTarget, bool failIfExists);
}  // namespace host

// Wildcards of a last level: * any run of characters, ? one character; both texts upper case.
bool MatchesWildcards(QStringView pattern, QStringView name);

}  // namespace platform
