// Times the attribute and extension tool's walk over a tree of many small files: setting and
// clearing read-only on every file and folder, and changing every extension there and back,
// against `chmod -R` doing the permission part on the same tree.
//
//   bench_modify_walk [--files N] [--folders M] [--runs R] [--dir HOSTDIR]
//   bench_modify_walk --help   prints the options and runs nothing

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "modifytool/Modification.h"
#include "platform/Drives.h"

namespace {

using Clock = std::chrono::steady_clock;

// Defaults give 100000 files in 1000 folders over 5 runs. An empty dir puts the tree under the
// system temporary path.
struct Options {
    int files = 100000;
    int folders = 1000;
    int runs = 5;
    QString dir;
};

// Takes the vector by value, so sorting leaves the caller's samples in run order. With an even
// count it averages the two middle values: {3,1,4,2} sorts to {1,2,3,4} and gives (2+3)/2 = 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Exits with 2, as bad options and a failed chmod do; 1 is kept for a walk that changed the wrong
// number of entries.
void Die(const char* what) {
    std::perror(what);
    std::exit(2);
}

// Files go to folders in turn, file f into folder f % folders. With 1000 folders, file 1234
// becomes /d0234/f001234.txt. The root must not exist yet, or mkdir fails and the run dies.
void MakeTree(const std::string& root, const Options& o) {
    if (::mkdir(root.c_str(), 0755) != 0) {
        Die(root.c_str());
    }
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
        // Files start writable (0644), so setting read-only has something to change on every file.
        const int fd = ::open((root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The || chain short-circuits: write runs only after a good open, and close only after a
        // one-byte write.
        if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) {
            Die(name);
        }
    }
}

// The argv strings stay alive until waitpid returns, since the caller's vector outlives the child.
// The const_cast only fits execvp's signature.
void Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        // If exec fails, _Exit ends the child without running the parent's exit handlers or
        // flushing its copied stdio buffers. The parent then sees 127 and stops.
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(2);
    }
}

