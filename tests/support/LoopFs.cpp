/*
 * Gives tests a real file system of a chosen kind on a sparse image file. The image is formatted
 * with the matching mkfs tool and then mounted either by the kernel as a loop mount or by a FUSE
 * daemon over a loop device made with losetup. The object holds the kind, options, mount point,
 * image and loop device, and why_ holds the reason for the last failure. Mount must come first.
 * Pull then unmounts lazily and detaches but keeps the image, so Remount can mount the same image
 * again. Unmount, also run by the destructor, removes everything including the image. All of this
 * needs root.
 */
#include "LoopFs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// One row for each supported kind. An empty type means the kind is mounted by its daemon, not by
// mount -t.
struct KindInfo {
    LoopFs::Kind kind;
    const char* name;
    const char* mkfs;       // the program that makes the file system
    const char* mkfsFlags;  // its flags before the image, blank-separated
    const char* type;       // the mount type, or "" for a FUSE daemon
    const char* daemon;     // the FUSE daemon, given the loop device and the folder
    int megabytes;          // the smallest image the tools accept
};

constexpr KindInfo kKinds[] = {
    {LoopFs::Ext4, "ext4", "mkfs.ext4", "-q -F", "ext4", "", 32},
    // xfsprogs refuses file systems below 300 MiB; the image is sparse.
    {LoopFs::Xfs, "xfs", "mkfs.xfs", "-q -f", "xfs", "", 300},
    {LoopFs::Btrfs, "btrfs", "mkfs.btrfs", "-q -f", "btrfs", "", 128},
    {LoopFs::Ntfs3g, "NTFS (ntfs-3g)", "mkntfs", "-F -Q -q", "", "ntfs-3g", 32},
    {LoopFs::ExfatFuse, "exFAT (exfat-fuse)", "mkfs.exfat", "", "", "mount.exfat-fuse", 32},
    {LoopFs::Vfat, "FAT (kernel)", "mkfs.vfat", "", "vfat", "", 32},
    {LoopFs::ExfatKernel, "exFAT (kernel)", "mkfs.exfat", "", "exfat", "", 32},
    {LoopFs::Ntfs3, "NTFS (ntfs3)", "mkntfs", "-F -Q -q", "ntfs3", "", 32},
};

// A kind that is not in the table gets the first row, the ext4 one.
const KindInfo& Info(LoopFs::Kind kind) {
    for (const KindInfo& k : kKinds) {
        if (k.kind == kind) {
            return k;
        }
    }
    return kKinds[0];
}

}  // namespace

LoopFs::~LoopFs() {
    Unmount();
}

const char* LoopFs::Name(Kind kind) {
    return Info(kind).name;
}

// Keeps only the ASCII letters and digits of the name and then of the options, so "NTFS (ntfs-3g)"
// with null options gives "NTFSntfs3g". A null options pointer is allowed.
std::string LoopFs::TestName(Kind kind, const char* options) {
    std::string out;
    for (const char* c = Name(kind); *c != 0; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            out += *c;
        }
    }
    for (const char* c = options; c != nullptr && *c != 0; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            out += *c;
        }
    }
    return out;
}

