/*
 * Keeps the drive-letter map and turns drive paths into host paths and back. DriveMap::Set builds
 * an immutable MapState from DriveInfo entries and publishes it through an atomic pointer. Every
 * map ever set stays owned, so a resolved HostPath keeps pointing at a live DriveState. Resolve
 * normalizes a drive path, checks each level against Windows naming rules and places it under the
 * letter's host root, caching results inside a DriveOperation. CheckState judges readiness apart
 * from resolution by statting the root, matching its mount against the drive's identity and
 * pinning the device for the running operation. Load reads the map file, adds mounts through
 * AddMounts, writes new entries back and calls Set.
 */
#include "platform/Drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/DrivePath.h"
#include "platform/DrivePaths.h"
#include "platform/Mounts.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"

namespace platform {

namespace detail {

// Per-letter state of one map. The entry, encoded root and nested-root lists are fixed once Set
// builds them. The readiness fields are updated by CheckState from any thread: readyDevice is
// atomic, and the verified and pinned fields are guarded by verifiedMutex.
struct DriveState {
    DriveInfo info;
    QByteArray root;                 // encoded host root
    // ResolveText compares each resolved host path against these roots to mark it hidden.
    std::vector<QByteArray> inside;  // roots of other letters inside this one
    // The same roots split into their folder and name, for listings.
    std::vector<std::pair<QByteArray, QByteArray>> insideEntries;
    // Set sorts by letter before this is computed, so the lowest letter of a shared root keeps its
    // contents and every later letter resolves to hidden.
    bool duplicate = false;  // an earlier letter has the same root: nothing here is ours

