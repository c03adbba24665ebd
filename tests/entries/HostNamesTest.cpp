#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "core/Convert.h"
#include "entries/EntriesFixture.h"
#include "entries/InTheFolder.h"
#include "platform/Clock.h"
#include "platform/FolderTree.h"
#include "platform/Shell.h"
#include "support/LoopFs.h"
#include "support/ShellErrors.h"

// Inside a folder entry's tree, names are host names: whatever bytes the source's and the
// backup drive's file systems hold are backed up, re-synced and restored as those bytes; a name
// the backup drive refuses, changes or takes for another is a file that failed, told once.

namespace {

using Bytes = QByteArray;

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 20, 30));

void MakeFolders(const Bytes& host) {
    for (qsizetype cut = 1; cut <= host.size(); ++cut) {
        if (cut == host.size() || host.at(cut) == '/') {
            ::mkdir(host.left(cut).constData(), 0755);
        }
    }
}

void Put(const Bytes& host, const Bytes& content) {
    MakeFolders(host.left(host.lastIndexOf('/')));
    const int fd = ::open(host.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << host.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

std::optional<Bytes> Get(const Bytes& host) {
    const int fd = ::open(host.constData(), O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    Bytes out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, qsizetype(n));
    }
    ::close(fd);
    return out;
}

// The names in a host folder, as bytes, sorted.
std::vector<Bytes> NamesIn(const Bytes& host) {
    std::vector<Bytes> names;
    if (DIR* d = ::opendir(host.constData())) {
        while (dirent* e = ::readdir(d)) {
            const Bytes n(e->d_name);
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const Bytes& host) {
    struct stat st {};
    EXPECT_EQ(::lstat(host.constData(), &st), 0) << host.constData();
    return st;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    ::chmod(path, 0700);
    ::remove(path);
    return 0;
}
// Qt cannot remove names that are not UTF-8: the tests do it themselves.
void RemoveTree(const Bytes& host) {
    ::nftw(host.constData(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// The attribute bits of every file of a folder, by host name, as the walks read them.
std::map<Bytes, quint32> BitsIn(const QString& drivePath) {
    std::map<Bytes, quint32> bits;
    int err = 0;
    const platform::tree::FolderPtr f = platform::tree::Folder::Open(drivePath, &err);
    std::vector<platform::tree::Entry> entries;
    if (f && f->List(entries, true, &err)) {
        for (const auto& e : entries) {
            if (e.IsFile()) {
                bits[e.host] = e.attributes;
            }
        }
    }
    EXPECT_FALSE(bits.empty());
    return bits;
}

// A date written by this run: at the test clock's moment or a little after it.
bool DateFrom(const QString& date, const QDateTime& from) {
    QDateTime d;
    return tb::ParseDateTime(date, &d) && d >= from && d < from.addSecs(60);
}

}  // namespace

class HostNamesTest : public EntriesTest {
  protected:
    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetClockTo(kNow);
        shellErrors_.emplace();
    }
    void TearDown() override {
        if (form_) {
            form_->close();
            form_.reset();
        }
        RemoveTree(H("C:\\Tree"));
        RemoveTree(H("D:\\Backup\\Tree"));
        if (fat_.Mounted()) {
            RemoveTree(QFile::encodeName(fat_.MountPoint()) + "/Backup");
            fat_.Unmount();
        }
        shellErrors_.reset();
        EntriesTest::TearDown();
    }

    Bytes H(const QString& drivePath) const { return QFile::encodeName(Host(drivePath)); }

    // A FAT file system over a host folder: the kernel's where it has one, else exFAT, in the
    // kernel or in user space. False where none can be had; `why` then says why.
    bool MountFat(const QString& hostFolder, QString* why) {
        for (const LoopFs::Kind kind : {LoopFs::Vfat, LoopFs::ExfatKernel, LoopFs::ExfatFuse}) {
            if (fat_.Mount(kind, Root() + "/images", hostFolder, 32)) {
                return true;
            }
            *why += QString::fromUtf8(LoopFs::Name(kind)) + ": " + fat_.Why() + "; ";
        }
        return false;
    }

    std::optional<ShellErrors> shellErrors_;  // the shell's own error boxes, while a test runs
    LoopFs fat_;
};

// Names a drive path cannot hold, and folders named so with all they hold: the first backup
// copies them whole, the record gets its date, no box; a change is re-synced; a restore brings
// back every name as its bytes, with the content, time and bits of any other file.
TEST_F(HostNamesTest, EveryNameTheDisksHoldIsBackedUpReSyncedAndRestoredAsItsBytes) {
    const Bytes src = H("C:\\Tree");
    const Bytes copy = H("D:\\Backup\\Tree");
    const std::vector<Bytes> files = {
        "/10:30 meeting.txt", "/Really?.mp3", "/notes.",        "/trailing blank ",
        "/ctl\x01name",       "/back\\slash", "/all\"<>|*.txt",
        "/bad\xff\xfe.txt",  // not UTF-8
        "/a:b/in.txt",       // a folder whose name has a colon
        "/a:b/deep?/x.txt",
        "/\xe9t\xe9/f.txt",  // a folder whose name is not UTF-8
        "/plain.txt",
    };
    for (const Bytes& f : files) {
        Put(src + f, "one" + f);
    }
    // Read-only, with a last-write time of its own.
    ASSERT_EQ(::chmod((src + "/Really?.mp3").constData(), 0444), 0);
    const struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src + "/notes.").constData(), old, 0), 0);
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree")}));

    ClickBackup();
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].prompt.toStdString());
    EXPECT_EQ(shellErrors_->Texts(), QStringList{});
    EXPECT_TRUE(DateFrom(Date(), kNow)) << Date().toStdString();
    for (const Bytes& f : files) {
        EXPECT_EQ(Get(copy + f), "one" + f) << f.constData();
    }
    EXPECT_EQ(NamesIn(copy), NamesIn(src));
    EXPECT_EQ(StatOf(copy + "/notes.").st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(StatOf(copy + "/notes.").st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(StatOf(copy + "/Really?.mp3").st_mode & 0222, 0200u);  // the copy is writable
    for (const auto& [name, bits] : BitsIn("C:\\Tree")) {
        EXPECT_EQ(bits & platform::FILE_ATTRIBUTE_ARCHIVE, 0u) << name.constData();
        EXPECT_EQ(bits & platform::FILE_ATTRIBUTE_READONLY, 0u) << name.constData();
    }

    // A change, a new file in a folder named so, and nothing else copied.
    const ino_t untouched = StatOf(copy + "/back\\slash").st_ino;
    Put(src + "/10:30 meeting.txt", "two");
    Put(src + "/a:b/deep?/x.txt", "two");
    Put(src + "/\xe9t\xe9/new|.txt", "new");
    platform::SetClockTo(kNow.addSecs(60));  // the date moves on
    ClearBoxes();
    ClickBackup();
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].prompt.toStdString());
    EXPECT_TRUE(DateFrom(Date(), kNow.addSecs(60))) << Date().toStdString();
    EXPECT_EQ(Get(copy + "/10:30 meeting.txt"), "two");
    EXPECT_EQ(Get(copy + "/a:b/deep?/x.txt"), "two");
    EXPECT_EQ(Get(copy + "/\xe9t\xe9/new|.txt"), "new");
    EXPECT_EQ(StatOf(copy + "/back\\slash").st_ino, untouched);

    // The folder's properties count them all.
    tb::FolderJob count;
    count.Mode = tb::WalkCount;
    count.CurrentDir = QStringLiteral("C:\\Tree");
    tb::WalkFolderTree(count);
    EXPECT_EQ(count.FileCount, qint32(files.size()) + 1);
    EXPECT_EQ(count.FolderCount, 3);

    // Lost at the source: the restore brings every name back as its bytes.
    RemoveTree(src + "/a:b");
    Put(src + "/bad\xff\xfe.txt", "damaged");
    ASSERT_EQ(::unlink((src + "/ctl\x01name").constData()), 0);
    ClearBoxes();
    ClickRestore();
    ASSERT_EQ(Boxes().size(), 1u);  // the question alone
    for (const Bytes& f : files) {
        const Bytes want = f == "/10:30 meeting.txt" || f == "/a:b/deep?/x.txt" ? "two" : "one" + f;
        EXPECT_EQ(Get(src + f), want) << f.constData();
    }
    EXPECT_EQ(NamesIn(src + "/a:b"), (std::vector<Bytes>{"deep?", "in.txt"}));
    for (const auto& [name, bits] : BitsIn("C:\\Tree")) {
        EXPECT_EQ(bits & platform::FILE_ATTRIBUTE_ARCHIVE, 0u) << name.constData();
    }
}

