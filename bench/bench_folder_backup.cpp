// Times what the user waits for with a folder entry, against cp -a and rsync -a on the same
// tree, and against a bare copy loop (the floor):
//   first backup      the row's Backup of a folder without a copy (checks, whole copy into a
//                     staging folder, flush, rename, attribute clearing)  vs  cp -a
//   re-sync, nothing  the row's Backup with nothing changed               vs  rsync -a
//   re-sync, 1 %      the same after 1 % of the files changed             vs  rsync -a
//   restore, 1 %      the row's Restore after 1 % of the copy changed     vs  cp -a, then sync
//   noop (on demand)  the row's Backup of 10,000 files with nothing changed, run after run,
//                     vs rsync -a --modify-window=1 (meant for a copy on a stick's file system,
//                     --copy-dir); checked to replace no copy and write no file data
// Runs alternate (ours first in odd runs, the peer first in even ones), every run starts after a
// sync with a warm cache (the trees were just written or read), and every result is checked, so
// that a fast wrong run cannot count. Each figure is the median of the pair-by-pair ratios.
//
//   bench_folder_backup [--trees 10k,100k,300k,big,sparse,noop] [--runs R] [--dir HOSTDIR]
//                       [--copy-dir COPYDIR]
//
// --copy-dir puts the backup drive (and the peers' copies) in a folder of their own under
// COPYDIR, a mounted disk of another kind, while the source stays under HOSTDIR; a copy's time
// is then compared at the step that disk keeps, and its permission bits only where it keeps them.
//
// One operation alone, for system-call counts and CPU time of that operation only (trees under
// ROOT/c/Data/Tree, the copy under ROOT/d/Backup/Data/Tree; prints its wall and CPU seconds):
//   bench_folder_backup --op make|prep-first|first|sync|change|change-copy|restore --root ROOT
//                       [--files N] [--copy-dir COPYDIR]   (the copy then under COPYDIR/d/...)
//   bench_folder_backup --help   prints the options and runs nothing

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/FileOperation.h"
#include "core/Globals.h"
#include "core/PublicUse.h"
#include "entries/Checks.h"
#include "entries/FolderBackup.h"
#include "entries/InTheFolder.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Shell.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tree {
    const char* name;
    int files;
    int perFolder;
    qint64 size;
};

const Tree kTrees[] = {
    {"10k", 10000, 100, 1024},
    {"100k", 100000, 100, 1024},
    {"300k", 300000, 100, 1024},
    {"big", 20, 20, 100LL << 20},
};

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "WRONG RESULT: %s\n", what.c_str());
    std::exit(3);
}

std::string FileName(const Tree& t, int f) {
    char name[48];
    std::snprintf(name, sizeof name, "/d%04d/f%06d.dat", f / t.perFolder, f);
    return name;
}

void WriteFile(const std::string& path, qint64 size, int seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Die(path);
    }
    std::string block(size_t(std::min<qint64>(size, 1 << 20)), char('a' + seed % 26));
    std::snprintf(block.data(), block.size(), "%d", seed);
    for (qint64 done = 0; done < size;) {
        const size_t n = size_t(std::min<qint64>(qint64(block.size()), size - done));
        if (::write(fd, block.data(), n) != ssize_t(n)) {
            Die(path);
        }
        done += qint64(n);
    }
    ::close(fd);
}

void MakeTree(const std::string& root, const Tree& t) {
    ::mkdir(root.c_str(), 0755);
    for (int d = 0; d * t.perFolder < t.files; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%04d", d);
        if (::mkdir((root + name).c_str(), 0755) != 0) {
            Die(root + name);
        }
    }
    for (int f = 0; f < t.files; ++f) {
        WriteFile(root + FileName(t, f), t.size, f);
    }
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}
void RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 &&
        ::nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS) != 0) {
        Die(path);
    }
}

int DropRecord(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F || type == FTW_D) {
        ::lremovexattr(path, "user.DOSATTRIB");
    }
    return 0;
}
// The source as before any backup: no attribute records (every file reads as changed), so that
// cp -a does not copy records ours made.
void ResetSource(const std::string& root) {
    ::nftw(root.c_str(), DropRecord, 64, FTW_PHYS);
}

double Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(argv[0] + " failed");
    }
    return Seconds(start, end);
}

// What the copy's disk keeps: the step of its last-write times and whether permission bits
// stay as set. Found once on a file of the benchmark's own there.
struct DiskKeeps {
    long long stepNs = 1;
    bool keepsModes = true;
};
DiskKeeps copyDisk;