    // The device the drive was last found ready on; kNoDevice when it was not.
    std::atomic<quint64> readyDevice{~quint64(0)};
    // The mount whose identity was last verified.
    std::mutex verifiedMutex;
    // These three fields go together. verifiedDevice and verifiedMount are what VerifyIdentity
    // last saw, and verified says whether the identity matched there. CheckState skips the
    // mount-table read when a new statx shows the same device and a nonzero mount key.
    bool verified = false;
    quint64 verifiedDevice = 0;
    quint64 verifiedMount = 0;
    // The drive operation in which the drive was first found ready, and on which device.
    quint64 pinnedOperation = 0;
    // Meaningful only while pinnedOperation equals the running operation number; KeepsItsDevice
    // replaces both when a new operation first checks the drive.
    quint64 pinnedDevice = 0;
};

}  // namespace detail

namespace {

using detail::DriveState;
// Stored in readyDevice when the drive is not ready, so ConfirmReadable falls back to a full
// check.
constexpr quint64 kNoDevice = ~quint64(0);
const QString kSection = QStringLiteral("Drives");

// One immutable map. drives and states are parallel by index in letter order, and byLetter maps
// the slots 'A'..'Z' to that index, or to -1 for an unmapped letter.
struct MapState {
    std::vector<DriveInfo> drives;
    std::vector<std::unique_ptr<DriveState>> states;
    int byLetter[26];
};

// Every map ever set stays alive: a resolved path keeps pointing at its drive while another
// thread (the shell's copy) may still use it after a reload.
std::mutex mapsMutex;
// Guarded by mapsMutex and only ever appended to, so a pointer read from currentMap stays valid
// for the life of the process.
std::vector<std::unique_ptr<MapState>> allMaps;
std::atomic<MapState*> currentMap{nullptr};

// Installs an empty map on first use so callers never see null; with an empty map every letter is
// unmapped.
MapState* Current() {
    MapState* m = currentMap.load(std::memory_order_acquire);
    if (m == nullptr) {
        DriveMap::Set({});
        m = currentMap.load(std::memory_order_acquire);
    }
    return m;
}

// Host paths are handled as UTF-8 bytes throughout this file.
QByteArray Encode(const QString& s) {
    return s.toUtf8();
}

// Only A–Z and a–z can name a drive, not other Unicode letters.
bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// True when path is root or lies below it at a '/' boundary: with root "/mnt/a", "/mnt/a/x" counts
// but "/mnt/ab" does not. The root "/" holds every absolute path. root must not end in '/', as
// cleanPath gives it.
bool IsUnder(const QByteArray& path, const QByteArray& root) {
    if (root == "/") {
        return path.startsWith('/');
    }
    return path == root || (path.startsWith(root) && path.at(root.size()) == '/');
}

// Reads a file to its end and retries reads interrupted by signals. Returns empty when the open
// fails, and what was read so far on a read error.
QByteArray ReadWholeFile(const char* path) {
    QByteArray out;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return out;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return out;
}

// Mount-table fields escape blanks, tabs, newlines and backslashes as \ooo.
QString DecodeMountText(const QByteArray& field) {
    return QString::fromUtf8(DecodeMountField(field));
}

// These names are the kind field of the map file. FormatEntry writes them, KindFromName reads them
// back, and any other kind is written as "unknown".
const char* KindName(int kind) {
    switch (kind) {
        case DRIVE_REMOVABLE:
            return "removable";
        case DRIVE_FIXED:
            return "fixed";
        case DRIVE_REMOTE:
            return "remote";
        case DRIVE_CDROM:
            return "cdrom";
        case DRIVE_RAMDISK:
            return "ramdisk";
        default:
            return "unknown";
    }
}

// Inverse of KindName, compared without regard to case; any other name, "unknown" included, gives
// DRIVE_UNKNOWN.
int KindFromName(const QString& name) {
    for (int kind : {DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_REMOTE, DRIVE_CDROM, DRIVE_RAMDISK}) {
        if (name.compare(QLatin1String(KindName(kind)), Qt::CaseInsensitive) == 0) {
            return kind;
        }
    }
    return DRIVE_UNKNOWN;
}

// Text form of IsUnder for mount points: "/proc" matches "/proc" and "/proc/1" but not "/process".
bool IsUnderText(const QString& path, const char* folder) {
    const QLatin1String f(folder);
    return path == f || (path.startsWith(f) && path.size() > f.size() && path.at(f.size()) == '/');
}

bool OneOf(const QString& s, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (s == QLatin1String(n)) {
            return true;
        }
    }
    return false;
}

// The block device behind a mount: its own numbers, or (btrfs and the like report an
// anonymous device) those of the source's device node.
std::optional<dev_t> BlockDeviceOf(const MountEntry& m) {
    if (m.major != 0) {
        return makedev(m.major, m.minor);
    }
    struct stat st;
    if (m.source.startsWith(QLatin1String("/dev/")) &&
        ::stat(Encode(m.source).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
        return st.st_rdev;
    }
    return std::nullopt;
}

// Judged by the source name only, so "/dev/loop3" is a loop device.
bool IsLoopDevice(const MountEntry& m) {
    return m.source.startsWith(QLatin1String("/dev/")) &&
           m.source.section('/', -1).startsWith(QLatin1String("loop"));
}

// Reads and parses the live mount table at each call; nothing is cached.
std::vector<MountEntry> SystemMounts() {
    return DriveMap::ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
}

// The drive operation that runs: its number while one runs, else 0.
std::atomic<int> operationDepth{0};
std::atomic<quint64> operationNumber{0};
// Counts operations ever begun, so each outermost DriveOperation gets a new nonzero number,
// starting at 1.
std::atomic<quint64> operationsBegun{0};

// The mount table's line of the mount the kernel numbers `id`; only that line is read.
std::optional<MountEntry> MountWithId(quint64 id) {
    // A line matches only by its leading id followed by a blank, so id 2 does not match a line
    // starting "23 ".
    const QByteArray table = ReadWholeFile("/proc/self/mountinfo");
    const QByteArray start = QByteArray::number(id) + ' ';
    qsizetype at = 0;
    while (at < table.size()) {
        qsizetype end = table.indexOf('\n', at);
        if (end < 0) {
            end = table.size();
        }
        if (QByteArrayView(table).sliced(at, end - at).startsWith(start)) {
            const std::vector<MountEntry> found = DriveMap::ParseMountInfo(table.mid(at, end - at));
            // ParseMountInfo may reject the line as malformed, which gives nothing.
            return found.empty() ? std::nullopt : std::optional(found.front());
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Inside a drive operation the drive must still be on the device it was first found on there.
bool KeepsItsDevice(DriveState& d, dev_t dev) {
    // Outside an operation there is nothing to pin. The first ready check of a drive in an
    // operation records its device. Later checks in the same operation pass only on that device,
    // so a medium swapped mid-operation reads as not ready.
    const quint64 op = operationNumber.load(std::memory_order_acquire);
    if (op == 0) {
        return true;
    }
    std::lock_guard lock(d.verifiedMutex);
    if (d.pinnedOperation != op) {
        d.pinnedOperation = op;
        d.pinnedDevice = dev;
        return true;
    }
    return d.pinnedDevice == quint64(dev);
}

// Where the kernel tells it (Linux 6.8), statx gives the id that no later mount takes again.
constexpr unsigned kStatxMntIdUnique = 0x4000U;

// The mount a statx answer names, as verified identities are kept by: the lasting id where the
// kernel tells it, else the mount table's; 0 when neither is told.
quint64 MountKeyOf(const struct statx& sx) {
    // The caller asks for both id bits. When the unique bit is granted, stx_mnt_id holds the
    // lasting id; otherwise it holds the plain mount id.
    return (sx.stx_mask & (STATX_MNT_ID | kStatxMntIdUnique)) != 0 ? sx.stx_mnt_id : 0;
}

// The identity compared with the mount table's line of the mount that holds the drive folder
// `root`. Files on some file systems (btrfs subvolumes) report another device than their
// mount, so no device number of the folder enters.
bool IdentityMatches(const QString& identity, const MountEntry& m, const QString& root) {
    // uuid= needs the by-uuid link to be a block device equal to the mount's device. src= needs
    // the mount source to equal the text exactly. fs= needs the type to be equal and the cleaned
    // mount point to be the drive root itself.
    if (identity.startsWith(QLatin1String("uuid="))) {
        const QByteArray link = "/dev/disk/by-uuid/" + Encode(identity.mid(5));
        struct stat st;
        if (::stat(link.constData(), &st) != 0 || !S_ISBLK(st.st_mode)) {
            return false;
        }
        const std::optional<dev_t> device = BlockDeviceOf(m);
        return device && *device == st.st_rdev;
    }
    if (identity.startsWith(QLatin1String("src="))) {
        return m.source == identity.mid(4);
    }
    if (identity.startsWith(QLatin1String("fs="))) {
        return m.fsType == identity.mid(3) && QDir::cleanPath(m.mountPoint) == root;
    }
    // An identity of a form we do not know cannot be confirmed.
    return false;
}

// device and mountKey are filled whenever both statx calls succeed; ok is set only when the
// identity matched as well.
struct Verified {
    bool ok = false;
    dev_t device = 0;
    quint64 mountKey = 0;
};

// The drive's folder looked at again through a handle of its own, so that the mount verified
// is the one whose key is kept, even while mounts change.
Verified VerifyIdentity(const DriveState& d) {
    Verified v;
    // O_PATH opens the folder without reading it, and both statx calls then describe the same
    // mount even if the path is remounted meanwhile.
    const int fd = ::open(d.root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return v;
    }
    const int flags = AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT;
    struct statx key;
    struct statx table;
    // Two answers are needed. key asks for the lasting id to store, and table asks only for the
    // plain id, the one the mount table lists.
    if (::statx(fd, "", flags, STATX_MNT_ID | kStatxMntIdUnique, &key) == 0 &&
        ::statx(fd, "", flags, STATX_MNT_ID, &table) == 0) {
        v.device = makedev(key.stx_dev_major, key.stx_dev_minor);
        v.mountKey = MountKeyOf(key);
        std::optional<MountEntry> line;
        if ((table.stx_mask & STATX_MNT_ID) != 0) {
            line = MountWithId(table.stx_mnt_id);
        } else {
            // Kernels before 5.8 tell no mount id: the device of the folder is all there is.
            for (const MountEntry& m : SystemMounts()) {
                if (makedev(m.major, m.minor) == v.device) {
                    line = m;
                    break;
                }
            }
        }
        // Only drives with a nonempty identity get here, because CheckState skips verification for
        // the others.
        v.ok = line && IdentityMatches(d.info.identity, *line, d.info.hostRoot);
    }
    ::close(fd);
    return v;
}

// Readiness of one drive. Its root must stat as a folder. A drive with an identity must also sit
// on a mount matching it, reusing a verification of the same device and mount key. Inside an
// operation the device must be the pinned one. The result goes to readyDevice for ConfirmReadable.
// A drive without an identity is ready whenever its folder exists.
bool CheckState(DriveState& d) {
    struct statx sx;
    if (::statx(AT_FDCWD, d.root.constData(), AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_MNT_ID | kStatxMntIdUnique, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode)) {
        d.readyDevice.store(kNoDevice, std::memory_order_relaxed);
        return false;
    }
    dev_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    bool ok = true;
    if (!d.info.identity.isEmpty()) {
        // A mount once verified stays verified; the mount table is read again only for a new
        // one, or while the folder is not on its file system.
        const quint64 mount = MountKeyOf(sx);
        bool known;
        {
            std::lock_guard lock(d.verifiedMutex);
            // A mount key of 0 (the kernel tells no mount id) is never taken as known, so on such
            // kernels every check reads the mount table.
            known = d.verified && mount != 0 && d.verifiedDevice == dev && d.verifiedMount == mount;
        }
        if (!known) {
            const Verified v = VerifyIdentity(d);
            std::lock_guard lock(d.verifiedMutex);
            d.verified = v.ok;
            d.verifiedDevice = v.device;
            d.verifiedMount = v.mountKey;
            ok = v.ok;
            // From here on dev is the device seen through VerifyIdentity's own handle, and that
            // device is pinned and published.
            dev = v.device;
        }
    }
    // Pinned only once found ready, so that a stick put in after a not-ready answer counts.
    ok = ok && KeepsItsDevice(d, dev);
    d.readyDevice.store(ok ? quint64(dev) : kNoDevice, std::memory_order_relaxed);
    return ok;
}

// Letter case is ignored, and a non-letter or an unmapped letter gives null. The state belongs to
// the map that is current at this call.
DriveState* StateOf(QChar letter) {
    if (!IsAsciiLetter(letter)) {
        return nullptr;
    }
    MapState* m = Current();
    const int i = m->byLetter[letter.toUpper().unicode() - 'A'];
    return i < 0 ? nullptr : m->states[i].get();
}

// Refuses control characters and the reserved <>:"/\|; '?' and '*' pass only when wildcards are
// allowed.
bool IsWindowsChar(char16_t c, bool allowWildcards) {
    if (c < 0x20) {
        return false;
    }
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
            return false;
        case '?':
        case '*':
            return allowWildcards;
        default:
            return true;
    }
}

// A level must be nonempty, hold only allowed characters and not end in a blank or a dot: "a.txt"
// passes, "a." and "b " do not.
bool IsWindowsLevel(QStringView name, bool allowWildcards) {
    if (name.isEmpty()) {
        return false;
    }
    for (QChar c : name) {
        if (!IsWindowsChar(c.unicode(), allowWildcards)) {
            return false;
        }
    }
    const QChar last = name.back();
    return last != u' ' && last != u'.';
}

// Strict UTF-8. Leads C2–DF, E0–EF and F0–F4 start 2-, 3- and 4-byte sequences, and each
// continuation byte must be 10xxxxxx. Any other lead byte fails at once, which also refuses
// overlong two-byte forms.
bool IsValidUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to U+D800 and is
        // refused as a surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

// ---- the internal interface -------------------------------------------------------------

namespace detail {

// Bytes below 0x80 are checked as Windows characters, with no wildcards. Any higher byte defers to
// one UTF-8 check over the whole name at the end. As with drive levels, the name may not end in a
// blank or a dot.
bool IsWindowsHostName(const char* name, size_t length) {
    if (length == 0) {
        return false;
    }
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            ascii = false;
        } else if (!IsWindowsChar(c, false)) {
            return false;
        }
    }
    const char last = name[length - 1];
    if (last == ' ' || last == '.') {
        return false;
    }
    return ascii || IsValidUtf8(reinterpret_cast<const unsigned char*>(name), length);
}

namespace {

// Inside one drive operation each path is resolved to its host place once: the place depends on
// the text and the map alone, and every map stays alive, so a place found is good until the
// operation ends or another map is set. Readiness is checked at each use as before. Only the
// first few hundred paths are kept: the walks reach files through open folders, not by path.
struct ResolvedPlaces {
    std::mutex mutex;
    quint64 operation = 0;
    const MapState* map = nullptr;
    // By the text as given; `plain`: it holds no wildcard, so the place serves either way.
    struct Place {
        HostPath path;
        bool plain = false;
    };
    // Keys are the text exactly as passed, not normalized, so "c:\x" and "C:\x" are two entries.
    QHash<QString, Place> places;
};
// Once the cache is full, further paths are resolved on every call and not stored, until the cache
// is cleared for a new operation or map.
constexpr qsizetype kResolvedPlaces = 512;

// One cache for the whole process, shared by all threads under its mutex.
ResolvedPlaces& Places() {
    static ResolvedPlaces places;
    return places;
}

HostPath ResolveText(const QString& drivePath, bool allowWildcards);

}  // namespace

// Outside an operation every call resolves afresh. Inside one, the cache is emptied whenever the
// operation number or the current map differs from what it was filled for. A request allowing
// wildcards takes any stored place. A stricter request takes one only when its text held no '*' or
// '?', since such a text would throw under the stricter check.
HostPath Resolve(const QString& drivePath, bool allowWildcards) {
    const quint64 op = operationNumber.load(std::memory_order_acquire);
    if (op == 0) {
        return ResolveText(drivePath, allowWildcards);
    }
    const MapState* map = Current();
    ResolvedPlaces& cache = Places();
    {
        const std::lock_guard lock(cache.mutex);
        if (cache.operation != op || cache.map != map) {
            cache.places.clear();
            cache.operation = op;
            cache.map = map;
        }
        const auto found = cache.places.constFind(drivePath);
        if (found != cache.places.constEnd() && (allowWildcards || found->plain)) {
            return found->path;
        }
    }
    // Resolution runs outside the lock. Failures throw and are never stored. The insert checks
    // again that the cache still belongs to this operation and map, because another thread may
    // have reset it meanwhile.
    HostPath hp = ResolveText(drivePath, allowWildcards);
    const bool plain = !drivePath.contains(u'*') && !drivePath.contains(u'?');
    const std::lock_guard lock(cache.mutex);
    if (cache.operation == op && cache.map == map && cache.places.size() < kResolvedPlaces) {
        cache.places.insert(drivePath, {hp, plain});
    }
    return hp;
}

namespace {

// Normalizes the text, counts the resolution, maps the letter to its state and checks every level
// below the root, with wildcards allowed in the last level only. Example: with C mapped to
// "/home/u", "c:/Data/../a.txt" normalizes to "C:\a.txt" and resolves to "/home/u/a.txt".
HostPath ResolveText(const QString& drivePath, bool allowWildcards) {
    const QString n = DriveMap::Normalize(drivePath);
    PathCount::Resolved(n);
    // Normalize gives empty for any text not starting with a letter and ':'.
    if (n.isEmpty()) {
        throw RuntimeError(errPathNotFound);
    }
    DriveState* d = StateOf(n.at(0));
    if (d == nullptr) {
        throw RuntimeError(errPathNotFound);
    }
    HostPath hp;
    hp.drive = d;
    hp.kind = d->info.kind;
    // Normalize always yields "X:\" followed by levels, so a size of 3 is exactly the root.
    if (n.size() == 3) {
        hp.root = true;
        hp.host = d->root;
    } else {
        const QStringView rest = QStringView(n).mid(3);
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = rest.indexOf(u'\\', start);
            const bool last = end < 0;
            if (!IsWindowsLevel(rest.mid(start, last ? -1 : end - start), allowWildcards && last)) {
                throw RuntimeError(errBadFileNameOrNumber);
            }
            if (last) {
                break;
            }
            start = end + 1;
        }
        QByteArray tail = rest.toUtf8();
        tail.replace('\\', '/');
        // Under the root "/" no extra slash is added: "C:\a" becomes "/a", not "//a".
        hp.host = d->root == "/" ? "/" + tail : d->root + "/" + tail;
    }
    // On a duplicate letter everything is hidden. The root itself counts as a missing last level
    // and everything below it as a missing path.
    if (d->duplicate) {
        hp.hidden = true;
        hp.hiddenLeaf = hp.root;
    } else {
        // Otherwise a path equal to a nested letter's root is hidden as a missing leaf, and a path
        // below it as a missing path; that letter reaches those items itself.
        for (const QByteArray& other : d->inside) {
            if (hp.host == other) {
                hp.hidden = hp.hiddenLeaf = true;
                break;
            }
            if (hp.host.startsWith(other) && hp.host.at(other.size()) == '/') {
                hp.hidden = true;
                break;
            }
        }
    }
    return hp;
}

}  // namespace

// A HostPath with no drive is never ready.
bool CheckReady(const HostPath& path) {
    return path.drive != nullptr && CheckState(*path.drive);
}

void RequireReady(const HostPath& path) {
    if (!CheckReady(path)) {
        throw RuntimeError(errDiskNotReady);
    }
}

// Fast path: when the item's device equals the device the last check published, no new check is
// made. A drive last found not ready holds kNoDevice and always takes the full check.
void ConfirmReadable(const HostPath& path, dev_t itemDevice) {
    if (path.drive != nullptr &&
        path.drive->readyDevice.load(std::memory_order_relaxed) == quint64(itemDevice)) {
        return;
    }
    RequireReady(path);
}

// Compares exact host bytes. Listing "/home" while another letter is rooted at "/home/u" gives
// true.
bool HoldsOtherRoot(const HostPath& folder) {
    if (folder.drive == nullptr) {
        return false;
    }
    for (const auto& [parent, name] : folder.drive->insideEntries) {
        if (parent == folder.host) {
            return true;
        }
    }
    return false;
}

// The same test narrowed to one entry name, such as "u" in "/home".
bool IsOtherRoot(const HostPath& folder, const char* name) {
    for (const auto& [parent, n] : folder.drive->insideEntries) {
        if (parent == folder.host && n == name) {
            return true;
        }
    }
    return false;
}

}  // namespace detail

// ---- drive operations ---------------------------------------------------------------------

DriveOperation::DriveOperation() {
    // Operations nest: only the outermost constructor takes a new number, and the matching
    // outermost destructor sets it back to 0. Nested operations therefore share the outer one's
    // cache and device pins. The depth is process-wide, not per thread.
    if (operationDepth.fetch_add(1, std::memory_order_acq_rel) == 0) {
        operationNumber.store(operationsBegun.fetch_add(1) + 1, std::memory_order_release);
    }
}

DriveOperation::~DriveOperation() {
    if (operationDepth.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        operationNumber.store(0, std::memory_order_release);
    }
}

namespace detail {

quint64 DriveOperationNumber() {
    return operationNumber.load(std::memory_order_acquire);
}

}  // namespace detail

// ---- the map ----------------------------------------------------------------------------

void DriveMap::Set(std::vector<DriveInfo> drives) {
    // Builds a new map and publishes it; the previous map stays owned by allMaps. Entries are
    // sorted by letter without regard to case, stably, so the given order breaks ties. An entry
    // with a non-letter key or a relative root is dropped, and so is a later entry for a letter
    // already taken.
    auto m = std::make_unique<MapState>();
    std::fill(std::begin(m->byLetter), std::end(m->byLetter), -1);
    std::stable_sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) {
        return a.letter.toUpper() < b.letter.toUpper();
    });
    for (DriveInfo& d : drives) {
        if (!IsAsciiLetter(d.letter) || !d.hostRoot.startsWith('/')) {
            continue;
        }
        d.letter = d.letter.toUpper();
        const int slot = d.letter.unicode() - 'A';
        if (m->byLetter[slot] >= 0) {
            continue;
        }
        // Roots are cleaned so that "/mnt/a/" and "/mnt/a" compare equal in the pass below.
        d.hostRoot = QDir::cleanPath(d.hostRoot);
        m->byLetter[slot] = int(m->drives.size());
        m->drives.push_back(d);
        auto s = std::make_unique<DriveState>();
        s->info = d;
        s->root = Encode(d.hostRoot);
        m->states.push_back(std::move(s));
    }
    // Compares every pair of roots. An equal root marks the later letter as a duplicate. A root
    // strictly under another is recorded as inside it, with its parent folder and last name for
    // listings. Example: C at "/" and D at "/mnt/usb" give C the entry ("/mnt", "usb").
    for (size_t i = 0; i < m->states.size(); ++i) {
        DriveState& a = *m->states[i];
        for (size_t j = 0; j < m->states.size(); ++j) {
            const QByteArray& other = m->states[j]->root;
            if (i == j) {
                continue;
            }
            if (other == a.root) {
                a.duplicate = a.duplicate || j < i;
            } else if (IsUnder(other, a.root)) {
                a.inside.push_back(other);
                const qsizetype slash = other.lastIndexOf('/');
                // A root directly under "/" has the parent "/": "/data" splits into ("/", "data").
                a.insideEntries.emplace_back(slash == 0 ? QByteArray("/") : other.left(slash),
                                             other.mid(slash + 1));
            }
        }
    }
    // The mutex guards allMaps; the release store makes the built map visible to any reader that
    // acquires currentMap.
    std::lock_guard lock(mapsMutex);
    currentMap.store(m.get(), std::memory_order_release);
    allMaps.push_back(std::move(m));
}