// A FAT stick as the backup drive: it refuses ':' and '?', takes "case" for "Case" and
// may drop a trailing dot (the kernel's FAT does; exFAT in user space keeps it). Each such name
// counts as a file that failed, told once at the end; no copy ever holds another file's content, in
// the first copy or in a re-sync.
TEST_F(HostNamesTest, NamesAFatStickCannotHoldFailAloneAndNoFileOverwritesAnother) {
    const QString stick = Root() + "/stick";
    QString why;
    if (!MountFat(stick, &why)) {
        GTEST_SKIP() << "no FAT or exFAT file system can be mounted here: " << why.toStdString();
    }
    MapDrive('E', "removable", stick);
    const Bytes src = H("C:\\Tree");
    const Bytes copy = QFile::encodeName(stick) + "/Backup/Tree";
    const std::vector<Bytes> items = {"a:b",       "Case", "case", "dot.",
                                      "plain.txt", "Sub",  "sub",  "q?"};
    auto write = [&](const Bytes& round) {
        for (const Bytes& f :
             {Bytes("a:b"), Bytes("Case"), Bytes("case"), Bytes("dot."), Bytes("plain.txt")}) {
            Put(src + "/" + f, round + " " + f);
        }
        for (const Bytes& d : {Bytes("Sub"), Bytes("sub"), Bytes("q?")}) {
            Put(src + "/" + d + "/x.txt", round + " " + d);
        }
    };
    write("one");
    ASSERT_TRUE(
        LoadRecords({EntryRecord("Tree", "C:\\Tree", "E:\\Backup")}, Options{{"E:\\Backup"}}));

    // Every name in the copy holds its own source's content, and every other one failed.
    auto check = [&](const Bytes& round, const QString& dateBefore) {
        const std::vector<Bytes> held = NamesIn(copy);
        int missing = 0;
        for (const Bytes& i : items) {
            if (std::find(held.begin(), held.end(), i) == held.end()) {
                ++missing;
                continue;
            }
            const bool folder = i == "Sub" || i == "sub" || i == "q?";
            EXPECT_EQ(Get(copy + "/" + i + (folder ? "/x.txt" : "")), round + " " + i)
                << i.constData();
        }
        for (const Bytes& h : held) {
            EXPECT_NE(std::find(items.begin(), items.end(), h), items.end())
                << "a name the source does not have: " << h.constData();
        }
        EXPECT_EQ(held.size() + size_t(missing), items.size());
        // Refused outright, and one of each pair that FAT takes for the same name.
        EXPECT_GE(missing, 4);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_TRUE(Boxes()[0].prompt.contains(
            QStringLiteral("共有 %1 個檔案未能完成，第一個是：").arg(missing)))
            << Boxes()[0].prompt.toStdString();
        EXPECT_TRUE(Boxes()[0].prompt.contains(QStringLiteral("C:\\Tree\\")));
        EXPECT_EQ(Date(), dateBefore);
        EXPECT_EQ(Get(copy + "/plain.txt"), round + " plain.txt");
    };

    ClickBackup();
    EXPECT_EQ(shellErrors_->Texts(), QStringList{});
    ASSERT_TRUE(QFile::exists(stick + "/Backup/Tree/plain.txt"));
    check("one", QString());
    ASSERT_TRUE(NamesIn(QFile::encodeName(stick) + "/Backup").size() == 1u);  // no staging left

    write("two");
    ClearBoxes();
    ClickBackup();
    check("two", QString());
}
