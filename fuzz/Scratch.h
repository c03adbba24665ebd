#pragma once

#include <stdlib.h>
#include <QByteArray>
#include <QString>
#include <cstdlib>

// A new folder for a fuzz target's files: in RAM where there is one, since every write of the
// settings file is flushed to the disk.
inline QString MakeScratchFolder(const char* name) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        QByteArray folder = QByteArray(base) + "/tb-fuzz-" + name + "-XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr) {
            return QString::fromLocal8Bit(folder);
        }
    }
    std::abort();
}