long long Nanoseconds(const struct timespec& t) {
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

DiskKeeps AskDisk(const std::string& folder) {
    const std::string probe = folder + "/probe";
    WriteFile(probe, 1, 0);
    const struct timespec set = {1000000001, 123456789};
    const struct timespec ts[2] = {set, set};
    struct stat st;
    if (::utimensat(AT_FDCWD, probe.c_str(), ts, 0) != 0 || ::chmod(probe.c_str(), 0640) != 0 ||
        ::stat(probe.c_str(), &st) != 0) {
        Die(probe);
    }
    DiskKeeps disk;
    disk.keepsModes = (st.st_mode & 0777) == 0640;
    // NTFS keeps 100 ns, exFAT through FUSE whole seconds, its kernel driver 10 ms, FAT 2 s.
    disk.stepNs = 2000000000LL;
    for (long long step : {1LL, 100LL, 1000LL, 10000000LL, 1000000000LL}) {
        if (Nanoseconds(set) / step * step == Nanoseconds(st.st_mtim)) {
            disk.stepNs = step;
            break;
        }
    }
    ::unlink(probe.c_str());
    return disk;
}

// Every file of `a` is in `b` with the same size, last-write time (at the copy disk's step) and
// mode (where that disk keeps modes); `content` names files whose bytes are compared too.
void CheckSame(const std::string& a, const std::string& b, const Tree& t,
               const std::vector<int>& content, const char* what) {
    const long long step = copyDisk.stepNs;
    for (int f = 0; f < t.files; ++f) {
        struct stat sa, sb;
        const std::string n = FileName(t, f);
        if (::stat((a + n).c_str(), &sa) != 0 || ::stat((b + n).c_str(), &sb) != 0) {
            Fail(std::string(what) + ": missing " + n);
        }
        if (sa.st_size != sb.st_size ||
            Nanoseconds(sa.st_mtim) / step != Nanoseconds(sb.st_mtim) / step ||
            (copyDisk.keepsModes && (sa.st_mode & 07777) != (sb.st_mode & 07777))) {
            Fail(std::string(what) + ": differs " + n);
        }
    }
    for (int f : content) {
        QFile fa(QString::fromStdString(a + FileName(t, f)));
        QFile fb(QString::fromStdString(b + FileName(t, f)));
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) ||
            fa.readAll() != fb.readAll()) {
            Fail(std::string(what) + ": content of " + FileName(t, f));
        }
    }
}

// 1 % of the files rewritten with new content and a later time.
std::vector<int> ChangeSome(const std::string& root, const Tree& t, int round) {
    std::vector<int> changed;
    const int step = 100;
    for (int f = round % step; f < t.files; f += step) {
        WriteFile(root + FileName(t, f), t.size, f + 7 * (round + 1));
        struct timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, (root + FileName(t, f)).c_str(), ts, 0);
        changed.push_back(f);
    }
    return changed;
}

// The floor: open, copy_file_range (else read and write), close, on 4 threads; nothing kept.
double Floor(const std::string& src, const std::string& dst, const Tree& t) {
    ::sync();
    const auto start = Clock::now();
    ::mkdir(dst.c_str(), 0755);
    for (int d = 0; d * t.perFolder < t.files; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%04d", d);
        ::mkdir((dst + name).c_str(), 0755);
    }
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int f = next++; f < t.files; f = next++) {
                const std::string n = FileName(t, f);
                const int in = ::open((src + n).c_str(), O_RDONLY | O_CLOEXEC);
                const int out =
                    ::open((dst + n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ssize_t got = 0;
                while ((got = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0)) >
                       0) {
                }
                // Across file systems of other kinds (--copy-dir): read and write.
                char buffer[65536];
                while (got < 0 && (got = ::read(in, buffer, sizeof buffer)) > 0) {
                    if (::write(out, buffer, size_t(got)) != got) {
                        Die(dst + n);
                    }
                    got = -1;
                }
                ::close(in);
                ::close(out);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    return Seconds(start, Clock::now());
}

long StatusKb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}
void ResetPeakRss() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) {
        f.write("5");
    }
}

