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
// none). Answers 0 or an errno; on success `stamp` (when given) describes the new file.
int WriteFileAtomically(const QString& hostPath, const QByteArray& bytes,
                        const char* faultCall = nullptr, FileStamp* stamp = nullptr);

}  // namespace platform
