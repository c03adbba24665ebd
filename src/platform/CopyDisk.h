#pragma once

#include <QString>
#include <QtGlobal>

// What the file system that holds the copies keeps of a file: its last-write time to which
// step, its permission bits, its attribute record. The disks people back up to differ (NTFS
// through FUSE keeps times to 100 ns and shows every file 0777; exFAT through FUSE keeps whole
// seconds and no user attributes), and their type alone does not tell (both show as fuseblk):
// the disk itself is asked.
namespace platform {

struct CopyDisk {
    // Last-write times are held to this many nanoseconds (1: exactly).
    qint64 stepNs = 1;
    // A permission bit set on an item stays as set.
    bool keepsModes = true;
    // User extended attributes (the attribute record) are held.
    bool keepsRecords = true;
    // False when the disk could not be asked (mounted read-only, not the user's): the answers
    // are then those of a disk that keeps everything.
    bool known = false;
};

// A last-write time as a file system with the given step holds it: cut down to the step.
constexpr qint64 AtStep(qint64 ns, qint64 stepNs) {
    if (stepNs <= 1) {
        return ns;
    }
    const qint64 below = ns % stepNs;
    return below < 0 ? ns - below - stepNs : ns - below;
}

// Asks the file system of a folder of the program's own (a mirror folder, an entry's copy):
// a last-write time with an odd second and 123456789 ns is set on the folder and read back, so
// is a mode, and both are put back; nothing is made for it. Inside a drive operation each file
// system is asked once and the answer kept for the operation, also for the copies made to and
// from it in that operation (they find it by device); outside one, every call asks. Never
// raises; a folder that cannot be opened answers the defaults.
CopyDisk ProbeCopyDisk(const QString& ownFolder);

}  // namespace platform