// What the row's Backup does for a folder entry, from the source check to the record's attribute
// clearing (the record itself is a text in memory).
tb::FolderBackupOutcome OurBackup() {
    // The click opens one operation on the drives: what the copy's disk keeps is asked once.
    const platform::DriveOperation drives;
    const QString source = "C:\\Data\\Tree";
    const QString backupDir = "D:\\Backup";
    const QString mirror = "D:\\Backup\\Data";
    const QString copy = "D:\\Backup\\Data\\Tree";
    tb::CreateFullPath(mirror);
    if (tb::GetPathType(source) != tb::PathFolder || !tb::CheckSoruceDeviceB(source)) {
        Fail("source check");
    }
    tb::FolderJob job;
    const tb::FolderBackupOutcome o = tb::BackupFolderFiles(source, backupDir, mirror, copy, &job);
    if (o == tb::FolderBackupOutcome::DoneCopyExists) {
        tb::ClearArchiveAttr(source);
    }
    return o;
}

// What the row's Restore does for a folder entry once asked: the walk back.
int OurRestore() {
    const platform::DriveOperation drives;
    tb::FolderJob job;
    job.Mode = tb::WalkRestore;
    job.SourcePath = "C:\\Data\\Tree";
    job.CurrentDir = "D:\\Backup\\Data\\Tree";
    job.BackupDir = "D:\\Backup";
    tb::WalkFolderTree(job);
    return job.FailedCount;
}

// Peak growth of the resident size (KiB) of one walk, per tree, to compare the trees.
struct Peaks {
    const char* tree;
    long first;
    long sync;
};
std::vector<Peaks> peaks;

struct Figures {
    std::vector<double> ours, peer;
    void Print(const char* what, const char* peerName, int files) const {
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); ++i) {
            ratios.push_back(ours[i] / peer[i]);
        }
        std::printf("  %-26s ours %8.3f s  %-14s %8.3f s  ratio %5.2f x  (%.1f us/file)\n", what,
                    Median(ours), peerName, Median(peer), Median(ratios),
                    Median(ours) * 1e6 / files);
    }
};

void Bench(const Tree& t, int runs, const std::string& root, const std::string& copyRoot) {
    const std::string src = root + "/c/Data/Tree";
    const std::string ours = copyRoot + "/d/Backup/Data/Tree";
    const std::string theirs = copyRoot + "/t/Tree";
    const std::string floor = copyRoot + "/t/Floor";
    RemoveTree(src);
    RemoveTree(ours);
    RemoveTree(theirs);
    std::printf("\n%s: %d files of %lld bytes, %d per folder\n", t.name, t.files, (long long)t.size,
                t.perFolder);
    std::fflush(stdout);
    MakeTree(src, t);
    ::sync();

    auto timed = [](const std::function<void()>& f) {
        ::sync();
        const auto a = Clock::now();
        f();
        return Seconds(a, Clock::now());
    };
    Figures first, floorFig, nothing, some, restore;
    long peak = 0;
    long syncPeak = 0;
    for (int run = 0; run < runs; ++run) {
        const bool oursFirst = run % 2 == 0;
        // First backup against cp -a, and against the floor.
        auto oursFirstBackup = [&] {
            RemoveTree(ours);
            ResetSource(src);
            ResetPeakRss();
            const long before = StatusKb("VmRSS:");
            first.ours.push_back(timed([&] {
                if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
                    Fail("first backup");
                }
            }));
            peak = std::max(peak, StatusKb("VmHWM:") - before);
            CheckSame(src, ours, t, {0, t.files - 1}, "first backup");
        };
        auto cpFirst = [&] {
            RemoveTree(theirs);
            first.peer.push_back(timed([&] { Run({"cp", "-a", src, theirs}); }));
            CheckSame(src, theirs, t, {}, "cp -a");
        };
        if (oursFirst) {
            oursFirstBackup();
            cpFirst();
        } else {
            cpFirst();
            oursFirstBackup();
        }
        RemoveTree(floor);
        floorFig.ours.push_back(first.ours.back());
        floorFig.peer.push_back(Floor(src, floor, t));
        RemoveTree(floor);

        // rsync's copy starts as a copy rsync made.
        RemoveTree(theirs);
        Run({"rsync", "-a", src + "/", theirs + "/"});
        auto oursSync = [&](Figures& fig, const std::vector<int>& changed, const char* what) {
            ResetPeakRss();
            const long before = StatusKb("VmRSS:");
            fig.ours.push_back(timed([&] {
                if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
                    Fail(what);
                }
            }));
            syncPeak = std::max(syncPeak, StatusKb("VmHWM:") - before);
            CheckSame(src, ours, t, changed, what);
        };
        auto rsync = [&](Figures& fig, const std::vector<int>& changed) {
            fig.peer.push_back(timed([&] { Run({"rsync", "-a", src + "/", theirs + "/"}); }));
            CheckSame(src, theirs, t, changed, "rsync -a");
        };
        if (oursFirst) {
            oursSync(nothing, {}, "re-sync, nothing changed");
            rsync(nothing, {});
        } else {
            rsync(nothing, {});
            oursSync(nothing, {}, "re-sync, nothing changed");
        }
        const std::vector<int> changed = ChangeSome(src, t, run);
        if (oursFirst) {
            oursSync(some, changed, "re-sync, 1 % changed");
            rsync(some, changed);
        } else {
            rsync(some, changed);
            oursSync(some, changed, "re-sync, 1 % changed");
        }

        // Restore after 1 % of the copy changed: ours from its copy, cp -a from rsync's.
        const std::vector<int> inOurs = ChangeSome(ours, t, run + 50);
        const std::vector<int> inTheirs = ChangeSome(theirs, t, run + 50);
        auto oursRestore = [&] {
            restore.ours.push_back(timed([&] {
                if (OurRestore() != 0) {
                    Fail("restore");
                }
            }));
            // Every file comes back (times kept); the changed ones with the copy's content.
            CheckSame(ours, src, t, inOurs, "restore");
        };
        auto cpRestore = [&] {
            restore.peer.push_back(timed([&] {
                Run({"cp", "-a", theirs + "/.", src + "/"});
                ::sync();
            }));
            CheckSame(theirs, src, t, inTheirs, "cp -a restore");
        };
        if (oursFirst) {
            oursRestore();
            cpRestore();
        } else {
            cpRestore();
            oursRestore();
        }
        std::printf(
            "  run %d: first %.3f / cp %.3f / floor %.3f | same %.3f / rsync %.3f | 1 %% %.3f / "
            "rsync %.3f | restore %.3f / cp+sync %.3f\n",
            run + 1, first.ours.back(), first.peer.back(), floorFig.peer.back(),
            nothing.ours.back(), nothing.peer.back(), some.ours.back(), some.peer.back(),
            restore.ours.back(), restore.peer.back());
        std::fflush(stdout);
    }
    std::printf("medians of %d runs, median of the pair-by-pair ratios:\n", runs);
    first.Print("first backup", "cp -a", t.files);
    floorFig.Print("first backup", "floor", t.files);
    nothing.Print("re-sync, nothing changed", "rsync -a", t.files);
    some.Print("re-sync, 1 % changed", "rsync -a", t.files);
    restore.Print("restore, 1 % changed", "cp -a + sync", t.files);
    std::printf("  peak growth of the resident size: first backup %ld KiB, re-sync %ld KiB\n", peak,
                syncPeak);
    std::fflush(stdout);
    peaks.push_back({t.name, peak, syncPeak});
    RemoveTree(src);
    RemoveTree(ours);
    RemoveTree(theirs);
}