double Timed(const std::function<void()>& f) {
    ::sync();
    const auto a = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Star prefixes turn ".*" into "*.*" and ".txt" into "*.txt". Folders are included only for the
// read-only operations. Setting gives AttrNew 1 and NewAttrSet 1; the other operations give 0 and
// -1.
tb::ModifyJob Job(int operation, const QString& from, const QString& to) {
    tb::ModifyJob job;
    job.Operation = operation;
    job.Path = QStringLiteral("C:\\Tree");
    job.PatternFm = QLatin1Char('*') + from;
    job.PatternTo = QLatin1Char('*') + to;
    job.DoFiles = true;
    job.DoFolders = operation != tb::OpChangeExtension;
    job.AttrNew = operation == tb::OpSetReadOnly ? 1 : 0;
    job.NewAttrSet = operation == tb::OpSetReadOnly ? 1 : -1;
    return job;
}

const char kUsage[] =
    "usage: bench_modify_walk [--files N] [--folders M] [--runs R] [--dir HOSTDIR]\n"
    "         times the attribute and extension tool's walk over N files in M folders\n"
    "         (100000 and 1000 by default) against chmod -R, R runs (5 by default), the tree\n"
    "         in a temporary folder under HOSTDIR\n"
    "       bench_modify_walk --help\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList a = app.arguments();
    // Steps by two because every option takes a value. A value that is not a number reads as 0
    // through toInt.
    for (qsizetype i = 1; i < a.size(); i += 2) {
        if (a[i] == "--help" || a[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a[i] != "--files" && a[i] != "--folders" && a[i] != "--runs" && a[i] != "--dir") {
            std::fprintf(stderr, "bench_modify_walk: unknown option %s\n%s", qPrintable(a[i]),
                         kUsage);
            return 2;
        }
        if (i + 1 == a.size()) {
            std::fprintf(stderr, "bench_modify_walk: no value after %s\n%s", qPrintable(a[i]),
                         kUsage);
            return 2;
        }
        if (a[i] == "--files") {
            o.files = a[i + 1].toInt();
        } else if (a[i] == "--folders") {
            o.folders = a[i + 1].toInt();
        } else if (a[i] == "--runs") {
            o.runs = a[i + 1].toInt();
        } else if (a[i] == "--dir") {
            o.dir = a[i + 1];
        }
    }
    // The XXXXXX is made unique, and the folder with the tree goes away when temp leaves scope at
    // a return.
    QTemporaryDir temp(o.dir.isEmpty() ? QDir::tempPath() + "/tb-bench-XXXXXX"
                                       : o.dir + "/tb-bench-XXXXXX");
    if (!temp.isValid()) {
        Die("temporary folder");
    }
    const std::string root = QFile::encodeName(temp.path()).toStdString();
    if (::mkdir((root + "/c").c_str(), 0755) != 0) {
        Die("c");
    }
    // Pairs drive C with the c folder, so the job's C:\Tree names the same folder as tree.
    platform::DriveMap::Set({{QChar('C'), platform::DRIVE_FIXED, temp.path() + "/c", {}}});
    const std::string tree = root + "/c/Tree";
    std::printf("tree: %d files in %d folders under %s\n", o.files, o.folders, root.c_str());
    MakeTree(tree, o);

    std::vector<double> setRo, clearRo, toDoc, toTxt, chmodSet, chmodClear;
    // Each run undoes its own changes, so every run starts from the tree as made. Files go 0644 to
    // 0444 and back to 0644, folders 0755 to 0555 and back to 0755, and .txt to .doc and back.
    for (int run = 0; run < o.runs; ++run) {
        tb::ModifyJob job = Job(tb::OpSetReadOnly, ".*", ".*");
        setRo.push_back(Timed([&] { tb::SearchFolder(job); }));
        // Expects every file and every folder plus Tree itself: 1000 folders must give 1001. A
        // fast walk that skips entries fails here.
        if (job.FilesChanged != o.files || job.FoldersChanged != o.folders + 1) {
            std::fprintf(stderr, "set read-only changed %d files, %d folders\n", job.FilesChanged,
                         job.FoldersChanged);
            return 1;
        }
        job = Job(tb::OpRemoveReadOnly, ".*", ".*");
        clearRo.push_back(Timed([&] { tb::SearchFolder(job); }));
        job = Job(tb::OpChangeExtension, ".txt", ".doc");
        toDoc.push_back(Timed([&] { tb::SearchFolder(job); }));
        if (job.FilesChanged != o.files) {
            std::fprintf(stderr, "renamed %d files\n", job.FilesChanged);
            return 1;
        }
        job = Job(tb::OpChangeExtension, ".doc", ".txt");
        toTxt.push_back(Timed([&] { tb::SearchFolder(job); }));
        chmodSet.push_back(Timed([&] { Run({"chmod", "-R", "a-w", tree}); }));
        // u+w must run last so the next run's set read-only again finds every file writable.
        chmodClear.push_back(Timed([&] { Run({"chmod", "-R", "u+w", tree}); }));
        std::printf(
            "run %d: set %.3f s, clear %.3f s, to .doc %.3f s, to .txt %.3f s, "
            "chmod -R a-w %.3f s, u+w %.3f s\n",
            run + 1, setRo.back(), clearRo.back(), toDoc.back(), toTxt.back(), chmodSet.back(),
            chmodClear.back());
        // Each run's line appears at once, even when stdout is a pipe or a later run exits.
        std::fflush(stdout);
    }
    std::printf(
        "medians: set read-only %.3f s, clear %.3f s, .txt to .doc %.3f s, back %.3f s; "
        "chmod -R a-w %.3f s, u+w %.3f s\n",
        Median(setRo), Median(clearRo), Median(toDoc), Median(toTxt), Median(chmodSet),
        Median(chmodClear));
    return 0;
}
