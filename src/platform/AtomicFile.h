#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

// Whole-file replacement through a temporary file in the same folder: write, fsync, rename.
// A failure at any step leaves the old file as it was and no temporary file behind.
namespace platform {

// Identity of a file's content as far as the file system tells it.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Replaces (or creates) `hostPath` with `bytes`. A symbolic link is followed, so the link
// stays. An existing file keeps its permission bits; a read-only one is refused (EACCES).
// `faultCall` names the fault-injection point consulted half-way through the data (nullptr:
// none); with one, the points "ini-create", "ini-sync" and "ini-rename" are consulted too, at
// those steps. Answers 0 or an errno; on success `stamp` (when given) describes the new file.
//
// The temporary file is ".<name>.tmp<pid>-<n>" beside the file (beside the file a link names).
int WriteFileAtomically(const QString& hostPath, const QByteArray& bytes,
                        const char* faultCall = nullptr, FileStamp* stamp = nullptr);

// The same for a file in a folder that is not the program's own (the autostart entry): the new
// file has no name there before its own (see TempFiles.h), so that a kill leaves nothing of it
// behind. Answers 0 or an errno.
int WriteUserFileAtomically(const QString& hostPath, const QByteArray& bytes);

// Whether the folder of `hostPath` takes a new file: makes and removes a temporary file of the
// writer's pattern ("ini-create" is consulted). Answers 0 or an errno.
int ProbeFolderForTemporary(const QString& hostPath);

// Removes the temporary files of `hostPath`'s writer that a killed process left: regular files
// of the writer's exact pattern, beside the file, whose process no longer runs (or that are
// over an hour old). Answers how many went.
int RemoveStaleTemporaries(const QString& hostPath);

}  // namespace platform