const std::vector<DriveInfo>& DriveMap::Drives() {
    return Current()->drives;
}

// Reads the Drives section of TbDrives.ini in the host program folder. Each line has the form
// "X=kind,folder[,identity]" with a one-character key, and the first valid entry of a letter wins,
// whatever its case. AddMounts then adds mounts, and each letter it returns that the file did not
// name is written to the file.
void DriveMap::Load(const QString& hostProgramDir) {
    const QString file = QDir(hostProgramDir).filePath(QStringLiteral("TbDrives.ini"));
    const bool exists = QFileInfo::exists(file);
    std::vector<DriveInfo> drives;
    if (exists) {
        for (const QString& line : host::GetProfileSection(kSection, 1 << 20, file)) {
            const qsizetype eq = line.indexOf('=');
            if (eq < 0) {
                continue;
            }
            const QString key = line.left(eq).trimmed();
            if (key.size() != 1) {
                continue;
            }
            if (auto d = ParseEntry(key.at(0), line.mid(eq + 1).trimmed())) {
                if (std::none_of(drives.begin(), drives.end(),
                                 [&](const DriveInfo& x) { return x.letter == d->letter; })) {
                    drives.push_back(*d);
                }
            }
        }
    }
    // fresh is true only when the file is absent, and AddMounts then starts from a new C: map
    // instead of the file's entries.
    std::vector<DriveInfo> after = AddMounts(drives, !exists, SystemMounts(), SystemProbe());
    for (const DriveInfo& d : after) {
        const bool known = std::any_of(drives.begin(), drives.end(),
                                       [&](const DriveInfo& x) { return x.letter == d.letter; });
        if (!known) {
            // A program folder that cannot be written keeps the map for this run only.
            host::WriteProfileString(kSection, QString(d.letter), FormatEntry(d), file);
        }
    }
    Set(std::move(after));
}

