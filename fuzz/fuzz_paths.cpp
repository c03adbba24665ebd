// Path translation: drive paths to host paths and back, over a map with a drive inside another.
#include <unistd.h>
#include <QDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Scratch.h"
#include "platform/Drives.h"
#include "platform/RuntimeError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString folder = MakeScratchFolder("paths");
    const QString root = folder;
    for (const char* sub : {"c/d", "e"}) {
        QDir().mkpath(root + '/' + sub);
    }
    platform::DriveMap::Set({
        {QChar(u'C'), platform::DRIVE_FIXED, root + "/c", {}},
        {QChar(u'D'), platform::DRIVE_REMOVABLE, root + "/c/d", {}},
        {QChar(u'E'), platform::DRIVE_CDROM, root + "/e", {}},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // As a drive path.
    const QString n = platform::DriveMap::Normalize(text);
    if (!n.isEmpty()) {
        if (platform::DriveMap::Normalize(n) != n || !n.at(0).isUpper() || n.mid(1, 2) != ":\\") {
            std::abort();
        }
        try {
            const QString host = platform::DriveMap::ToHost(text);
            if (platform::DriveMap::ToHost(n) != host) {
                std::abort();
            }
            // A path that has a host path is that host path's one drive path.
            const auto back = platform::DriveMap::ToDrive(host);
            if (!back || back->compare(n, Qt::CaseSensitive) != 0) {
                std::abort();
            }
        } catch (const platform::RuntimeError&) {
        }
    }

    // As a host path.
    if (const auto drive = platform::DriveMap::ToDrive(text)) {
        if (platform::DriveMap::Normalize(*drive) != *drive) {
            std::abort();
        }
        try {
            if (platform::DriveMap::ToHost(*drive) != QDir::cleanPath(text)) {
                std::abort();
            }
        } catch (const platform::RuntimeError&) {
            std::abort();  // every drive path the map gives has its host path
        }
    }
    return 0;
}
