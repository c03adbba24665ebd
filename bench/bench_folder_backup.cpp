// Times the backup of one folder entry of many small files, first time and when nothing
// changed, against `cp -a` and `rsync -a` doing the same on the same tree.
//
//   bench_folder_backup [--files N] [--folders M] [--runs R] [--size BYTES] [--dir HOSTDIR]
//                       [--ours-only 1]

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/PublicUse.h"
#include "entries/FolderBackup.h"
#include "platform/Drives.h"
#include "platform/Shell.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int files = 100000;
    int folders = 1000;
    int runs = 5;
    int size = 200;
    QString dir;
    bool oursOnly = false;  // for profiling: leave cp and rsync out
};

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Die(const char* what) {
    std::perror(what);
    std::exit(2);
}

void WriteSmallFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != ssize_t(content.size()) ||
        ::close(fd) != 0) {
        Die(path.c_str());
    }
}

// The tree: <root>/dNNNN/fNNNNNN.txt, the files spread evenly over the folders.
void MakeTree(const std::string& root, const Options& o) {
    if (::mkdir(root.c_str(), 0755) != 0) {
        Die(root.c_str());
    }
    std::string content(size_t(o.size), 'x');
    for (int d = 0; d < o.folders; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%04d", d);
        if (::mkdir((root + name).c_str(), 0755) != 0) {
            Die(name);
        }
    }
    for (int f = 0; f < o.files; ++f) {
        char name[48];
        std::snprintf(name, sizeof name, "/d%04d/f%06d.txt", f % o.folders, f);
        std::snprintf(content.data(), content.size(), "%d", f);
        WriteSmallFile(root + name, content);
    }
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}
void RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 &&
        ::nftw(path.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS) != 0) {
        Die(path.c_str());
    }
}

// Puts the source back as it was before any backup: no attribute records, so every file reads
// as carrying the archive bit.
int DropRecord(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F) {
        ::lremovexattr(path, "user.DOSATTRIB");
    }
    return 0;
}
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
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(2);
    }
    return Seconds(start, end);
}

// A line of /proc/self/status in KiB: "VmHWM:" the peak resident size since the last reset,
// "VmRSS:" the resident size now.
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