// A 2 GiB file with 12 KiB of data (holes at its start, in its middle and at its end): the
// backup of a file entry, the first backup, re-sync and restore of a folder entry holding it,
// each against cp -a followed by sync -f, and the allocation of every copy against the source.
constexpr qint64 kSparseSize = qint64(2) << 30;

void PutPiece(const std::string& path, qint64 at, char fill, bool later) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string piece(4096, fill);
    if (fd < 0 || ::pwrite(fd, piece.data(), piece.size(), at) != ssize_t(piece.size())) {
        Die(path);
    }
    if (later) {
        struct timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(fd, ts);
    }
    ::close(fd);
}

void MakeSparse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, kSparseSize) != 0) {
        Die(path);
    }
    ::close(fd);
    for (int i = 1; i <= 3; ++i) {
        PutPiece(path, i * (kSparseSize / 4) - (qint64(1) << 20), char('a' + i), false);
    }
}

qint64 AllocatedBytes(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Fail("missing " + path);
    }
    return qint64(st.st_blocks) * 512;
}

// Same size and last-write time, the same bytes around every place written (and nothing but
// zeros elsewhere, as the allocation shows), and at most 1 MiB more allocated than the source.
void CheckSparse(const std::string& source, const std::string& copy, const char* what) {
    struct stat sa, sb;
    if (::stat(source.c_str(), &sa) != 0 || ::stat(copy.c_str(), &sb) != 0 ||
        sa.st_size != sb.st_size ||
        Nanoseconds(sa.st_mtim) / copyDisk.stepNs != Nanoseconds(sb.st_mtim) / copyDisk.stepNs) {
        Fail(std::string(what) + ": differs " + copy);
    }
    if (qint64(sb.st_blocks - sa.st_blocks) * 512 > (qint64(1) << 20)) {
        Fail(std::string(what) + ": holes filled in " + copy);
    }
    const int a = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int b = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    std::string ba(65536, '\0'), bb(65536, '\0');
    for (off_t at = ::lseek(a, 0, SEEK_DATA); at >= 0; at = ::lseek(a, at + 65536, SEEK_DATA)) {
        if (::pread(a, ba.data(), ba.size(), at) < 0 || ::pread(b, bb.data(), bb.size(), at) < 0 ||
            ba != bb) {
            Fail(std::string(what) + ": content of " + copy);
        }
    }
    ::close(a);
    ::close(b);
}