// Accepts "X:", "X:\..." or "X:/..." in any case; any other text or an unmapped letter gives
// DRIVE_NO_ROOT_DIR. Readiness is not checked.
int DriveMap::GetDriveType(const QString& path) {
    if (path.size() < 2 || !IsAsciiLetter(path.at(0)) || path.at(1) != u':' ||
        (path.size() > 2 && path.at(2) != u'\\' && path.at(2) != u'/')) {
        return DRIVE_NO_ROOT_DIR;
    }
    const DriveState* d = StateOf(path.at(0));
    return d == nullptr ? DRIVE_NO_ROOT_DIR : d->info.kind;
}

// Runs the full CheckState, so it also refreshes the drive's published device and pins.
bool DriveMap::IsReady(QChar letter) {
    DriveState* d = StateOf(letter);
    return d != nullptr && CheckState(*d);
}

std::vector<QString> DriveMap::LogicalDrives() {
    std::vector<QString> out;
    for (const DriveInfo& d : Drives()) {
        out.push_back(QString(d.letter) + QStringLiteral(":\\"));
    }
    return out;
}

// Readiness is checked before hidden paths are refused, so an unready drive reports
// errDiskNotReady even for a hidden path. A hidden path then gives errFileNotFound when only its
// last level is missing, else errPathNotFound.
QString DriveMap::ToHost(const QString& drivePath, bool allowWildcards) {
    const detail::HostPath hp = detail::Resolve(drivePath, allowWildcards);
    detail::RequireReady(hp);
    if (hp.hidden) {
        throw RuntimeError(hp.hiddenLeaf ? errFileNotFound : errPathNotFound);
    }
    return QString::fromUtf8(hp.host);
}

