/*
 * Tests the platform layer that presents host folders under drive-letter paths. It covers listings
 * through FindHandle, attribute bits kept in the mode and in a user extended attribute, times and
 * sizes, copies including sparse and interrupted ones, folder, delete and rename calls, and the
 * errno-to-number table. Each test builds files under drive paths and checks the results both
 * through the platform calls and through POSIX calls on the host path that Host returns. Fault
 * injection makes one named call fail with a chosen errno. Some tests mount a ramfs or tmpfs over
 * a drive's folder and skip when the mount is refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "platform/RuntimeError.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

// POSIX calls take bytes, so every host path is passed through UTF-8 here. The temporary
// QByteArray lives to the end of the full expression, which covers each constData() use below.
QByteArray Bytes(const QString& s) {
    return s.toUtf8();
}

// lstat reports the link itself rather than its target, and the mask keeps only the permission and
// special bits. A failed lstat returns 0, so a missing file reads the same as one with no bits
// set.
mode_t ModeOf(const QString& host) {
    struct stat st;
    return ::lstat(Bytes(host).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// st is zero-initialised and lstat's result is ignored, so a missing file gives a zero time
// instead of garbage.
struct timespec MtimeOf(const QString& host) {
    struct stat st {};
    ::lstat(Bytes(host).constData(), &st);
    return st.st_mtim;
}

// Access and modification times are both set, and AT_SYMLINK_NOFOLLOW touches a link itself. A
// failing ASSERT here returns only from this helper, not from the calling test.
void SetMtime(const QString& host, time_t sec, long nsec) {
    const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Bytes(host).constData(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// The names of a listing in its order.
std::vector<QString> Names(const QString& pattern, std::vector<FindData>* all = nullptr) {
    // First fills d with the first match and Next with each one after it. The loop stops at the
    // first false, so a pattern that matches nothing gives an empty vector. When all is given, it
    // receives each FindData in the same order, so its indices line up with the names returned.
    std::vector<QString> names;
    FindHandle h;
    FindData d;
    for (bool ok = h.First(pattern, d); ok; ok = h.Next(d)) {
        names.push_back(d.name);
        if (all != nullptr) {
            all->push_back(d);
        }
    }
    return names;
}

// Names of the temporary files a copy may have left in a host folder.
QStringList Leftovers(const QString& hostFolder) {
    // The names start with a dot, which Qt on Unix treats as hidden, so QDir::Hidden is needed for
    // them to be listed at all.
    return QDir(hostFolder).entryList({".tb-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Adds nothing of its own; every test starts from whatever TbTest sets up.
class FilesTest : public TbTest {};

// ---- listings -------------------------------------------------------------------------------

TEST_F(FilesTest, ListingGivesDotsFirstThenNamesWithoutRegardToCase) {
    // The names differ only in case or in punctuation so the sort order can be checked. In the
    // expected listing "_x" comes after "zlink", which fits comparing upper-cased characters,
    // where '_' sorts after 'Z'. "AB" before "ab" shows that equal names are then ordered by their
    // raw characters.
    for (const char* f : {"b.txt", "A.txt", "a2", "C", "_x", "ab", "AB"}) {
        WriteFile(QString("C:\\L\\") + f);
    }
    MakeDirs("C:\\L\\Sub");
    const QString l = Host("C:\\L");
    // zlink points at the folder Sub but must still list as a link and not as a folder.
    ASSERT_EQ(::symlink("Sub", Bytes(l + "/zlink").constData()), 0);
    ASSERT_EQ(::mkfifo(Bytes(l + "/fifo").constData(), 0600), 0);
    // None of these names, nor the fifo, may appear in the listing: special files and names that
    // cannot be carried are left out.
    for (const char* bad : {"bad:name", "trail.", "trail ", "ctl\x01x", "q?", "\xff\xfe"}) {
        QFile f(l + "/" + QString::fromUtf8(bad));
        // A QString cannot hold this name, so it is created through the byte path with open
        // instead of QFile.
        if (QByteArray(bad).startsWith('\xff')) {
            const QByteArray raw = Bytes(l) + "/" + bad;
            ::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600));  // not UTF-8
        } else {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << bad;
        }
    }

    std::vector<FindData> all;
    // There are eleven entries: the two dot entries first, then the nine plain names in
    // case-folded order.
    EXPECT_EQ(Names("C:\\L\\*", &all), (std::vector<QString>{".", "..", "A.txt", "a2", "AB", "ab",
                                                             "b.txt", "C", "Sub", "zlink", "_x"}));
    EXPECT_EQ(all[0].attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(all[1].attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // Index 8 is Sub, a folder with exactly the directory bit and no archive bit. Index 9 is
    // zlink, which carries only the link bit.
    EXPECT_EQ(all[8].attributes, quint32(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(all[9].attributes, quint32(FILE_ATTRIBUTE_REPARSE_POINT));  // never a folder
    EXPECT_EQ(all[2].size, 1);
    // The time is host seconds times 10^9 plus nanoseconds; for example 1500000000 s and 987654321
    // ns give 1500000000987654321.
    EXPECT_EQ(all[2].lastWriteNs,
              qint64(MtimeOf(l + "/A.txt").tv_sec) * 1000000000 + MtimeOf(l + "/A.txt").tv_nsec);

    // "*.*" also matches names without a dot, so it returns the same 11 entries as "*".
    EXPECT_EQ(Names("C:\\L\\*.*").size(), 11u);
    // Folder names in the path are matched with their case, even though names in the pattern are
    // not.
    EXPECT_EQ(Names("c:\\l\\*"), std::vector<QString>{});  // host names keep their case
    EXPECT_EQ(Names("C:\\L\\*.TXT"), (std::vector<QString>{"A.txt", "b.txt"}));
    // "?" stands for exactly one character, so "A.txt" and "a" are out and the three two-character
    // names starting with a or A are in.
    EXPECT_EQ(Names("C:\\L\\a?"), (std::vector<QString>{"a2", "AB", "ab"}));
    EXPECT_EQ(Names("C:\\L\\*b*"), (std::vector<QString>{"AB", "ab", "b.txt", "Sub"}));
    EXPECT_EQ(Names("C:\\L\\x*"), std::vector<QString>{});
    // An empty folder still answers with its two dot entries.
    EXPECT_EQ(Names("C:\\L\\Sub\\*"), (std::vector<QString>{".", ".."}));
    ::unlink((Bytes(l) + "/\xff\xfe").constData());  // Qt could not remove it
}

// A pattern without wildcards looks up that one item. It gives at most one result, and Next never
// adds another.
TEST_F(FilesTest, PathWithoutWildcardsAnswersTheItemItself) {
    WriteFile("C:\\Data\\a.txt", "hello");
    const QString data = Host("C:\\Data");
    ASSERT_EQ(::mkfifo(Bytes(data + "/fifo").constData(), 0600), 0);
    struct Case {
        const char* pattern;
        const char* name;  // nullptr: nothing
        quint32 attributes;
    };
    // The "." component is resolved before lookup. A folder answers with only the directory bit,
    // and a file with no record answers archive. A fifo, a name that cannot be carried and an
    // unmapped drive give nothing, as a missing item does.
    const Case cases[] = {
        {"C:\\Data", "Data", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\Data\\a.txt", "a.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\Data\\.\\a.txt", "a.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\Data\\", nullptr, 0},  // a trailing backslash answers nothing
        {"C:\\", nullptr, 0},        // nor does a drive root
        {"C:", nullptr, 0},
        {"", nullptr, 0},
        {"C:\\Data\\missing", nullptr, 0},
        {"C:\\Missing\\a.txt", nullptr, 0},
        {"C:\\Data\\fifo", nullptr, 0},
        {"C:\\Data\\bad:name", nullptr, 0},
        {"Q:\\Data", nullptr, 0},
    };
    // Each case gets a fresh handle, and SCOPED_TRACE puts the pattern into any failure message.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        FindHandle h;
        FindData d;
        const bool found = h.First(QString::fromUtf8(k.pattern), d);
        EXPECT_EQ(found, k.name != nullptr);
        if (found) {
            EXPECT_EQ(d.name, k.name);
            EXPECT_EQ(d.attributes, k.attributes);
            EXPECT_FALSE(h.Next(d));
        }
    }
    FindData d;
    FindHandle h;
    ASSERT_TRUE(h.First("C:\\Data\\a.txt", d));
    // "hello" is five bytes, so the size comes from the file's data.
    EXPECT_EQ(d.size, 5);
}

// A drive root lists without dot entries. A host folder that is mapped as the root of another
// drive is hidden from the drive that contains it.
TEST_F(FilesTest, DriveRootListsWithoutDotsAndLeavesOutOtherLettersRoots) {
    WriteFile("C:\\b.txt");
    MakeDirs("C:\\Inner\\deep");
    WriteFile("C:\\Inner\\in.txt");
    MapDrive('D', "fixed", Host("C:\\Inner"));
    // Inner is missing here because it is D's root. Every path through C:\Inner below fails as
    // path-not-found, even MakeDirectory on Inner itself.
    EXPECT_EQ(Names("C:\\*"), (std::vector<QString>{"b.txt", "Program"}));
    EXPECT_EQ(Names("D:\\*"), (std::vector<QString>{"deep", "in.txt"}));
    EXPECT_EQ(Names("D:\\deep\\*"), (std::vector<QString>{".", ".."}));
    EXPECT_EQ(Names("C:\\Inner"), std::vector<QString>{});
    EXPECT_EQ(Names("C:\\Inner\\*"), std::vector<QString>{});
    EXPECT_EQ(ErrorOf([] { GetAttributes("C:\\Inner\\in.txt"); }), errPathNotFound);
    EXPECT_EQ(ErrorOf([] { MakeDirectory("C:\\Inner"); }), errPathNotFound);
}

TEST_F(FilesTest, LinksAreReportedAndNeverFollowed) {
    MakeDirs("C:\\Loop\\real");
    WriteFile("C:\\Loop\\real\\f.txt", "keep");
    const QString loop = Host("C:\\Loop");
    // self, a and b form loops, flink points at a file and dlink at a folder. A walk that followed
    // any of them would either never end or count real twice.
    ASSERT_EQ(::symlink(".", Bytes(loop + "/self").constData()), 0);
    ASSERT_EQ(::symlink("b", Bytes(loop + "/a").constData()), 0);
    ASSERT_EQ(::symlink("a", Bytes(loop + "/b").constData()), 0);
    ASSERT_EQ(::symlink("real/f.txt", Bytes(loop + "/flink").constData()), 0);
    ASSERT_EQ(::symlink("real", Bytes(loop + "/dlink").constData()), 0);

    // A walk that enters every folder (bit 16) ends, and sees every link once.
    int folders = 0;
    int links = 0;
    // std::function lets the lambda call itself. The depth bound stops runaway recursion; its
    // ASSERT returns only from the current call.
    std::function<void(const QString&, int)> walk = [&](const QString& dir, int depth) {
        ASSERT_LT(depth, 10);
        FindHandle h;
        FindData d;
        for (bool ok = h.First(dir + "\\*", d); ok; ok = h.Next(d)) {
            if (d.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ++links;
            } else if ((d.attributes & FILE_ATTRIBUTE_DIRECTORY) && d.name != "." &&
                       d.name != "..") {
                ++folders;
                walk(dir + "\\" + d.name, depth + 1);
            }
        }
    };
    walk("C:\\Loop", 0);
    // The only folder entered is real. Five links are seen, self, a, b, flink and dlink, each
    // once, because entries with the link bit are counted and never entered.
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(links, 5);

    // Listing through a link gives nothing, whether the link points at its own folder or at a real
    // one.
    EXPECT_EQ(Names("C:\\Loop\\self\\*"), std::vector<QString>{});
    EXPECT_EQ(Names("C:\\Loop\\dlink\\*"), std::vector<QString>{});
    EXPECT_EQ(GetAttributes("C:\\Loop\\a"), quint32(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(GetAttributes("C:\\Loop\\dlink"), quint32(FILE_ATTRIBUTE_REPARSE_POINT));
    // The size is the link's own size, 0, not the 4 bytes of f.txt.
    EXPECT_EQ(GetFileSize("C:\\Loop\\flink"), 0);

    int err = 0;
    // A link as a copy source is refused, whether it points at a file or at a loop. In both cases
    // no copy.txt is made.
    EXPECT_FALSE(CopyFileA("C:\\Loop\\flink", "C:\\copy.txt", false, &err));
    EXPECT_EQ(err, errPermissionDenied);
    EXPECT_FALSE(CopyFileA("C:\\Loop\\a", "C:\\copy.txt", false, &err));
    EXPECT_FALSE(Exists("C:\\copy.txt"));
    EXPECT_EQ(ErrorOf([] { SetAttributes("C:\\Loop\\flink", FILE_ATTRIBUTE_HIDDEN); }),
              errPermissionDenied);
    // A link to a folder is no folder to RemoveDirectory, and the folder it points at survives.
    EXPECT_EQ(ErrorOf([] { RemoveDirectory("C:\\Loop\\dlink"); }), errPathNotFound);
    EXPECT_TRUE(QFileInfo(Host("C:\\Loop\\real")).isDir());

    // Copying over a link replaces the link, not what it points at.
    WriteFile("C:\\new.txt", "new");
    // The link is replaced by a regular file holding "new", while f.txt keeps "keep".
    EXPECT_TRUE(CopyFileA("C:\\new.txt", "C:\\Loop\\flink", false, &err)) << err;
    EXPECT_EQ(ReadFile("C:\\Loop\\real\\f.txt"), "keep");
    EXPECT_EQ(ReadFile("C:\\Loop\\flink"), "new");

    // Deleting a link removes the link alone.
    ASSERT_EQ(::symlink("real/f.txt", Bytes(loop + "/flink2").constData()), 0);
    DeleteFile("C:\\Loop\\flink2");
    EXPECT_FALSE(Exists("C:\\Loop\\flink2"));
    EXPECT_EQ(ReadFile("C:\\Loop\\real\\f.txt"), "keep");
}

// Where a link of a folder leads, every link on the way followed: a file inside the folder being
// copied or elsewhere on a drive, a folder, nothing, a file under no drive or of the kernel's, a
// device. A content copy through a link reads only the file its resolution found.
TEST_F(FilesTest, LinksResolveToWhereTheyLeadAndAreReadOnlyAsFound) {
    WriteFile("C:\\Tree\\real.txt", "real");
    WriteFile("C:\\Tree\\Sub\\deep.txt", "deep");
    WriteFile("C:\\Elsewhere\\other.txt", "other");
    WriteFile("C:\\Elsewhere\\second.txt", "second");
    // outside sits under the test root but under no drive, so it can show what an Outside
    // resolution means.
    const QString outside = Root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile(outside + "/secret.txt").open(QIODevice::WriteOnly));
    const QString tree = Host("C:\\Tree");
    // The folder copied is reached through a link of its own: inside is where it really is.
    ASSERT_EQ(::symlink(Bytes(tree).constData(), Bytes(Host("C:\\Via")).constData()), 0);
    using K = tree::LinkTarget;
    // through follows rel and then real.txt. roundabout passes through the Via link and still
    // lands inside. up leaves the tree but stays on a drive, so it is File. A self-loop resolves
    // as Missing, the same as a dangling link.
    const struct {
        const char* name;
        QByteArray text;
        K kind;
    } cases[] = {
        {"rel", "real.txt", K::Inside},
        {"abs", Bytes(tree + "/Sub/deep.txt"), K::Inside},
        {"through", "rel", K::Inside},
        {"roundabout", Bytes(Host("C:\\Via\\real.txt")), K::Inside},
        {"far", Bytes(Host("C:\\Elsewhere\\other.txt")), K::File},
        {"up", "../Elsewhere/other.txt", K::File},
        {"folder", "Sub", K::Folder},
        {"dangling", "nowhere", K::Missing},
        {"loop", "loop", K::Missing},
        {"outside", Bytes(outside + "/secret.txt"), K::Outside},
        {"null", "/dev/null", K::Special},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::symlink(c.text.constData(), Bytes(tree + "/" + c.name).constData()), 0);
    }
    int err = 0;
    // Open returns an empty pointer and sets err when it fails; the streamed err shows the reason.
    const tree::FolderPtr dir = tree::Folder::Open("C:\\Via", &err, "C:\\Via");
    ASSERT_TRUE(dir) << err;
    const QByteArray inside = tree::RealPathOf(*dir);
    EXPECT_EQ(inside, Bytes(QFileInfo(tree).canonicalFilePath()));
    for (const auto& c : cases) {
        EXPECT_EQ(int(tree::ResolveLink(*dir, c.name, inside).kind), int(c.kind)) << c.name;
    }
    // The resolution carries the identity and size of the file it found: device and inode from
    // stat, and 5 bytes for "other".
    const tree::LinkedFile far = tree::ResolveLink(*dir, "far", inside);
    struct stat st {};
    ASSERT_EQ(::stat(Bytes(Host("C:\\Elsewhere\\other.txt")).constData(), &st), 0);
    EXPECT_EQ(far.device, quint64(st.st_dev));
    EXPECT_EQ(far.inode, quint64(st.st_ino));
    EXPECT_EQ(far.size, 5);

    // The file read is the one found: a link retargeted since is read not at all.
    const tree::FolderPtr to = tree::Folder::Open("D:\\", &err);
    ASSERT_TRUE(to) << err;
    // With throughLink set, CopyFile follows the link only to the file whose device and inode
    // match the resolution passed in.
    tree::CopyOptions options;
    options.throughLink = true;
    options.linkedDevice = far.device;
    options.linkedInode = far.inode;
    EXPECT_EQ(tree::CopyFile(*dir, "far", *to, "far", options), 0);
    EXPECT_EQ(ReadFile("D:\\far"), "other");
    // Pointing far at second.txt gives it a different inode, so the copy is refused with
    // errPathFileAccess. D:\far keeps "other" from the first copy.
    ASSERT_EQ(::unlink(Bytes(tree + "/far").constData()), 0);
    ASSERT_EQ(::symlink(Bytes(Host("C:\\Elsewhere\\second.txt")).constData(),
                        Bytes(tree + "/far").constData()),
              0);
    EXPECT_EQ(tree::CopyFile(*dir, "far", *to, "far", options), errPathFileAccess);
    EXPECT_EQ(ReadFile("D:\\far"), "other");
    // A device is never opened, whatever it is taken for.
    options.linkedInode = 0;
    EXPECT_EQ(tree::CopyFile(*dir, "null", *to, "null", options), errPathFileAccess);
    // Without the link's resolution no link is followed.
    EXPECT_EQ(tree::CopyFile(*dir, "rel", *to, "rel", tree::CopyOptions{}), errPermissionDenied);
    EXPECT_FALSE(Exists("D:\\null") || Exists("D:\\rel"));

    // Files of the kernel's are no data of the user's, even on a drive.
    MapDrive('H', "fixed", "/");
    const tree::FolderPtr again = tree::Folder::Open("C:\\Via", &err, "C:\\Via");
    ASSERT_TRUE(again) << err;
    ASSERT_EQ(::symlink("/proc/self/status", Bytes(tree + "/proc").constData()), 0);
    EXPECT_EQ(int(tree::ResolveLink(*again, "proc", inside).kind), int(K::Outside));
    EXPECT_EQ(int(tree::ResolveLink(*again, "outside", inside).kind), int(K::File));
}

// ---- attributes -----------------------------------------------------------------------------

TEST_F(FilesTest, AttributesRoundTripAndArchiveFollowsWrites) {
    WriteFile("C:\\A\\f.txt", "1234");
    WriteFile("C:\\A\\.dot", "x");
    const QString f = Host("C:\\A\\f.txt");
    // These are short names for the four stored bits used below.
    const quint32 A = FILE_ATTRIBUTE_ARCHIVE, R = FILE_ATTRIBUTE_READONLY,
                  H = FILE_ATTRIBUTE_HIDDEN, S = FILE_ATTRIBUTE_SYSTEM;

    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), A);  // a new file has no record: archive
    EXPECT_EQ(GetAttributes("C:\\A\\.dot"), A);   // a leading dot does not hide
    // Each set is read back unchanged. The read-only bit mirrors the owner write bit: set R and
    // 0200 clears, clear R and 0200 returns. The list ends with 0, so the file is writable again
    // afterwards.
    for (quint32 bits : {0u, H, S | A, R, R | H | S, H | A, 0u}) {
        SCOPED_TRACE(bits);
        SetAttributes("C:\\A\\f.txt", bits);
        EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), bits);
        EXPECT_EQ((ModeOf(f) & 0200) == 0, (bits & R) != 0);
    }
    EXPECT_EQ(ModeOf(f) & 0222, 0200u);  // clearing read-only gives the owner write back

    // The buffer is zero-filled, so startsWith sees a terminated prefix. A positive n shows that
    // SetAttributes wrote the record even though the bits were 0.
    QByteArray stored(64, '\0');
    const ssize_t n = ::getxattr(Bytes(f).constData(), "user.DOSATTRIB", stored.data(), 64);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(stored.startsWith("0x0")) << stored.constData();

    // A write of the same size: only the last-write time tells.
    QThread::msleep(20);  // coarse file-system clocks
    {
        QFile w(f);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write("5678");
    }
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), A);
    SetAttributes("C:\\A\\f.txt", 0);
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), 0u);
    // The record made by SetAttributes(0) holds the old time. Moving only the time, to a new
    // second and nanosecond, is enough to set archive again.
    SetMtime(f, 1000000000, 5);  // the time alone, to the nanosecond
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), A);
    SetAttributes("C:\\A\\f.txt", H);
    // SetAttributes(H) records size 4 and time 1000000000 s 5 ns. The truncate to 2 bytes also
    // moves the time, which is then put back to that same value, so only the size differs and
    // archive is set.
    ASSERT_EQ(::truncate(Bytes(f).constData(), 2), 0);
    SetMtime(f, 1000000000, 5);  // the size alone
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), H | A);

    // A record of a form we do not know counts as none.
    ASSERT_EQ(::setxattr(Bytes(f).constData(), "user.DOSATTRIB", "junk", 4, 0), 0);
    // An unreadable record is ignored: hidden is gone, and with nothing to compare archive reads
    // as set.
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), A);
    ASSERT_EQ(::setxattr(Bytes(f).constData(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    EXPECT_EQ(GetAttributes("C:\\A\\f.txt"), H | A);  // bits without size and time
}

// For a folder, read-only and hidden live in the record only. The mode is untouched, the folder
// never gains archive, and a new file inside it changes nothing.
TEST_F(FilesTest, FolderAttributesAreStoredBitsOnly) {
    MakeDirs("C:\\Dir");
    const quint32 D = FILE_ATTRIBUTE_DIRECTORY;
    EXPECT_EQ(GetAttributes("C:\\Dir"), D);
    SetAttributes("C:\\Dir", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | D);
    EXPECT_EQ(GetAttributes("C:\\Dir"), D | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(ModeOf(Host("C:\\Dir")) & 0200, 0200u);  // still takes new files
    WriteFile("C:\\Dir\\new.txt");
    EXPECT_EQ(GetAttributes("C:\\Dir"), D | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // A trailing backslash names the folder for both set and get, and the drive root reads as a
    // plain folder.
    SetAttributes("C:\\Dir\\", 0);
    EXPECT_EQ(GetAttributes("C:\\Dir\\"), D);
    EXPECT_EQ(GetAttributes("C:\\"), D);
}

TEST_F(FilesTest, AttributesOnAFileSystemWithoutUserAttributes) {
    const QString folder = QDir::cleanPath(Host("H:\\"));
    // Mounting needs privilege, so a refusal skips the test instead of failing it.
    if (::mount("tbram", Bytes(folder).constData(), "ramfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "mounting a ramfs was refused: " << std::strerror(errno);
    }
    // The destructor detaches the mount when the test body ends, including after a failed
    // expectation or a skip.
    struct Unmount {
        QString f;
        ~Unmount() { ::umount2(f.toUtf8().constData(), MNT_DETACH); }
    } unmount{folder};
    QFile(folder + "/probe").open(QIODevice::WriteOnly);
    // The test only means something if this ramfs refuses user attributes. If it accepts one, the
    // test is skipped.
    if (::setxattr(Bytes(folder + "/probe").constData(), "user.t", "1", 1, 0) == 0) {
        GTEST_SKIP() << "this ramfs keeps user attributes";
    }
    WriteFile("H:\\f.txt");
    MakeDirs("H:\\Dir");
    EXPECT_EQ(GetAttributes("H:\\f.txt"), quint32(FILE_ATTRIBUTE_ARCHIVE));
    // Hidden and system need the record, so on this file system they are refused for both files
    // and folders.
    EXPECT_EQ(ErrorOf([] { SetAttributes("H:\\f.txt", FILE_ATTRIBUTE_HIDDEN); }),
              errPermissionDenied);
    EXPECT_EQ(ErrorOf([] { SetAttributes("H:\\f.txt", FILE_ATTRIBUTE_SYSTEM); }),
              errPermissionDenied);
    EXPECT_EQ(ErrorOf([] { SetAttributes("H:\\Dir", FILE_ATTRIBUTE_HIDDEN); }),
              errPermissionDenied);
    SetAttributes("H:\\f.txt", FILE_ATTRIBUTE_READONLY);  // the mode bit needs no store
    EXPECT_EQ(GetAttributes("H:\\f.txt"),
              quint32(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // With no record to store a cleared archive in, a file always reads archive.
    SetAttributes("H:\\f.txt", 0);  // archive cannot be cleared, and reads as set
    EXPECT_EQ(GetAttributes("H:\\f.txt"), quint32(FILE_ATTRIBUTE_ARCHIVE));
    std::vector<FindData> all;
    // The probe file made above is listed too, so f.txt sits at index 1.
    EXPECT_EQ(Names("H:\\*", &all), (std::vector<QString>{"Dir", "f.txt", "probe"}));
    EXPECT_EQ(all[1].attributes, quint32(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(FilesTest, TimesAndSizes) {
    WriteFile("C:\\T\\f.txt", "12345");
    // The time is set to the nanosecond so writtenNs can be checked exactly.
    SetMtime(Host("C:\\T\\f.txt"), 1600000000, 123456789);
    FileTimes t;
    ASSERT_TRUE(GetFileTimesUtc("C:\\T\\f.txt", t));
    EXPECT_EQ(t.writtenNs, 1600000000123456789LL);
    EXPECT_GT(t.createdNs, 1600000000123456789LL);  // made now, whatever the file system keeps
    EXPECT_GT(t.accessedNs, 0);
    // A folder has times too, while a missing item or an unmapped drive makes the call return
    // false instead of throwing.
    EXPECT_TRUE(GetFileTimesUtc("C:\\T", t));
    EXPECT_FALSE(GetFileTimesUtc("C:\\T\\missing", t));
    EXPECT_FALSE(GetFileTimesUtc("Q:\\T", t));

    EXPECT_EQ(GetFileSize("C:\\T\\f.txt"), 5);
    // A missing final name gives errFileNotFound. A missing folder on the way, or a file used as a
    // folder, gives errPathNotFound.
    EXPECT_EQ(ErrorOf([] { GetFileSize("C:\\T\\missing"); }), errFileNotFound);
    EXPECT_EQ(ErrorOf([] { GetFileSize("C:\\Missing\\f"); }), errPathNotFound);
    EXPECT_EQ(ErrorOf([] { GetFileSize("C:\\T\\f.txt\\x"); }), errPathNotFound);
    EXPECT_GT(FreeBytes("C:\\"), 0);
    // FreeBytes answers for a path that does not exist yet, going by its drive. An unmapped drive
    // gives -1.
    EXPECT_GT(FreeBytes("C:\\Not\\There\\Yet"), 0);
    EXPECT_EQ(FreeBytes("Q:\\"), -1);
}

// ---- copies ---------------------------------------------------------------------------------

TEST_F(FilesTest, CopyKeepsContentModeTimeAndAttributeBits) {
    // The size is not a multiple of any power-of-two block, so the last piece is partial. The byte
    // pattern shifts every 4096 bytes, so a block copied to the wrong place would be noticed.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < big.size(); ++i) {
        big[i] = char(i * 7 + i / 4096);
    }
    WriteFile("C:\\S\\big.bin", big);
    const QString src = Host("C:\\S\\big.bin");
    ASSERT_EQ(::chmod(Bytes(src).constData(), 0640), 0);
    SetMtime(src, 1500000000, 987654321);
    SetAttributes("C:\\S\\big.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    MakeDirs("D:\\B");

    // err starts at -1, so EXPECT_EQ(err, 0) proves that a successful copy writes 0.
    int err = -1;
    ASSERT_TRUE(CopyFileA("C:\\S\\big.bin", "D:\\B\\big.bin", false, &err));
    EXPECT_EQ(err, 0);
    const QString dst = Host("D:\\B\\big.bin");
    EXPECT_EQ(ReadFile("D:\\B\\big.bin"), big);
    EXPECT_EQ(ModeOf(dst), 0640u);
    EXPECT_EQ(MtimeOf(dst).tv_sec, 1500000000);
    EXPECT_EQ(MtimeOf(dst).tv_nsec, 987654321);
    EXPECT_EQ(GetAttributes("D:\\B\\big.bin"),
              quint32(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    // The copy takes the archive state as it reads: cleared on the source, cleared on the copy.
    SetAttributes("C:\\S\\big.bin", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CopyFileA("C:\\S\\big.bin", "D:\\B\\ro.bin", false, &err));
    EXPECT_EQ(GetAttributes("D:\\B\\ro.bin"), quint32(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(Host("D:\\B\\ro.bin")) & 0222, 0u);

    // Replacing an existing copy, an empty source, and no temporary file anywhere.
    WriteFile("C:\\S\\empty", "");
    ASSERT_TRUE(CopyFileA("C:\\S\\empty", "D:\\B\\big.bin", false, &err));
    EXPECT_EQ(ReadFile("D:\\B\\big.bin"), "");
    EXPECT_TRUE(Leftovers(Host("D:\\B")).isEmpty());
}

TEST_F(FilesTest, CopyRefusalsLeaveTheTargetAlone) {
    WriteFile("C:\\src.txt", "new");
    WriteFile("D:\\old.txt", "old");
    WriteFile("D:\\ro.txt", "old");
    MakeDirs("D:\\Folder");
    MakeDirs("C:\\SrcDir");
    // ro.txt has no write bits for anyone, so writing over it must be refused, not forced.
    ASSERT_EQ(::chmod(Bytes(Host("D:\\ro.txt")).constData(), 0444), 0);
    ASSERT_EQ(::mkfifo(Bytes(Host("C:\\fifo")).constData(), 0600), 0);
    struct Case {
        const char* source;
        const char* target;
        bool failIfExists;
        int error;
    };
    // A target that is a folder or a drive root, a source that is a fifo or a folder, and a CD-ROM
    // target are all refused with errPermissionDenied. A missing parent on either side gives
    // errPathNotFound, and so does an unmapped drive.
    const Case cases[] = {
        {"C:\\src.txt", "D:\\old.txt", true, errFileAlreadyExists},
        {"C:\\src.txt", "D:\\ro.txt", false, errPermissionDenied},
        {"C:\\src.txt", "D:\\Folder", false, errPermissionDenied},
        {"C:\\src.txt", "D:\\", false, errPermissionDenied},
        {"C:\\src.txt", "G:\\cd.txt", false, errPermissionDenied},  // a CD-ROM drive
        {"C:\\fifo", "D:\\fifo.txt", false, errPermissionDenied},   // and no hang
        {"C:\\SrcDir", "D:\\dir.txt", false, errPermissionDenied},
        {"C:\\missing.txt", "D:\\m.txt", false, errFileNotFound},
        {"C:\\No\\missing.txt", "D:\\m.txt", false, errPathNotFound},
        {"C:\\src.txt", "D:\\No\\new.txt", false, errPathNotFound},
        {"C:\\src.txt", "D:\\bad|name", false, errBadFileNameOrNumber},
        {"C:\\src.txt", "Q:\\x.txt", false, errPathNotFound},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " -> " + k.target);
        int err = 0;
        EXPECT_FALSE(CopyFileA(k.source, k.target, k.failIfExists, &err));
        EXPECT_EQ(err, k.error);
    }
    // After every refusal, each target is as it was, G gained nothing, and no temporary file was
    // left on D.
    EXPECT_EQ(ReadFile("D:\\old.txt"), "old");
    EXPECT_EQ(ReadFile("D:\\ro.txt"), "old");
    EXPECT_TRUE(QFileInfo(Host("D:\\Folder")).isDir());
    EXPECT_EQ(QDir(Host("G:\\")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{});
    EXPECT_TRUE(Leftovers(Host("D:\\")).isEmpty());
    // failIfExists only refuses an existing target; with no err pointer a success is still
    // reported through the result.
    EXPECT_TRUE(CopyFileA("C:\\src.txt", "D:\\fresh.txt", true));  // failIfExists, no target
}

TEST_F(FilesTest, FailedCopyKeepsTheOldCopyAndLeavesNoTemporaryFile) {
    WriteFile("C:\\src.txt", "new content");
    WriteFile("D:\\B\\copy.txt", "old copy");
    struct Case {
        const char* call;
        int errnoValue;
        int error;
    };
    // Faults in the data copy map ENOSPC and EIO to errDiskFull and errDeviceIO. A fault at the
    // rename step, after the data was written, still leaves the old copy and no temporary file.
    for (const Case& k : {Case{"copy", ENOSPC, errDiskFull}, Case{"copy", EIO, errDeviceIO},
                          Case{"rename", EACCES, errPermissionDenied}}) {
        SCOPED_TRACE(k.call);
        InjectFault(k.call, k.errnoValue);
        int err = 0;
        EXPECT_FALSE(CopyFileA("C:\\src.txt", "D:\\B\\copy.txt", false, &err));
        EXPECT_EQ(err, k.error);
        EXPECT_EQ(ReadFile("D:\\B\\copy.txt"), "old copy");
        EXPECT_TRUE(Leftovers(Host("D:\\B")).isEmpty());
    }
    // Each fault was used by its own failed copy, so this copy runs clean and replaces the old
    // one.
    EXPECT_TRUE(CopyFileA("C:\\src.txt", "D:\\B\\copy.txt", false));
    EXPECT_EQ(ReadFile("D:\\B\\copy.txt"), "new content");
}

TEST_F(FilesTest, CopyOntoAFullDisk) {
    const QString folder = QDir::cleanPath(Host("D:\\"));
    // A 64 KiB tmpfs cannot hold the 200 KiB source, so the copy runs out of space partway
    // through.
    if (::mount("tbfull", Bytes(folder).constData(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    struct Unmount {
        QString f;
        ~Unmount() { ::umount2(f.toUtf8().constData(), MNT_DETACH); }
    } unmount{folder};
    WriteFile("D:\\copy.txt", "old copy");
    WriteFile("C:\\big.bin", QByteArray(200 * 1024, 'x'));
    int err = 0;
    EXPECT_FALSE(CopyFileA("C:\\big.bin", "D:\\copy.txt", false, &err));
    EXPECT_EQ(err, errDiskFull);
    // The old copy survives and no temporary file remains, so the space the failed copy used is
    // given back.
    EXPECT_EQ(ReadFile("D:\\copy.txt"), "old copy");
    EXPECT_TRUE(Leftovers(folder).isEmpty());
    EXPECT_LE(FreeBytes("D:\\"), 64 * 1024);
    EXPECT_GT(FreeBytes("D:\\"), 0);
}

// A 2 GiB file with a few blocks of data fits a 16 MiB disk: only its data is copied, and a
// cancel stops it between its pieces.
TEST_F(FilesTest, ASparseCopyWritesOnlyTheDataAndStopsWhenCancelled) {
    const QString folder = QDir::cleanPath(Host("D:\\"));
    if (::mount("tbsmall", Bytes(folder).constData(), "tmpfs", 0, "size=16m") != 0) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    struct Unmount {
        QString f;
        ~Unmount() { ::umount2(f.toUtf8().constData(), MNT_DETACH); }
    } unmount{folder};
    // kSize / 16 is 128 MiB. Pieces 1 to 12 of 4096 bytes go at 128 MiB, 256 MiB and so on; piece
    // 0 is never written, so the first 128 MiB are a hole.
    constexpr qint64 kSize = qint64(2) << 30;
    MakeDirs("C:\\S");
    const QByteArray src = Bytes(Host("C:\\S\\disk.img"));
    const int fd = ::open(src.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    for (int i = 1; i <= 12; ++i) {
        const QByteArray piece(4096, char('a' + i));
        ASSERT_EQ(::pwrite(fd, piece.constData(), 4096, i * (kSize / 16)), 4096);
    }
    ::close(fd);

    int calls = 0;
    int err = 0;
    // The callback returns true on calls 1 to 3 and false on call 4. calls == 4 shows the copy
    // stopped at the first false and asked no more. failIfExists is true, and the target did not
    // exist before.
    EXPECT_FALSE(CopyFileInterruptible(
        "C:\\S\\disk.img", "D:\\disk.img", true, [&] { return ++calls < 4; }, &err));
    EXPECT_NE(err, 0);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(Exists("D:\\disk.img"));
    EXPECT_TRUE(Leftovers(folder).isEmpty());

    ASSERT_TRUE(CopyFileA("C:\\S\\disk.img", "D:\\disk.img", false, &err)) << err;
    struct stat st {};
    ASSERT_EQ(::stat(Bytes(Host("D:\\disk.img")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    // st_blocks counts 512-byte units. The copy may take no more than the 12 × 4096 bytes of data,
    // although its size is 2 GiB.
    EXPECT_LE(qint64(st.st_blocks) * 512, 12 * 4096);
    QFile copy(Host("D:\\disk.img"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    for (qint64 at : {qint64(0), kSize / 16 - 1, kSize / 16, 5 * (kSize / 16) + 4095, kSize - 1}) {
        ASSERT_TRUE(copy.seek(at));
        // Worked examples: at = 5 × 128 MiB + 4095 gives a remainder of 4095, below 4096, so the
        // byte is 'a' + 5. kSize / 16 - 1 is below the first piece, and kSize - 1 has a remainder
        // past 4096, so both read 0.
        const char want =
            at % (kSize / 16) < 4096 && at >= kSize / 16 ? char('a' + at / (kSize / 16)) : 0;
        EXPECT_EQ(copy.read(1), QByteArray(1, want)) << at;
    }
}

// ---- folders, deletes, renames --------------------------------------------------------------

TEST_F(FilesTest, FolderFileAndRenameCallsRaiseTheClassicNumbers) {
    WriteFile("C:\\F\\a.txt", "a");
    WriteFile("C:\\F\\b.txt", "b");
    MakeDirs("C:\\F\\Full\\x");
    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // Some pairs differ only by what is missing: no parent is errPathNotFound, while a missing
    // leaf is errFileNotFound. A folder given to DeleteFile is errFileNotFound, and a file given
    // to RemoveDirectory is errPathNotFound. Renaming onto any existing item is
    // errFileAlreadyExists.
    const Case cases[] = {
        {"mkdir existing", [] { MakeDirectory("C:\\F"); }, errPathFileAccess},
        {"mkdir existing, backslash", [] { MakeDirectory("C:\\F\\"); }, errPathFileAccess},
        {"mkdir root", [] { MakeDirectory("C:\\"); }, errPathFileAccess},
        {"mkdir no parent", [] { MakeDirectory("C:\\No\\New"); }, errPathNotFound},
        {"mkdir under a file", [] { MakeDirectory("C:\\F\\a.txt\\New"); }, errPathNotFound},
        {"mkdir cdrom", [] { MakeDirectory("G:\\New"); }, errPermissionDenied},
        {"mkdir bad name", [] { MakeDirectory("C:\\F\\a?b"); }, errBadFileNameOrNumber},
        {"rmdir full", [] { RemoveDirectory("C:\\F\\Full"); }, errPathFileAccess},
        {"rmdir missing", [] { RemoveDirectory("C:\\F\\None"); }, errPathNotFound},
        {"rmdir file", [] { RemoveDirectory("C:\\F\\a.txt"); }, errPathNotFound},
        {"rmdir root", [] { RemoveDirectory("D:\\"); }, errPathFileAccess},
        {"kill missing", [] { DeleteFile("C:\\F\\none.txt"); }, errFileNotFound},
        {"kill folder", [] { DeleteFile("C:\\F\\Full"); }, errFileNotFound},
        {"kill no parent", [] { DeleteFile("C:\\No\\a.txt"); }, errPathNotFound},
        {"getattr missing", [] { GetAttributes("C:\\F\\none"); }, errFileNotFound},
        {"getattr no parent", [] { GetAttributes("C:\\No\\none"); }, errPathNotFound},
        {"getattr unmapped", [] { GetAttributes("Q:\\x"); }, errPathNotFound},
        {"setattr missing", [] { SetAttributes("C:\\F\\none", 0); }, errFileNotFound},
        {"name onto existing", [] { RenameItem("C:\\F\\a.txt", "C:\\F\\b.txt"); },
         errFileAlreadyExists},
        {"name folder onto file", [] { RenameItem("C:\\F\\Full", "C:\\F\\b.txt"); },
         errFileAlreadyExists},
        {"name missing", [] { RenameItem("C:\\F\\none", "C:\\F\\c.txt"); }, errFileNotFound},
        {"name into missing", [] { RenameItem("C:\\F\\a.txt", "C:\\No\\c.txt"); }, errPathNotFound},
        {"name on cdrom", [] { RenameItem("G:\\a", "G:\\b"); }, errPermissionDenied},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ErrorOf(k.call), k.error) << k.what;
    }
    // None of the failed calls touched a.txt or b.txt.
    EXPECT_EQ(ReadFile("C:\\F\\a.txt"), "a");
    EXPECT_EQ(ReadFile("C:\\F\\b.txt"), "b");

    MakeDirectory("C:\\F\\New");
    EXPECT_TRUE(QFileInfo(Host("C:\\F\\New")).isDir());
    RemoveDirectory("C:\\F\\New");
    EXPECT_FALSE(Exists("C:\\F\\New"));
    RenameItem("C:\\F\\a.txt", "C:\\F\\a.doc");
    EXPECT_EQ(ReadFile("C:\\F\\a.doc"), "a");
    EXPECT_FALSE(Exists("C:\\F\\a.txt"));
    // Renaming a folder moves it with its contents.
    RenameItem("C:\\F\\Full", "C:\\F\\Moved");
    EXPECT_TRUE(Exists("C:\\F\\Moved\\x"));
    DeleteFile("C:\\F\\a.doc");
    EXPECT_FALSE(Exists("C:\\F\\a.doc"));
}

TEST_F(FilesTest, InjectedFaultsReachTheCallers) {
    WriteFile("C:\\I\\a.txt");
    struct Case {
        const char* call;
        int errnoValue;
        std::function<void()> fn;
        int error;
    };
    const Case cases[] = {
        {"mkdir", ENOSPC, [] { MakeDirectory("C:\\I\\New"); }, errDiskFull},
        {"mkdir", ENOENT, [] { MakeDirectory("C:\\I\\New"); }, errPathNotFound},
        {"rmdir", EBUSY, [] { RemoveDirectory("C:\\I"); }, errPathFileAccess},
        {"unlink", EACCES, [] { DeleteFile("C:\\I\\a.txt"); }, errPermissionDenied},
        {"setattr", EIO, [] { SetAttributes("C:\\I\\a.txt", 0); }, errDeviceIO},
        {"rename", EROFS, [] { RenameItem("C:\\I\\a.txt", "C:\\I\\b.txt"); }, errPermissionDenied},
        {"list", EIO, [] { ProbeListing("C:\\I"); }, errDeviceIO},
        {"list", ENOMEDIUM, [] { ProbeListing("C:\\I"); }, errDiskNotReady},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        // Each injection fails the next matching call once. TakeFault then returning 0 shows the
        // call used up the injection and left none behind.
        InjectFault(k.call, k.errnoValue);
        EXPECT_EQ(ErrorOf(k.fn), k.error);
        EXPECT_EQ(TakeFault(k.call), 0);  // one injection, one failure
    }
    // Both the faulted unlink and the faulted rename left a.txt where it was.
    EXPECT_TRUE(Exists("C:\\I\\a.txt"));  // nothing was done

    // A listing fault makes First return false without throwing. The fault is then used up, so the
    // next listing is complete.
    InjectFault("list", EIO);
    EXPECT_EQ(Names("C:\\I\\*"), std::vector<QString>{});
    EXPECT_EQ(Names("C:\\I\\*"), (std::vector<QString>{".", "..", "a.txt"}));

    // skip and count
    InjectFault("mkdir", ENOSPC, 2, 1);
    EXPECT_EQ(ErrorOf([] { MakeDirectory("C:\\I\\k1"); }), 0);
    EXPECT_EQ(ErrorOf([] { MakeDirectory("C:\\I\\k2"); }), errDiskFull);
    EXPECT_EQ(ErrorOf([] { MakeDirectory("C:\\I\\k2"); }), errDiskFull);
    EXPECT_EQ(ErrorOf([] { MakeDirectory("C:\\I\\k2"); }), 0);
    // Faults outlive the test unless cleared, and a leftover one would fail a later test's call.
    ClearFaults();
}

TEST_F(FilesTest, ReadinessProbe) {
    MakeDirs("C:\\P");
    EXPECT_NO_THROW(ProbeListing("C:\\P"));
    // Only the folder being readable matters: a missing item, missing folders, a root, or a
    // trailing backslash all pass quietly.
    EXPECT_NO_THROW(ProbeListing("C:\\P\\missing"));  // nothing found is no error
    EXPECT_NO_THROW(ProbeListing("C:\\No\\missing\\*.*"));
    EXPECT_NO_THROW(ProbeListing("C:\\"));
    EXPECT_NO_THROW(ProbeListing("C:\\P\\"));
    // An unmapped drive, an empty path or a bad character gives errBadFileNameOrNumber here,
    // whereas GetAttributes on an unmapped drive gives errPathNotFound.
    EXPECT_EQ(ErrorOf([] { ProbeListing("Q:\\"); }), errBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ProbeListing(""); }), errBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ProbeListing("C:\\a|b"); }), errBadFileNameOrNumber);
}

TEST(RuntimeErrorTest, OneErrnoTable) {
    struct Case {
        int err;
        ErrnoSite site;
        int number;
    };
    // The same errno can map to different numbers by site: ENOENT at a leaf differs from ENOENT at
    // a parent or in MakeDir, and EEXIST differs between MakeDir and a leaf.
    const Case cases[] = {
        {ENOENT, ErrnoSite::Leaf, 53},    {ENOENT, ErrnoSite::Parent, 76},
        {ENOENT, ErrnoSite::MakeDir, 76}, {ENOTDIR, ErrnoSite::Leaf, 76},
        {EEXIST, ErrnoSite::MakeDir, 75}, {EEXIST, ErrnoSite::Leaf, 58},
        {EACCES, ErrnoSite::Leaf, 70},    {EPERM, ErrnoSite::Leaf, 70},
        {EROFS, ErrnoSite::Leaf, 70},     {ETXTBSY, ErrnoSite::Leaf, 70},
        {ENOSPC, ErrnoSite::Leaf, 61},    {EDQUOT, ErrnoSite::Leaf, 61},
        {EIO, ErrnoSite::Leaf, 57},       {ENOMEDIUM, ErrnoSite::Leaf, 71},
        {ENOTEMPTY, ErrnoSite::Leaf, 75}, {EINVAL, ErrnoSite::Leaf, 75},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ErrorNumberFromErrno(k.err, k.site), k.number) << k.err;
    }
    try {
        // ThrowErrno throws a RuntimeError carrying the same number that the table maps ENOSPC to
        // at a leaf, with that number in its message.
        ThrowErrno(ENOSPC);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 61);
        EXPECT_STREQ(e.what(), "run-time error 61");
    }
}

TEST(RuntimeErrorTest, FaultsAreServedAcrossThreads) {
    // This is a plain TEST with no fixture, so faults left by earlier tests are cleared first.
    ClearFaults();
    // There are 1000 faults against 4 × 400 = 1600 takes, so some takes must come back empty.
    InjectFault("copy", EIO, 1000);
    std::atomic<int> taken{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&] {
            for (int i = 0; i < 400; ++i) {
                if (TakeFault("copy") == EIO) {
                    ++taken;
                }
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads) {
        t->wait();
    }
    // Exactly 1000 succeed and none are left, so across threads no fault was served twice or lost.
    EXPECT_EQ(taken.load(), 1000);
    EXPECT_EQ(TakeFault("copy"), 0);
}

}  // namespace
