#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <vector>

// Which mount an item lies on, for the deletes that must never cross into another file system.
namespace platform {

// The mount of an item: the kernel's mount id where it tells one (two bind mounts of one file
// system differ there), else the device alone.
struct MountOf {
    quint64 mountId = 0;  // 0: not told
    quint64 device = 0;
    bool SameAs(const MountOf& other) const {
        return mountId != 0 && other.mountId != 0 ? mountId == other.mountId
                                                  : device == other.device;
    }
};

// The mount of `name` under an open folder, not following a link; an empty name is the folder
// itself. Nothing (errno set) when it cannot be told.
std::optional<MountOf> MountAt(int dirFd, const char* name);

// The mount points of the mount table that lie at a real host path or below it. Nothing when
// the table cannot be read.
std::optional<std::vector<QByteArray>> MountPointsWithin(const QByteArray& realPath);

// A field of the mount table with its octal escapes ("\040" for a blank, also tabs, newlines
// and backslashes) decoded, as bytes.
QByteArray DecodeMountField(const QByteArray& field);

}  // namespace platform
