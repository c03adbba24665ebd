// The drive map: TbDrives.ini read the way the map reads it, each entry written back and read
// again, and the mount table merged into it. What the writer of the map puts into the file must
// read back as the same drive, or a later start would give the same mount another letter.
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "Scratch.h"
#include "platform/Drives.h"
#include "platform/Profile.h"

namespace {

QString gFile, gWritten;

void Put(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
}

// The [Drives] section read as the map reads it: the first line of a letter counts.
std::vector<platform::DriveInfo> ReadMap(const QString& file) {
    std::vector<platform::DriveInfo> drives;
    for (const QString& line : platform::host::GetProfileSection("Drives", 1 << 20, file)) {
        const qsizetype eq = line.indexOf('=');
        const QString key = line.left(eq).trimmed();
        if (eq < 0 || key.size() != 1) {
            continue;
        }
        const auto d = platform::DriveMap::ParseEntry(key.at(0), line.mid(eq + 1).trimmed());
        if (d && std::none_of(drives.begin(), drives.end(), [&](const platform::DriveInfo& x) {
                return x.letter == d->letter;
            })) {
            drives.push_back(*d);
        }
    }
    return drives;
}

bool Same(const platform::DriveInfo& a, const platform::DriveInfo& b) {
    return a.letter == b.letter && a.kind == b.kind && a.hostRoot == b.hostRoot &&
           a.identity == b.identity;
}

bool HoldsLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString folder = MakeScratchFolder("drives");
    gFile = folder + QStringLiteral("/TbDrives.ini");
    gWritten = folder + QStringLiteral("/Written.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Put(gFile, bytes);
    const std::vector<platform::DriveInfo> drives = ReadMap(gFile);
    for (const platform::DriveInfo& d : drives) {
        // What the map writes reads back as the same entry.
        const QString written = platform::DriveMap::FormatEntry(d);
        const auto again = platform::DriveMap::ParseEntry(d.letter, written.trimmed());
        if (!again || !Same(*again, d) || platform::DriveMap::FormatEntry(*again) != written ||
            !again->hostRoot.startsWith('/')) {
            std::abort();
        }
    }

    const std::vector<platform::MountEntry> mounts = platform::DriveMap::ParseMountInfo(bytes);
    platform::MountProbe probe;
    probe.isRemovable = [](const platform::MountEntry& m) { return m.minor % 2 == 1; };
    probe.uuidOf = [](const platform::MountEntry& m) {
        // A name of /dev/disk/by-uuid: whole characters, never half a surrogate pair.
        const qsizetype n = m.source.size() > 8 && m.source.at(7).isHighSurrogate() ? 7 : 8;
        return m.minor % 3 == 0 ? QString() : m.source.left(n);
    };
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
        const std::vector<platform::DriveInfo>& before =
            fresh ? std::vector<platform::DriveInfo>{} : drives;
        for (const platform::DriveInfo& d : before) {
            if (std::none_of(after.begin(), after.end(),
                             [&](const platform::DriveInfo& x) { return Same(x, d); })) {
                std::abort();  // a later start keeps every letter the map has
            }
        }

        // Written into the file as the map writes new letters, the map reads back whole, and
        // the next start finds nothing new to add.
        Put(gWritten, "");
        bool writable = true;
        for (const platform::DriveInfo& d : after) {
            const QString text = platform::DriveMap::FormatEntry(d);
            if (HoldsLineBreak(text)) {
                writable = false;  // the settings file refuses it; kept for the run only
                continue;
            }
            if (!platform::host::WriteProfileString("Drives", QString(d.letter), text, gWritten)) {
                std::abort();
            }
        }
        if (!writable) {
            continue;
        }
        const std::vector<platform::DriveInfo> reread = ReadMap(gWritten);
        if (reread.size() != after.size() ||
            !std::equal(reread.begin(), reread.end(), after.begin(), Same)) {
            std::abort();
        }
        const auto next = platform::DriveMap::AddMounts(reread, false, mounts, probe);
        if (next.size() != reread.size()) {
            std::abort();  // the same mount would get another letter at every start
        }
    }
    return 0;
}