// Picks the letter with the longest root holding the path, so a nested drive wins: with C at "/"
// and D at "/mnt/usb", "/mnt/usb/a/b" gives "D:\a\b". Among equal roots the first state, the
// lowest letter, wins. A relative path, or any level that is no valid Windows name in UTF-8, gives
// nothing.
std::optional<QString> DriveMap::ToDrive(const QString& hostPath) {
    if (!hostPath.startsWith('/')) {
        return std::nullopt;
    }
    const QByteArray path = Encode(QDir::cleanPath(hostPath));
    const MapState* m = Current();
    const DriveState* best = nullptr;
    for (const auto& s : m->states) {
        if (IsUnder(path, s->root) && (best == nullptr || s->root.size() > best->root.size())) {
            best = s.get();
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    // Under "/" the rest starts after the single slash; elsewhere it starts after the root and its
    // separator. A path equal to the root leaves the rest empty and gives "X:\".
    QByteArray rest = path.mid(best->root == "/" ? 1 : best->root.size() + 1);
    qsizetype start = 0;
    while (start < rest.size()) {
        qsizetype end = rest.indexOf('/', start);
        if (end < 0) {
            end = rest.size();
        }
        if (!detail::IsWindowsHostName(rest.constData() + start, size_t(end - start))) {
            return std::nullopt;
        }
        start = end + 1;
    }
    rest.replace('/', '\\');
    return QString(best->info.letter) + QStringLiteral(":\\") + QString::fromUtf8(rest);
}

// Purely lexical. Both separators are accepted, empty and "." levels are dropped, and ".." removes
// the previous level but never climbs above the root. Example: "d:a\..\..\b/." gives "D:\b". A
// text without a letter and ':' gives empty.
QString DriveMap::Normalize(const QString& drivePath) {
    if (drivePath.size() < 2 || !IsAsciiLetter(drivePath.at(0)) || drivePath.at(1) != u':') {
        return {};
    }
    QStringList levels;
    const QStringView rest = QStringView(drivePath).mid(2);
    qsizetype start = 0;
    // start may equal the size, so the empty level after a trailing separator is visited and
    // skipped; the loop ends once start passes the end.
    while (start <= rest.size()) {
        qsizetype end = start;
        while (end < rest.size() && rest.at(end) != u'\\' && rest.at(end) != u'/') {
            ++end;
        }
        const QStringView level = rest.mid(start, end - start);
        if (level == u"..") {
            if (!levels.isEmpty()) {
                levels.removeLast();
            }
        } else if (!level.isEmpty() && level != u".") {
            levels.append(level.toString());
        }
        start = end + 1;
    }
    return QString(drivePath.at(0).toUpper()) + QStringLiteral(":\\") +
           levels.join(QLatin1Char('\\'));
}

bool DriveMap::IsWindowsName(const QString& name) {
    return IsWindowsLevel(name, false);
}

// ---- the writer of the map ----------------------------------------------------------------

std::vector<MountEntry> DriveMap::ParseMountInfo(const QByteArray& text) {
    std::vector<MountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - type source super
        const qsizetype dash = f.indexOf(QByteArray("-"), 6);
        if (f.size() < 10 || dash < 0 || dash + 2 >= f.size()) {
            continue;
        }
        MountEntry m;
        const QList<QByteArray> dev = f.at(2).split(':');
        if (dev.size() != 2) {
            continue;
        }
        // toUInt gives 0 for bad digits, and a major of 0 makes BlockDeviceOf look at the source's
        // device node instead.
        m.major = dev.at(0).toUInt();
        m.minor = dev.at(1).toUInt();
        m.root = DecodeMountText(f.at(3));
        m.mountPoint = DecodeMountText(f.at(4));
        m.fsType = DecodeMountText(f.at(dash + 1));
        m.source = DecodeMountText(f.at(dash + 2));
        m.id = f.at(0).toULongLong();
        out.push_back(m);
    }
    return out;
}

// Probes backed by the live system for KindOfMount and AddMounts, which take a MountProbe so that
// other probes can be passed instead.
MountProbe DriveMap::SystemProbe() {
    MountProbe p;
    // A device is removable when its sysfs path runs through USB or its disk's removable attribute
    // reads "1". For a partition, the attribute is read from its parent folder, the disk.
    p.isRemovable = [](const MountEntry& m) {
        const auto dev = BlockDeviceOf(m);
        if (!dev) {
            return false;
        }
        const QByteArray link = "/sys/dev/block/" + QByteArray::number(major(*dev)) + ':' +
                                QByteArray::number(minor(*dev));
        char real[PATH_MAX];
        if (::realpath(link.constData(), real) == nullptr) {
            return false;
        }
        const QByteArray path(real);
        if (path.contains("/usb")) {
            return true;
        }
        // A partition's removable flag sits on its disk.
        struct stat st;
        const QByteArray disk = ::stat((path + "/partition").constData(), &st) == 0
                                    ? path.left(path.lastIndexOf('/'))
                                    : path;
        return ReadWholeFile((disk + "/removable").constData()).trimmed() == "1";
    };
    // Scans /dev/disk/by-uuid for an entry whose device matches; fstatat follows the link. Entries
    // starting with '.' are skipped. The result is empty when the device is unknown or nothing
    // matches.
    p.uuidOf = [](const MountEntry& m) {
        const auto dev = BlockDeviceOf(m);
        if (!dev) {
            return QString();
        }
        QString found;
        if (DIR* dir = ::opendir("/dev/disk/by-uuid")) {
            while (dirent* e = ::readdir(dir)) {
                struct stat st;
                if (e->d_name[0] != '.' && ::fstatat(dirfd(dir), e->d_name, &st, 0) == 0 &&
                    S_ISBLK(st.st_mode) && st.st_rdev == *dev) {
                    found = QString::fromUtf8(e->d_name);
                    break;
                }
            }
            ::closedir(dir);
        }
        return found;
    };
    p.isFolder = [](const QString& path) {
        struct stat st;
        return ::stat(Encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    p.isLoopImage = IsLoopDevice;
    return p;
}

// Gives a drive kind, or 0 for no drive, testing in this order: system folders, pseudo and image
// file systems, optical media by type or a /dev/srN source, network file systems, RAM file systems
// outside the system's run folders, other FUSE, block devices (loop devices excluded, removable or
// fixed by the probe), then zfs and bcachefs as fixed.
int DriveMap::KindOfMount(const MountEntry& m, const MountProbe& probe) {
    const QString& t = m.fsType;
    if (IsUnderText(m.mountPoint, "/proc") || IsUnderText(m.mountPoint, "/sys") ||
        IsUnderText(m.mountPoint, "/dev")) {
        return 0;
    }
    if (OneOf(t, {"proc",
                  "sysfs",
                  "cgroup",
                  "cgroup2",
                  "devpts",
                  "devtmpfs",
                  "mqueue",
                  "debugfs",
                  "tracefs",
                  "securityfs",
                  "pstore",
                  "bpf",
                  "configfs",
                  "fusectl",
                  "hugetlbfs",
                  "autofs",
                  "binfmt_misc",
                  "efivarfs",
                  "rpc_pipefs",
                  "nsfs",
                  "selinuxfs",
                  "nfsd",
                  "squashfs",
                  "overlay",
                  "erofs",
                  "cramfs",
                  "romfs",
                  "fuse.squashfuse",
                  "fuse.squashfuse_ll",
                  "fuse.fuse-overlayfs"})) {
        return 0;
    }
    const QString device = m.source.section('/', -1);
    if (OneOf(t, {"iso9660", "udf"}) ||
        (m.source.startsWith(QLatin1String("/dev/")) && device.startsWith(QLatin1String("sr")) &&
         device.size() > 2 && device.at(2).isDigit())) {
        return DRIVE_CDROM;
    }
    if (OneOf(t, {"nfs",
                  "nfs4",
                  "cifs",
                  "smb3",
                  "smbfs",
                  "ncpfs",
                  "afs",
                  "ceph",
                  "glusterfs",
                  "9p",
                  "virtiofs",
                  "davfs",
                  "lustre",
                  "fuse.sshfs",
                  "fuse.rclone",
                  "fuse.s3fs",
                  "fuse.gcsfuse",
                  "fuse.curlftpfs",
                  "fuse.smbnetfs",
                  "fuse.glusterfs",
                  "fuse.ceph-fuse",
                  "fuse.davfs2"})) {
        return DRIVE_REMOTE;
    }
    if (OneOf(t, {"tmpfs", "ramfs"})) {
        // The system's own RAM folders are no drives; a RAM disk a person mounts is.
        const bool system =
            (IsUnderText(m.mountPoint, "/run") && !IsUnderText(m.mountPoint, "/run/media")) ||
            IsUnderText(m.mountPoint, "/var/run") || IsUnderText(m.mountPoint, "/var/lock");
        return system ? 0 : DRIVE_RAMDISK;
    }
    if (t.startsWith(QLatin1String("fuse.")) || t == QLatin1String("fuse")) {
        return 0;  // FUSE views of other things (portals, virtual folders, images)
    }
    if (m.source.startsWith(QLatin1String("/dev/"))) {
        // Loop devices carry images (snaps, containers); only a disc image is a drive.
        if (probe.isLoopImage ? probe.isLoopImage(m) : IsLoopDevice(m)) {
            return 0;
        }
        // Without an isRemovable probe every block device counts as fixed.
        return probe.isRemovable && probe.isRemovable(m) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
    if (OneOf(t, {"zfs", "bcachefs"})) {
        return DRIVE_FIXED;
    }
    return 0;
}

// Adds a letter for each visible drive mount that lies under an existing root, is not already a
// root and still exists as a folder. Letters D to Z are given lowest free first, stopping once
// none is left. With fresh, the given drives are replaced by C: at "/", taking the root mount's
// kind, or fixed. The result is sorted by letter.
std::vector<DriveInfo> DriveMap::AddMounts(std::vector<DriveInfo> drives, bool fresh,
                                           const std::vector<MountEntry>& mounts,
                                           const MountProbe& probe) {
    // A later mount on the same folder hides the earlier one.
    std::vector<const MountEntry*> visible;
    // A mount is visible when no later line has the same mount point, so of two lines for /mnt/x
    // only the second is kept.
    for (size_t i = 0; i < mounts.size(); ++i) {
        bool hiddenLater = false;
        for (size_t j = i + 1; j < mounts.size(); ++j) {
            if (mounts[j].mountPoint == mounts[i].mountPoint) {
                hiddenLater = true;
                break;
            }
        }
        if (!hiddenLater) {
            visible.push_back(&mounts[i]);
        }
    }
    auto used = [&](QChar letter) {
        return std::any_of(drives.begin(), drives.end(),
                           [&](const DriveInfo& d) { return d.letter == letter; });
    };
    if (fresh) {
        drives.clear();
        // Without a "/" line, or when that mount is no drive kind, C: is fixed.
        int kind = DRIVE_FIXED;
        for (const MountEntry* m : visible) {
            if (m->mountPoint == QLatin1String("/")) {
                const int k = KindOfMount(*m, probe);
                kind = k == 0 ? DRIVE_FIXED : k;
            }
        }
        drives.push_back(DriveInfo{QChar(u'C'), kind, QStringLiteral("/"), QString()});
    }
    for (const MountEntry* m : visible) {
        // The root mount and relative mount points never get a letter of their own.
        if (m->mountPoint == QLatin1String("/") || !m->mountPoint.startsWith('/')) {
            continue;
        }
        const int kind = KindOfMount(*m, probe);
        if (kind == 0) {
            continue;
        }
        const QString folder = QDir::cleanPath(m->mountPoint);
        const QByteArray folderBytes = Encode(folder);
        bool named = false;
        bool inside = false;
        for (const DriveInfo& d : drives) {
            const QString root = QDir::cleanPath(d.hostRoot);
            named = named || root == folder;
            inside = inside || IsUnder(folderBytes, Encode(root));
        }
        // A hand-made map that leaves this part of the host out stays as it is.
        if (named || !inside || (probe.isFolder && !probe.isFolder(folder))) {
            continue;
        }
        QChar letter;
        // used looks at drives, which grows as letters are given, so each mount gets a different
        // letter.
        for (char16_t c = u'D'; c <= u'Z'; ++c) {
            if (!used(QChar(c))) {
                letter = QChar(c);
                break;
            }
        }
        if (letter.isNull()) {
            break;
        }
        // Candidates go strongest first: uuid, then source, then file system type; fs= is always
        // among them.
        QStringList identities;
        const QString uuid = probe.uuidOf ? probe.uuidOf(*m) : QString();
        if (!uuid.isEmpty()) {
            identities << QStringLiteral("uuid=") + uuid;
        }
        if (!m->source.isEmpty()) {
            identities << QStringLiteral("src=") + m->source;
        }
        identities << QStringLiteral("fs=") + m->fsType;
        // The identity must read back from the map file as it was found, or the drive would
        // never be ready again: one the file cannot hold gives way to the next.
        DriveInfo drive{letter, kind, folder, QString()};
        for (const QString& identity : identities) {
            drive.identity = identity;
            // Each candidate is formatted and parsed back. It is kept only if folder and identity
            // come back unchanged and it holds no line break or NUL. If none survives, the drive
            // is stored without an identity and is then ready whenever its folder exists.
            const auto back = ParseEntry(letter, FormatEntry(drive).trimmed());
            if (back && back->hostRoot == folder && back->identity == identity &&
                !identity.contains(u'\n') && !identity.contains(u'\r') &&
                !identity.contains(QChar(0))) {
                break;
            }
            drive.identity.clear();
        }
        drives.push_back(drive);
    }
    std::stable_sort(drives.begin(), drives.end(),
                     [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

// Writes "kind,folder[,identity]", for example "fixed,/data,fs=ext4".
QString DriveMap::FormatEntry(const DriveInfo& drive) {
    QString root = drive.hostRoot;
    // The reader trims the folder; a closing "/" keeps the blanks that end its name.
    if (!root.isEmpty() && root.back().isSpace()) {
        // "/mnt/a " is written as "/mnt/a /"; ParseEntry trims that and cleanPath takes it back to
        // "/mnt/a ".
        root += QLatin1Char('/');
    }
    QString s = QLatin1String(KindName(drive.kind)) + QLatin1Char(',') + root;
    if (!drive.identity.isEmpty()) {
        s += QLatin1Char(',') + drive.identity;
    }
    return s;
}

// Splits at the first comma into kind and the rest. The identity is the text after whichever of
// ",uuid=", ",src=" or ",fs=" lies furthest right. Example: "fixed, /data,x ,fs=ext4" gives the
// root "/data,x" and the identity "fs=ext4". A value without a comma or an absolute folder gives
// nothing; an unknown kind name still parses, as DRIVE_UNKNOWN.
std::optional<DriveInfo> DriveMap::ParseEntry(QChar letter, const QString& value) {
    if (!IsAsciiLetter(letter)) {
        return std::nullopt;
    }
    const qsizetype comma = value.indexOf(',');
    if (comma < 0) {
        return std::nullopt;
    }
    DriveInfo d;
    d.letter = letter.toUpper();
    d.kind = KindFromName(value.left(comma).trimmed());
    QString rest = value.mid(comma + 1);
    // The identity is the last field; a folder name may itself hold commas.
    const qsizetype id = std::max({rest.lastIndexOf(QLatin1String(",uuid=")),
                                   rest.lastIndexOf(QLatin1String(",src=")),
                                   rest.lastIndexOf(QLatin1String(",fs="))});
    if (id >= 0) {
        d.identity = rest.mid(id + 1).trimmed();
        rest.truncate(id);
    }
    rest = rest.trimmed();
    if (!rest.startsWith('/')) {
        return std::nullopt;
    }
    d.hostRoot = QDir::cleanPath(rest);
    return d;
}

}  // namespace platform