// Merges stdout and stderr, so out holds both. Closing the write channel gives the tool
// end-of-file if it asks for input. It succeeds only on a normal exit with code 0, waiting up to
// 10 s for the start and 120 s for the end.
bool LoopFs::Run(const QString& program, const QStringList& args, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (out != nullptr) {
            *out = program + " does not start";
        }
        return false;
    }
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (out != nullptr) {
        *out = QString::fromLocal8Bit(p.readAll()).trimmed();
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool LoopFs::Mount(Kind kind, const QString& imageFolder, const QString& mountPoint, int megabytes,
                   const QString& options) {
    // Drops any earlier mount and image first, so calling Mount again on the same object starts
    // clean.
    Unmount();
    kind_ = kind;
    options_ = options;
    mountPoint_ = mountPoint;
    const KindInfo& info = Info(kind);
    if (::geteuid() != 0) {
        why_ = QStringLiteral("a loop mount needs root");
        return false;
    }
    // Checks the mkfs tool, plus the daemon or, for a kernel kind, losetup. Each is looked up in
    // PATH and also in /usr/sbin and /sbin directly.
    for (const char* tool : {info.mkfs, *info.daemon != 0 ? info.daemon : "losetup"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool)) &&
            !QFile::exists(QStringLiteral("/sbin/") + QString::fromLatin1(tool))) {
            why_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    QDir().mkpath(imageFolder);
    QDir().mkpath(mountPoint);
    // The process id and a counter shared by every LoopFs make each image name unique within and
    // across processes.
    static std::atomic<int> made{0};
    image_ = imageFolder + QStringLiteral("/loopfs-%1-%2.img").arg(::getpid()).arg(made++);
    QFile::remove(image_);
    {
        QFile f(image_);
        // resize makes the file the larger of the requested size and the kind's minimum. The << 20
        // turns MiB into bytes, so 32 gives 33554432.
        if (!f.open(QIODevice::WriteOnly) ||
            !f.resize(qint64(std::max(megabytes, info.megabytes)) << 20)) {
            why_ = QStringLiteral("cannot make the image ") + image_;
            return false;
        }
    }
    // The flags are split on blanks, and the image path goes last as the device to format.
    QStringList args = QString::fromLatin1(info.mkfsFlags).split(u' ', Qt::SkipEmptyParts);
    args << image_;
    QString out;
    if (!Run(QString::fromLatin1(info.mkfs), args, &out)) {
        why_ = QStringLiteral("%1 fails: %2").arg(QString::fromLatin1(info.mkfs), out);
        // A failed format removes its image, so nothing is left behind for Unmount to find.
        QFile::remove(image_);
        return false;
    }
    return MountImage();
}

bool LoopFs::MountImage() {
    const KindInfo& info = Info(kind_);
    QString out;
    if (*info.daemon == 0) {
        // The kernel path passes loop plus any options as one -o value, for example "loop,uid=0".
        QStringList args{
            QStringLiteral("-t"),
            QString::fromLatin1(info.type),
            QStringLiteral("-o"),
            QStringLiteral("loop") + (options_.isEmpty() ? QString() : u',' + options_),
            image_,
            mountPoint_};
        if (!Run(QStringLiteral("mount"), args, &out)) {
            why_ = QStringLiteral("mount -t %1 is refused: %2")
                       .arg(QString::fromLatin1(info.type), out);
            return false;
        }
        mounted_ = true;
        why_.clear();
        return true;
    }
    // A FUSE daemon takes a block device: a loop device of our own.
    if (!Run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image_},
             &out)) {
        why_ = QStringLiteral("no loop device: ") + out;
        return false;
    }
    // losetup --show prints the device it took. Only the last line of the merged output is used,
    // so a warning printed before it does not end up in device_.
    device_ = out.section(u'\n', -1).trimmed();
    QStringList args;
    if (!options_.isEmpty()) {
        args << QStringLiteral("-o") << options_;
    }
    args << device_ << mountPoint_;
    if (!Run(QString::fromLatin1(info.daemon), args, &out)) {
        why_ = QStringLiteral("%1 is refused: %2").arg(QString::fromLatin1(info.daemon), out);
        // Frees the loop device when the daemon refuses, so a failed mount does not keep it.
        Detach();
        return false;
    }
    mounted_ = true;
    why_.clear();
    return true;
}

// MNT_DETACH unmounts lazily, so it succeeds even while files are open. mounted_ is cleared even
// when umount2 fails, and the image is kept for Remount.
bool LoopFs::Pull() {
    if (!mounted_) {
        return false;
    }
    const bool ok = ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH) == 0;
    mounted_ = false;
    Detach();
    return ok;
}

// Returns true at once if still mounted, and false if there is no image to mount.
bool LoopFs::Remount() {
    if (mounted_ || image_.isEmpty()) {
        return mounted_;
    }
    return MountImage();
}

// Retries up to 50 times, 100 ms apart, so it waits about 5 s for a device that is still busy
// before giving it up.
void LoopFs::Detach() {
    if (device_.isEmpty()) {
        return;
    }
    // A FUSE daemon lets go of the device a moment after the unmount; a busy device is only
    // marked to go when it is let go.
    for (int i = 0; i < 50; ++i) {
        if (Run(QStringLiteral("losetup"), {QStringLiteral("-d"), device_})) {
            break;
        }
        QThread::msleep(100);
    }
    device_.clear();
}

// The result of umount2 is not checked here. Unlike Pull, this also deletes the image, so Remount
// can no longer succeed afterwards.
void LoopFs::Unmount() {
    if (mounted_) {
        ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
        mounted_ = false;
    }
    Detach();
    if (!image_.isEmpty()) {
        QFile::remove(image_);
        image_.clear();
    }
}
