#pragma once

// What the program relies on of a file system, told by the magic number the kernel reports
// for it (statfs). File systems not in the table promise nothing.
namespace platform {

struct FileSystemKind {
    // A name is held as given, byte for byte: no folding of case or form.
    bool keepsNames = false;
    // An item keeps its inode number for its life, across mounts.
    bool keepsInodes = false;
    // One of the kernel's own file systems: what it shows as files is no data of the user's.
    bool kernel = false;
};

// The kind of the file system that holds `fd` or `path`. False when it cannot be asked.
bool FileSystemKindOf(int fd, FileSystemKind* kind);
bool FileSystemKindOf(const char* path, FileSystemKind* kind);

}  // namespace platform