void BenchSparse(int runs, const std::string& root, const std::string& copyRoot) {
    const std::string tree = root + "/c/Data/Tree";
    const std::string src = tree + "/disk.img";
    const std::string fileCopy = copyRoot + "/d/Backup/File/disk.img";
    const std::string folderCopy = copyRoot + "/d/Backup/Data/Tree/disk.img";
    const std::string theirs = copyRoot + "/t/disk.img";
    RemoveTree(tree);
    RemoveTree(copyRoot + "/d/Backup/Data/Tree");
    ::mkdir(tree.c_str(), 0755);
    MakeSparse(src);
    std::printf("\nsparse: one file of %lld bytes, %lld bytes allocated\n", (long long)kSparseSize,
                (long long)AllocatedBytes(src));
    auto timed = [](const std::function<void()>& f) {
        ::sync();
        const auto a = Clock::now();
        f();
        return Seconds(a, Clock::now());
    };
    auto peer = [&](Figures& fig) {
        ::unlink(theirs.c_str());
        fig.peer.push_back(timed([&] {
            Run({"cp", "-a", src, theirs});
            Run({"sync", "-f", theirs});
        }));
        CheckSparse(src, theirs, "cp -a");
    };
    auto pair = [&](Figures& fig, bool oursFirst, const std::function<void()>& ours) {
        if (oursFirst) {
            fig.ours.push_back(timed(ours));
            peer(fig);
        } else {
            peer(fig);
            fig.ours.push_back(timed(ours));
        }
    };
    Figures file, first, sync, restore;
    qint64 most = 0;
    for (int run = 0; run < runs; ++run) {
        const bool oursFirst = run % 2 == 0;
        ::unlink(fileCopy.c_str());
        ::mkdir((copyRoot + "/d/Backup/File").c_str(), 0755);
        RemoveTree(copyRoot + "/d/Backup/Data/Tree");
        ResetSource(tree);
        // The row's Backup of a file entry copies the file with the shell into its mirror.
        pair(file, oursFirst, [&] {
            if (!tb::ShellFileOperation(platform::FO_COPY, "C:\\Data\\Tree\\disk.img",
                                        "D:\\Backup\\File")) {
                Fail("file entry backup");
            }
        });
        CheckSparse(src, fileCopy, "file entry backup");
        pair(first, oursFirst, [&] {
            if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
                Fail("first backup");
            }
        });
        CheckSparse(src, folderCopy, "first backup");
        PutPiece(src, kSparseSize / 2 + 4096 * run, 'x', true);
        pair(sync, oursFirst, [&] {
            if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
                Fail("re-sync");
            }
        });
        CheckSparse(src, folderCopy, "re-sync");
        PutPiece(src, kSparseSize / 2 + 4096 * run, 'y', true);
        pair(restore, oursFirst, [&] {
            if (OurRestore() != 0) {
                Fail("restore");
            }
        });
        CheckSparse(folderCopy, src, "restore");
        for (const std::string& c : {fileCopy, folderCopy, src}) {
            most = std::max(most, AllocatedBytes(c));
        }
        std::printf(
            "  run %d: file %.3f / first %.3f / re-sync %.3f / restore %.3f | cp -a + sync -f "
            "%.3f\n",
            run + 1, file.ours.back(), first.ours.back(), sync.ours.back(), restore.ours.back(),
            file.peer.back());
        std::fflush(stdout);
    }
    std::printf("medians of %d runs, median of the pair-by-pair ratios:\n", runs);
    file.Print("file entry backup", "cp+sync -f", 1);
    first.Print("first backup", "cp+sync -f", 1);
    sync.Print("re-sync, 4 KiB changed", "cp+sync -f", 1);
    restore.Print("restore, 4 KiB changed", "cp+sync -f", 1);
    std::printf("  most allocated by a copy or the restored source: %lld bytes\n", (long long)most);
    std::fflush(stdout);
    RemoveTree(tree);
    RemoveTree(copyRoot + "/d/Backup/File");
    RemoveTree(copyRoot + "/d/Backup/Data/Tree");
    ::unlink(theirs.c_str());
}

