#include "platform/FileSystemKinds.h"

#include <sys/statfs.h>

#include <iterator>

namespace platform {

namespace {

struct Row {
    unsigned long magic;
    FileSystemKind kind;
};

constexpr FileSystemKind kLocal{true, true, false};  // names and inode numbers kept
constexpr FileSystemKind kNamesOnly{true, false, false};
constexpr FileSystemKind kInodesOnly{false, true, false};
constexpr FileSystemKind kKernel{false, false, true};

// The one table of file systems by magic number.
constexpr Row kRows[] = {
    {0xEF53, kLocal},           // ext2, ext3, ext4
    {0xF2F52010, kLocal},       // f2fs
    {0x01021994, kLocal},       // tmpfs
    {0x858458F6, kLocal},       // ramfs
    {0x58465342, kLocal},       // xfs
    {0x9123683E, kLocal},       // btrfs
    {0x2FC12FC1, kLocal},       // zfs
    {0xCA451A4E, kLocal},       // bcachefs
    {0x3434, kLocal},           // nilfs2
    {0x52654973, kLocal},       // reiserfs
    {0x794C7630, kNamesOnly},   // overlay: its inode numbers may change with the layers
    {0x6969, kNamesOnly},       // nfs
    {0x7366746E, kInodesOnly},  // the kernel's NTFS: its record numbers; it folds case
    {0x9FA0, kKernel},          // proc
    {0x62656572, kKernel},      // sysfs
    {0x64626720, kKernel},      // debugfs
    {0x74726163, kKernel},      // tracefs
    {0x73636673, kKernel},      // securityfs
    {0x27E0EB, kKernel},        // cgroup
    {0x63677270, kKernel},      // cgroup2
    {0xCAFE4A11, kKernel},      // bpf
    {0x6165676C, kKernel},      // pstore
    {0xDE5E81E4, kKernel},      // efivarfs
    {0x62656570, kKernel},      // configfs
    {0x65735543, kKernel},      // fusectl
    {0x42494E4D, kKernel},      // binfmt_misc
    {0xF97CFF8C, kKernel},      // selinuxfs
    {0x6E736673, kKernel},      // nsfs
    {0x1CD1, kKernel},          // devpts
};

FileSystemKind KindOfMagic(unsigned long magic) {
    for (const Row& r : kRows) {
        if (r.magic == magic) {
            return r.kind;
        }
    }
    return {};
}

}  // namespace

bool FileSystemKindOf(int fd, FileSystemKind* kind) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    *kind = KindOfMagic(static_cast<unsigned long>(fs.f_type));
    return true;
}

bool FileSystemKindOf(const char* path, FileSystemKind* kind) {
    struct statfs fs;
    if (::statfs(path, &fs) != 0) {
        return false;
    }
    *kind = KindOfMagic(static_cast<unsigned long>(fs.f_type));
    return true;
}

}  // namespace platform
