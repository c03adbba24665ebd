#pragma once

#include <QString>
#include <QStringList>
#include <string>

// A real file system of a chosen kind on an image file of its own, mounted over a host folder
// through a loop device: the disks people back up to (NTFS and exFAT sticks through FUSE,
// btrfs, xfs, ext4, and the kernel's FAT, exFAT and NTFS drivers where this kernel has them).
// Needs root; where the image, the loop device or the mount is refused, Mount answers false
// and Why() says why, for the test to skip with. Everything goes with the object: the mount
// (lazily, so a test's open folder cannot keep it), the loop device and the image.
class LoopFs {
  public:
    enum Kind { Ext4, Xfs, Btrfs, Ntfs3g, ExfatFuse, Vfat, ExfatKernel, Ntfs3 };

    LoopFs() = default;
    LoopFs(const LoopFs&) = delete;
    LoopFs& operator=(const LoopFs&) = delete;
    ~LoopFs();

    static const char* Name(Kind kind);
    // A test's name for a kind mounted with `options`: its letters and digits only.
    static std::string TestName(Kind kind, const char* options);
    // The kinds whose driver is a FUSE daemon.
    static bool IsFuse(Kind kind) { return kind == Ntfs3g || kind == ExfatFuse; }

    // Makes an image of `megabytes` (sparse) in `imageFolder`, the file system on it, and
    // mounts it at `mountPoint` (made first), with the driver's own `options` (-o) if any.
    bool Mount(Kind kind, const QString& imageFolder, const QString& mountPoint, int megabytes = 0,
               const QString& options = {});
    // Unmounts at once and lazily, as a desktop does when a stick is pulled; the image stays
    // so that Remount can bring the same file system back.
    bool Pull();
    bool Remount();
    // The driver's options for the next Remount ("ro" for a write-protected stick).
    void SetOptions(const QString& options) { options_ = options; }
    void Unmount();

    bool Mounted() const { return mounted_; }
    const QString& Why() const { return why_; }
    const QString& MountPoint() const { return mountPoint_; }
    const QString& Image() const { return image_; }
    // The loop device, where one was set up by hand ("" for `mount -o loop`).
    const QString& Device() const { return device_; }
    Kind kind() const { return kind_; }

    // Runs a program with its arguments, no shell; its output to `out` when given. True on
    // exit code 0.
    static bool Run(const QString& program, const QStringList& args, QString* out = nullptr);

  private:
    bool MountImage();
    void Detach();

    Kind kind_ = Ext4;
    QString image_;
    QString mountPoint_;
    QString options_;
    QString device_;
    QString why_;
    bool mounted_ = false;
};
