#pragma once

#include <stdlib.h>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdlib>

// A new folder for a fuzz target's files, removed when the target ends: inside
// $TB_FUZZ_SCRATCH when set (scripts/fuzz.sh removes that one whatever happens), else in RAM
// where there is some, since every write of the settings file is flushed to the disk.
inline QString MakeScratchFolder(const char* name) {
    static QString made;
    const char* given = ::getenv("TB_FUZZ_SCRATCH");
    for (const char* base : {given, "/dev/shm", "/tmp"}) {
        if (base == nullptr || *base == '\0') {
            continue;
        }
        QByteArray folder = QByteArray(base) + "/tb-fuzz-" + name + "-XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr) {
            made = QString::fromLocal8Bit(folder);
            std::atexit([] { QDir(made).removeRecursively(); });
            return made;
        }
    }
    std::abort();
}
