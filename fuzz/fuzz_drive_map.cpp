// The drive map: TbDrives.ini read the way the map reads it, each entry written back and read
// again, and the mount table merged into it.
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "Scratch.h"
#include "platform/Drives.h"
#include "platform/Profile.h"

namespace {
QString gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString folder = MakeScratchFolder("drives");
    gFile = folder + QStringLiteral("/TbDrives.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(gFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            std::abort();
        }
    }
    std::vector<platform::DriveInfo> drives;
    for (const QString& line : platform::host::GetProfileSection("Drives", 1 << 20, gFile)) {
        const qsizetype eq = line.indexOf('=');
        const QString key = line.left(eq).trimmed();
        if (eq < 0 || key.size() != 1) {
            continue;
        }
        const auto d = platform::DriveMap::ParseEntry(key.at(0), line.mid(eq + 1).trimmed());
        if (!d) {
            continue;
        }
        // What the map writes reads back as the same entry.
        const QString written = platform::DriveMap::FormatEntry(*d);
        const auto again = platform::DriveMap::ParseEntry(d->letter, written);
        if (!again || platform::DriveMap::FormatEntry(*again) != written ||
            again->letter != d->letter || !again->hostRoot.startsWith('/')) {
            std::abort();
        }
        // The first line of a letter counts, as when the map is loaded.
        if (std::none_of(drives.begin(), drives.end(),
                         [&](const platform::DriveInfo& x) { return x.letter == d->letter; })) {
            drives.push_back(*d);
        }
    }

    const std::vector<platform::MountEntry> mounts = platform::DriveMap::ParseMountInfo(bytes);
    platform::MountProbe probe;
    probe.isRemovable = [](const platform::MountEntry& m) { return m.minor % 2 == 1; };
    probe.uuidOf = [](const platform::MountEntry& m) { return m.source.left(8); };
    probe.isFolder = [](const QString&) { return true; };
    for (bool fresh : {true, false}) {
        const auto after = platform::DriveMap::AddMounts(drives, fresh, mounts, probe);
        std::set<char16_t> letters;
        for (const platform::DriveInfo& d : after) {
            if (!letters.insert(d.letter.unicode()).second) {
                std::abort();  // a letter given twice
            }
        }
        if (fresh && (after.empty() || after.front().letter != u'C' ||
                      after.front().hostRoot != QLatin1String("/"))) {
            std::abort();  // a new map starts with the root as C:
        }
    }
    return 0;
}