Options Parse(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--files") {
            o.files = v.toInt();
        } else if (k == "--folders") {
            o.folders = v.toInt();
        } else if (k == "--runs") {
            o.runs = v.toInt();
        } else if (k == "--size") {
            o.size = v.toInt();
        } else if (k == "--dir") {
            o.dir = v;
        } else if (k == "--ours-only") {
            o.oursOnly = v == "1";
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(k));
            std::exit(2);
        }
    }
    o.files = std::max(o.files, 1);
    o.folders = std::clamp(o.folders, 1, o.files);
    o.runs = std::max(o.runs, 1);
    o.size = std::max(o.size, 8);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options o = Parse(app.arguments());
    QTemporaryDir temp(o.dir.isEmpty() ? QDir::tempPath() + "/tb-bench-XXXXXX"
                                       : o.dir + "/tb-bench-XXXXXX");
    if (!temp.isValid()) {
        Die("temporary folder");
    }
    const std::string root = QFile::encodeName(temp.path()).toStdString();
    for (const char* sub : {"/c", "/c/Data", "/d", "/d/Backup", "/d/Backup/Data", "/t"}) {
        if (::mkdir((root + sub).c_str(), 0755) != 0) {
            Die(sub);
        }
    }
    platform::DriveMap::Set({{QChar('C'), platform::DRIVE_FIXED, temp.path() + "/c", {}},
                             {QChar('D'), platform::DRIVE_FIXED, temp.path() + "/d", {}}});
    tb::FileOpFlags = platform::FOF_NOCONFIRMATION;  // partial copies deleted for good

    const std::string src = root + "/c/Data/Tree";
    const std::string ours = root + "/d/Backup/Data/Tree";
    const std::string theirs = root + "/t/Tree";
    std::printf("tree: %d files of %d bytes in %d folders under %s\n", o.files, o.size, o.folders,
                root.c_str());
    std::fflush(stdout);
    MakeTree(src, o);
    ::sync();

    const QString source = "C:\\Data\\Tree";
    const QString backupDir = "D:\\Backup";
    const QString mirror = "D:\\Backup\\Data";
    const QString copy = "D:\\Backup\\Data\\Tree";

    std::vector<double> firstOurs, syncOurs, firstCp, againCp, firstRsync, againRsync;
    long firstPeak = 0, syncPeak = 0;
    auto timed = [](const std::function<void()>& f) {
        ::sync();
        const auto a = Clock::now();
        f();
        return Seconds(a, Clock::now());
    };
    for (int run = 0; run < o.runs; ++run) {
        RemoveTree(ours);
        ResetSource(src);
        tb::FolderJob job;
        tb::FolderBackupOutcome outcome{};
        ResetPeakRss();
        long before = StatusKb("VmRSS:");
        firstOurs.push_back(
            timed([&] { outcome = tb::BackupFolderFiles(source, backupDir, mirror, copy, &job); }));
        firstPeak = std::max(firstPeak, StatusKb("VmHWM:") - before);
        if (outcome != tb::FolderBackupOutcome::DoneCopyExists) {
            std::fprintf(stderr, "first backup failed (%d)\n", int(outcome));
            return 1;
        }
        ResetPeakRss();
        before = StatusKb("VmRSS:");
        syncOurs.push_back(
            timed([&] { outcome = tb::BackupFolderFiles(source, backupDir, mirror, copy, &job); }));
        syncPeak = std::max(syncPeak, StatusKb("VmHWM:") - before);
        if (outcome != tb::FolderBackupOutcome::DoneCopyExists || job.FailedCount != 0) {
            std::fprintf(stderr, "no-change backup failed (%d)\n", int(outcome));
            return 1;
        }

        if (o.oursOnly) {
            std::printf("run %d: first %.3f s, no change %.3f s\n", run + 1, firstOurs.back(),
                        syncOurs.back());
            continue;
        }
        RemoveTree(theirs);
        firstCp.push_back(timed([&] { Run({"cp", "-a", src, theirs}); }));
        againCp.push_back(timed([&] { Run({"cp", "-a", src + "/.", theirs}); }));
        RemoveTree(theirs);
        firstRsync.push_back(timed([&] { Run({"rsync", "-a", src + "/", theirs + "/"}); }));
        againRsync.push_back(timed([&] { Run({"rsync", "-a", src + "/", theirs + "/"}); }));
        std::printf(
            "run %d: first %.3f s, no change %.3f s | cp -a %.3f / %.3f s | "
            "rsync -a %.3f / %.3f s\n",
            run + 1, firstOurs.back(), syncOurs.back(), firstCp.back(), againCp.back(),
            firstRsync.back(), againRsync.back());
        std::fflush(stdout);
    }

    std::printf("\n");
    std::printf(
        "growth of the resident size during our first backup %ld KiB, during the no-change "
        "backup %ld KiB\n",
        firstPeak, syncPeak);
    if (o.oursOnly) {
        return 0;
    }
    const double f = Median(firstOurs), s = Median(syncOurs);
    const double fc = Median(firstCp), sc = Median(againCp);
    const double fr = Median(firstRsync), sr = Median(againRsync);
    std::printf("\nmedians of %d runs (seconds)       first    no change\n", o.runs);
    std::printf("  ours (shell copy + walker)      %7.3f  %7.3f\n", f, s);
    std::printf("  cp -a                           %7.3f  %7.3f\n", fc, sc);
    std::printf("  rsync -a                        %7.3f  %7.3f\n", fr, sr);
    std::printf("ratio ours/cp -a                  %7.3f  %7.3f\n", f / fc, s / sc);
    std::printf("ratio ours/rsync -a               %7.3f  %7.3f\n", f / fr, s / sr);
    std::fflush(stdout);  // removing the temporary tree takes a while
    return 0;
}