// Bytes written to the disk that holds `path` so far, from the block device's counters after a
// sync; -1 where the file system has no block device of its own.
long long DiskWrittenBytes(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Die(path);
    }
    ::sync();
    char name[64];
    std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/stat", major(st.st_dev),
                  minor(st.st_dev));
    QFile f(QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The seventh field counts sectors of 512 bytes written.
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() > 6 ? fields[6].toLongLong() * 512 : -1;
}

// What tells a copy replaced or written: its inode, change time, last-write time and size.
struct Look {
    ino_t ino;
    long long ctime;
    long long mtime;
    off_t size;
    bool operator==(const Look&) const = default;
};
std::vector<Look> LookAt(const std::string& copy, const Tree& t) {
    std::vector<Look> looks;
    for (int f = 0; f < t.files; ++f) {
        struct stat st;
        if (::stat((copy + FileName(t, f)).c_str(), &st) != 0) {
            Fail("missing " + copy + FileName(t, f));
        }
        looks.push_back({st.st_ino, Nanoseconds(st.st_ctim), Nanoseconds(st.st_mtim), st.st_size});
    }
    return looks;
}

// The row's Backup with nothing changed, run after run, against rsync -a --modify-window=1 of
// the same tree onto the same disk: on a stick's file system, whose times are coarser than the
// source's, neither may take an unchanged file for a changed one. Each re-sync is checked to
// replace no copy (inode, change and last-write times, size) and to write less to the disk
// than a tenth of the tree's data (what a time probe or a folder's record may take, and no
// file's data). Answers false when a check fails; the figures are printed all the same.
bool BenchNoop(int runs, const std::string& root, const std::string& copyRoot) {
    const Tree t{"noop", 10000, 100, 1024};
    const std::string src = root + "/c/Data/Tree";
    const std::string ours = copyRoot + "/d/Backup/Data/Tree";
    const std::string theirs = copyRoot + "/t/Tree";
    RemoveTree(src);
    RemoveTree(ours);
    RemoveTree(theirs);
    std::printf(
        "\nnoop: %d files of %lld bytes, %d per folder; the copy's disk keeps times to "
        "%lld ns, %s permission bits\n",
        t.files, (long long)t.size, t.perFolder, copyDisk.stepNs,
        copyDisk.keepsModes ? "keeps" : "does not keep");
    std::fflush(stdout);
    MakeTree(src, t);
    ResetSource(src);
    if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
        Fail("first backup");
    }
    CheckSame(src, ours, t, {0, t.files - 1}, "first backup");
    const std::vector<std::string> rsync = {"rsync", "-a", "--modify-window=1", src + "/",
                                            theirs + "/"};
    Run(rsync);
    CheckSame(src, theirs, t, {0, t.files - 1}, "rsync -a --modify-window=1");
    const long long limit = t.files * t.size / 10;
    bool held = true;
    // Times one re-sync and answers how many copies it replaced and how much it wrote.
    auto one = [&](const std::string& copy, std::vector<double>& times,
                   const std::function<void()>& resync, const char* what) {
        const std::vector<Look> before = LookAt(copy, t);
        const long long written = DiskWrittenBytes(copy);
        ::sync();
        const auto a = Clock::now();
        resync();
        times.push_back(Seconds(a, Clock::now()));
        const long long wrote = written < 0 ? -1 : DiskWrittenBytes(copy) - written;
        const std::vector<Look> after = LookAt(copy, t);
        int replaced = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            replaced += before[i] == after[i] ? 0 : 1;
        }
        CheckSame(src, copy, t, {0, t.files - 1}, what);
        return std::make_pair(replaced, wrote);
    };
    Figures fig;
    int mostReplaced = 0;
    long long mostWritten = 0;
    for (int run = 0; run < runs; ++run) {
        auto oursRun = [&] {
            return one(
                ours, fig.ours,
                [] {
                    if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
                        Fail("re-sync, nothing changed");
                    }
                },
                "re-sync, nothing changed");
        };
        auto theirRun = [&] {
            return one(
                theirs, fig.peer, [&] { Run(rsync); }, "rsync -a --modify-window=1");
        };
        std::pair<int, long long> o, r;
        if (run % 2 == 0) {
            o = oursRun();
            r = theirRun();
        } else {
            r = theirRun();
            o = oursRun();
        }
        if (o.first > 0 || o.second >= limit) {
            held = false;
        }
        mostReplaced = std::max(mostReplaced, o.first);
        mostWritten = std::max(mostWritten, o.second);
        std::printf(
            "  run %d: re-sync %.3f s, %d replaced, %lld KiB written | rsync %.3f s, %d "
            "replaced, %lld KiB written\n",
            run + 1, fig.ours.back(), o.first, o.second / 1024, fig.peer.back(), r.first,
            r.second / 1024);
        std::fflush(stdout);
    }
    std::printf("medians of %d runs, median of the pair-by-pair ratios (bound: 0.50 x):\n", runs);
    fig.Print("re-sync, nothing changed", "rsync --mw=1", t.files);
    std::printf(
        "  most copies replaced by a re-sync: %d of %d; most written: %lld KiB (the "
        "tree's data: %lld KiB)\n",
        mostReplaced, t.files, mostWritten / 1024, t.files * t.size / 1024);
    std::fflush(stdout);
    RemoveTree(src);
    RemoveTree(ours);
    RemoveTree(theirs);
    return held;
}

