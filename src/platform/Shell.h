#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The shell's copy and delete, the recycle bin, and showing items in the file manager.
namespace platform {

constexpr int FO_COPY = 2;
constexpr int FO_DELETE = 3;
constexpr int FOF_SILENT = 4;  // no progress window, and so no Cancel
constexpr int FOF_NOCONFIRMATION = 16;
constexpr int FOF_ALLOWUNDO = 64;

// Items of a tree copy left out: those the target's file system does not hold under their own
// names (it refuses the name, or takes it for another item's, or changes it), and those that
// cannot be opened, listed, looked at, read or written.
struct NamesLeftOut {
    int count = 0;
    QString first;  // the drive path of the first one's source
    int firstError = 0;
};

struct SHFILEOPSTRUCT {
    int wFunc = 0;
    QString pFrom;  // one drive path
    QString pTo;    // one target folder (a drive path); empty for a delete
    int fFlags = 0;
    bool fAnyOperationsAborted = false;
    // Ours, not the platform's: a delete of a folder only while it is empty, in one removal
    // and never to the trash; it answers ERROR_DIR_NOT_EMPTY without the error box while the
    // folder holds anything or is gone.
    bool onlyIfEmpty = false;
    // When set, a tree copy leaves such items out, counts them here and goes on (a full disk
    // and a drive gone still fail it); else they fail it. No item ever replaces another of the
    // same copy.
    NamesLeftOut* leftOut = nullptr;
    // A copy whose target must be on the disk when it answers: the target's file system is
    // flushed as the operation's last step, so that the progress window and Cancel cover it.
    // A cancel during the flush (which cannot be interrupted) gives the copy up right after.
    bool flushTarget = false;
};

// The answer of an operation that the user cancelled.
constexpr int ERROR_CANCELLED = 1223;
// The answer of a delete of an empty folder that is not empty.
constexpr int ERROR_DIR_NOT_EMPTY = 145;

// SHFileOperation: runs the operation on a worker thread while the calling thread keeps its
// events running; after about a second a progress window with Cancel appears, unless
// FOF_SILENT is set, and is asked for a Cancel twenty times a second (cancel sets
// fAnyOperationsAborted). Copies replace existing files (read-only ones too) and merge folders,
// refuse a file over a folder and a folder over a file; deletes never follow links and stay on
// the file system they start on: an item that is, or holds, a mount point of another mount
// (of another file system, or a bind mount of the same) is refused before anything is deleted
// or moved, and a mount met during a delete for good is left alone with all it holds. With
// FOF_ALLOWUNDO a delete on a fixed drive goes to the freedesktop trash; on removable, remote
// and RAM drives it is permanent; on a CD-ROM it fails. Failures show the shell's own error
// box. Answers 0 on success, an error code otherwise (ERROR_CANCELLED after a cancel).
// Handlers can run while it waits: UI callers open a HandlerScope around it.
int SHFileOperation(SHFILEOPSTRUCT& op);

// True when the mount table shows a mount point (of another file system, or a bind mount) at
// the item of a drive path or below it; false too when that cannot be told.
bool HoldsMountPoint(const QString& drivePath);

// Tests: called on the worker thread before each item, between the chunks of a large file and
// before and after the flush of a copy (with the target folder as the item), to slow an
// operation down; an empty function removes it. The second form is told the item; setting
// either replaces the other.
void SetShellStepHook(std::function<void()> hook);
void SetShellItemHook(std::function<void(const QString& item)> hook);
// Tests: called on a copying thread of a tree copy before each file, with its host name.
void SetShellCopyHook(std::function<void(const QByteArray& name)> hook);

// Moves a host item to the freedesktop trash that serves its mount, writing its .trashinfo. False
// (with errno set) when that fails.
bool MoveToTrash(const QString& hostPath);

// Shows the item selected in the file manager (parent folder opened when there is none).
void ShowInFolder(const QString& drivePath);
// Opens the file manager's Properties dialog of the item; silent when there is none.
void ShowItemProperties(const QString& drivePath);
// Opens a drive path with its program, or a web or mailto: address. False when that fails.
bool OpenDocument(const QString& drivePathOrUrl);

// What the shell's progress window and error box do: replaced by tests.
struct ShellUi {
    // Called on the UI thread a few times a second once an operation has run for a second:
    // answers true when the user pressed Cancel. The real one shows a progress window.
    std::function<bool(const QString& currentItem)> progressCancelled;
    // Called when the shell would show its own error box.
    std::function<void(const QString& text)> showError;
    // Called when the progress window can go.
    std::function<void()> closeProgress;
};
void SetShellUi(ShellUi ui);
ShellUi& GetShellUi();

}  // namespace platform
