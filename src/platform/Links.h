#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "platform/DrivePath.h"

// Symbolic links and item identity on drive paths, for the walks that must neither follow a
// link nor walk into their own backup folder.
namespace platform {

// The text a link holds, read without following it. Nothing when the item is no link or
// cannot be read.
std::optional<QByteArray> ReadLinkText(const QString& path);

// Makes `target` a link holding the same text as the link `source`: a new link under a
// temporary name beside the target, then a rename over it, so that a file or link at the
// target is replaced and never written through. Fails (answers false, *err a run-time error
// number) when the source is no link, the target is a folder, or the target drive is a CD-ROM.
bool CopyLinkA(const QString& source, const QString& target, int* err = nullptr);

// True when no level of `path` below the folder `folder` is a symbolic link: each level from
// the one inside `folder` down to `path` itself is examined without following it. Levels that
// do not exist end the test (nothing below them can be a link); so do levels that cannot be
// examined, and drives that are not ready (the operation itself then fails). False also when
// `path` is not `folder` and does not lie below it. Both are drive paths (DrivePath).
bool NoLinkBelow(const QString& folder, const QString& path);
bool NoLinkBelow(const DrivePath& folder, const DrivePath& path);

// The drive path of the file a link leads to (through any further links); nothing when the item
// is no link, or leads to no file, or to one under no drive's root.
std::optional<QString> LinkedFile(const QString& path);

// The real place of an item, as a drive path: its host place with the links of every level
// resolved (with `keepLast`, of the levels above the last one only, so that a link stays a
// link), named by the drive whose root holds it with the longest match, each root taken at its
// own real place. Levels that do not exist are kept as written. A drive path on a drive that is
// not ready, or inside another letter's root, answers itself (normalised). Nothing for a place
// under no drive's root, one with a name a drive path cannot hold, a level that cannot be
// resolved (a loop of links, a folder that cannot be searched), or a text that is no drive path.
std::optional<DrivePath> RealPlace(const QString& drivePath, bool keepLast = false);
// The same for an absolute host path (a drop's, the desktop folder's).
std::optional<DrivePath> RealPlaceOfHost(const QString& hostPath, bool keepLast = false);

// The file system identity of an item (device and inode number).
struct ItemId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const ItemId&) const = default;
};
// The identity of the item at a path; of what a link points to when `followLinks`. Nothing when
// the item cannot be examined.
std::optional<ItemId> GetItemId(const QString& path, bool followLinks);

}  // namespace platform