double CpuSeconds() {
    struct rusage ru;
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The backup drive D: in `copyRoot`; a stick (removable) when it is on a disk of its own.
void SetDrives(const QString& root, const QString& copyRoot) {
    const int kind = root == copyRoot ? platform::DRIVE_FIXED : platform::DRIVE_REMOVABLE;
    platform::DriveMap::Set({{QChar('C'), platform::DRIVE_FIXED, root + "/c", {}},
                             {QChar('D'), kind, copyRoot + "/d", {}}});
    tb::FileOpFlags = platform::FOF_NOCONFIRMATION;
}

void MakeLayout(const std::string& root, const std::string& copyRoot, bool mustBeNew) {
    for (const std::string& sub :
         {root + "/c", root + "/c/Data", copyRoot + "/d", copyRoot + "/d/Backup",
          copyRoot + "/d/Backup/Data", copyRoot + "/t"}) {
        if (::mkdir(sub.c_str(), 0755) != 0 && mustBeNew) {
            Die(sub);
        }
    }
}

// One operation on the trees under `root` (the copy under `copyRoot`); the layout is the one
// Bench uses.
int RunOne(const QString& op, const QString& rootPath, const QString& copyPath, int files) {
    const std::string root = QFile::encodeName(rootPath).toStdString();
    const std::string copyRoot = QFile::encodeName(copyPath).toStdString();
    const Tree t{"one", files, 100, 1024};
    const std::string src = root + "/c/Data/Tree";
    const std::string ours = copyRoot + "/d/Backup/Data/Tree";
    SetDrives(rootPath, copyPath);
    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    if (op == "make") {
        ::mkdir(root.c_str(), 0755);
        ::mkdir(copyRoot.c_str(), 0755);
        MakeLayout(root, copyRoot, false);
        RemoveTree(src);
        MakeTree(src, t);
    } else if (op == "prep-first") {
        RemoveTree(ours);
        ResetSource(src);
    } else if (op == "first" || op == "sync") {
        if (OurBackup() != tb::FolderBackupOutcome::DoneCopyExists) {
            Fail(op.toStdString());
        }
    } else if (op == "change") {
        ChangeSome(src, t, 0);
    } else if (op == "change-copy") {
        ChangeSome(ours, t, 50);
    } else if (op == "restore") {
        if (OurRestore() != 0) {
            Fail("restore");
        }
    } else {
        std::fprintf(stderr, "unknown operation %s\n", qPrintable(op));
        return 2;
    }
    std::printf("%s: %.3f s wall, %.3f s CPU\n", qPrintable(op), Seconds(start, Clock::now()),
                CpuSeconds() - cpu);
    return 0;
}

const char kUsage[] =
    "usage: bench_folder_backup [--trees 10k,100k,300k,big,sparse,noop] [--runs R] [--dir "
    "HOSTDIR]\n"
    "                           [--copy-dir COPYDIR]\n"
    "         times each tree's first backup, re-syncs and restore against cp -a and rsync -a\n"
    "         (trees: 10k, 100k, 300k files of 1 KiB; big, 20 files of 100 MiB; all by default;\n"
    "         sparse, one 2 GiB file with 12 KiB of data, against cp -a and sync -f, on demand;\n"
    "         noop, re-syncs of 10,000 files with nothing changed against rsync -a\n"
    "         --modify-window=1, checked to replace no copy and write no file data, on demand;\n"
    "         R runs each, 5 by default; the trees in a temporary folder under HOSTDIR, the\n"
    "         backup drive and the peers' copies in one under COPYDIR, by default the same)\n"
    "       bench_folder_backup --op OP --root ROOT [--files N] [--copy-dir COPYDIR]\n"
    "         one operation alone on the trees under ROOT, the copy under COPYDIR (ROOT by\n"
    "         default; OP: make, prep-first, first, sync, change, change-copy, restore; N files\n"
    "         for make, 10000 by default)\n"
    "       bench_folder_backup --help\n";

int Usage(const char* fault, const QString& what) {
    std::fprintf(stderr, "bench_folder_backup: %s %s\n%s", fault, qPrintable(what), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList trees = {"10k", "100k", "300k", "big"};
    int runs = 5;
    QString dir;
    QString copyDir;
    QString op;
    QString opRoot;
    int opFiles = 10000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); i += 2) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool known = args[i] == "--trees" || args[i] == "--runs" || args[i] == "--dir" ||
                           args[i] == "--copy-dir" || args[i] == "--op" || args[i] == "--root" ||
                           args[i] == "--files";
        if (!known) {
            return Usage("unknown option", args[i]);
        }
        if (i + 1 == args.size()) {
            return Usage("no value after", args[i]);
        }
        if (args[i] == "--trees") {
            trees = args[i + 1].split(',');
            for (const QString& name : trees) {
                if (name != QLatin1String("sparse") && name != QLatin1String("noop") &&
                    std::none_of(std::begin(kTrees), std::end(kTrees),
                                 [&](const Tree& t) { return name == QLatin1String(t.name); })) {
                    return Usage("unknown tree", name);
                }
            }
        } else if (args[i] == "--runs") {
            runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == "--dir") {
            dir = args[i + 1];
        } else if (args[i] == "--copy-dir") {
            copyDir = args[i + 1];
        } else if (args[i] == "--op") {
            op = args[i + 1];
        } else if (args[i] == "--root") {
            opRoot = args[i + 1];
        } else {
            opFiles = std::max(1, args[i + 1].toInt());
        }
    }
    if (!op.isEmpty()) {
        if (opRoot.isEmpty()) {
            std::fprintf(stderr, "--op needs --root\n");
            return 2;
        }
        return RunOne(op, opRoot, copyDir.isEmpty() ? opRoot : copyDir, opFiles);
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + "/tb-bench-XXXXXX"
                                     : dir + "/tb-bench-XXXXXX");
    if (!temp.isValid()) {
        Die("temporary folder");
    }
    std::optional<QTemporaryDir> copyTemp;
    if (!copyDir.isEmpty()) {
        copyTemp.emplace(copyDir + "/tb-bench-XXXXXX");
        if (!copyTemp->isValid()) {
            Die("temporary folder under " + copyDir.toStdString());
        }
    }
    const QString copyPath = copyTemp ? copyTemp->path() : temp.path();
    const std::string root = QFile::encodeName(temp.path()).toStdString();
    const std::string copyRoot = QFile::encodeName(copyPath).toStdString();
    MakeLayout(root, copyRoot, true);
    SetDrives(temp.path(), copyPath);
    copyDisk = AskDisk(copyRoot + "/t");
    std::printf("%u cores; trees under %s, copies under %s; warm cache, a sync before every run\n",
                std::thread::hardware_concurrency(), root.c_str(), copyRoot.c_str());
    bool held = true;
    for (const QString& name : trees) {
        if (name == QLatin1String("sparse")) {
            BenchSparse(runs, root, copyRoot);
        }
        if (name == QLatin1String("noop") && !BenchNoop(runs, root, copyRoot)) {
            held = false;
        }
        for (const Tree& t : kTrees) {
            if (name == QLatin1String(t.name)) {
                Bench(t, runs, root, copyRoot);
            }
        }
    }
    // The walk's memory is bounded by the folders under way, not by the size of the tree.
    for (const Peaks& p : peaks) {
        if (p.tree != peaks.front().tree) {
            std::printf(
                "peak resident growth, %s against %s: first backup %+ld KiB, re-sync %+ld "
                "KiB\n",
                p.tree, peaks.front().tree, p.first - peaks.front().first,
                p.sync - peaks.front().sync);
        }
    }
    if (!held) {
        std::fprintf(stderr,
                     "WRONG RESULT: a re-sync with nothing changed replaced copies or "
                     "wrote file data\n");
        return 3;
    }
    return 0;
}
