/*
 * Tests the profile functions that read and write ini files on the emulated drives, and the
 * ProfileBatch and ProfileGroup types that gather changes into one write. Each test lays bytes
 * into the fixture's config file through Put, calls the platform functions, and checks the
 * returned values, the exact bytes left in the file and the names left in its folder. InjectFault
 * arms a named failure point ("write", "ini-read", "ini-create", "ini-sync", "ini-rename") with an
 * errno. The tests expect any failed write to leave the old file byte for byte, with no temporary
 * file beside it. ClearFaults after an injection keeps an unused fault from reaching a later step.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <functional>

#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

// Ini is an emulated path; Host turns it into the host path that QFile and the system calls need,
// so every direct file check goes through Host.
class ProfileTest : public TbTest {
  protected:
    static QString Ini() { return QStringLiteral("C:\\Program\\Tobrevin\\TbConfig.ini"); }
    void Put(const QByteArray& bytes) { WriteFile(Ini(), bytes); }
    QByteArray Bytes() const { return ReadFile(Ini()); }
    // The "-" default tells a missing key apart from an empty value, and size is the buffer length
    // in characters, so the default 1024 returns at most 1023.
    QString Read(const QString& section, const QString& key, int size = 1024) const {
        return GetProfileString(section, key, QStringLiteral("-"), size, Ini());
    }
    // Everything in a folder, hidden names included: a temporary file must not stay behind.
    static QStringList Entries(const QString& hostFolder) {
        // Hidden and System are needed because the temporary names begin with a dot and would
        // otherwise not be listed; sorting by name keeps the list comparison independent of
        // directory order.
        return QDir(hostFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
};

// One read check: what labels the case in failure output, and expected is the value Read must
// return with "-" as the default.
struct ReadCase {
    const char* what;
    QByteArray file;
    const char* section;
    const char* key;
    QString expected;
};

// The table fixes the reader's rules. Names match without regard to case. Spaces and tabs around
// names and values are trimmed, but U+3000 is not. The first of duplicate keys or sections wins. A
// line is a header only if it ends with ']'. A byte order mark is skipped only at the very start
// of the file.
TEST_F(ProfileTest, ReadsByThePlatformsRules) {
    const ReadCase cases[] = {
        {"names without regard to case", "[Settings]\nAutoStart=1\n", "settings", "AUTOSTART", "1"},
        {"names and values trimmed", "  [ Settings ]  \n \t AutoStart  =   1 \t\n", "Settings",
         "AutoStart", "1"},
        {"requested names trimmed", "[Settings]\nAutoStart=1\n", " Settings ", " AutoStart ", "1"},
        {"inner blanks and '=' stay", "[S]\nA= x = y \n", "S", "A", "x = y"},
        {"empty value is no default", "[S]\nA=\n", "S", "A", ""},
        {"missing key", "[S]\nA=1\n", "S", "B", "-"},
        {"missing section", "[S]\nA=1\n", "T", "A", "-"},
        {"key before any section", "A=1\n[S]\nB=2\n", "S", "A", "-"},
        {"'[a] x' is no header", "[S]\n[a] x\nK=1\n", "S", "K", "1"},
        {"'[a] x' opens no section", "[S]\n[a] x\nK=1\n", "a", "K", "-"},
        {"line without '=' is no key", "[S]\nK\nK=2\n", "S", "K", "2"},
        {"'=' first is no key", "[S]\n=1\n", "S", "", "-"},
        {"first of keys differing in case", "[S]\nname=first\nNAME=second\n", "S", "Name", "first"},
        {"first of sections differing in case", "[S]\nA=1\n[s]\nA=2\nB=3\n", "S", "A", "1"},
        {"keys of a later duplicate section", "[S]\nA=1\n[s]\nA=2\nB=3\n", "s", "B", "-"},
        {"CRLF", "[S]\r\nA=1\r\nB= two \r\n", "S", "B", "two"},
        {"byte order mark", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", "1"},
        {"U+FEFF that begins a later line is part of its key",
         "[S]\n\xEF\xBB\xBF"
         "A=2\n",
         "S", "A", "-"},
        {"U+FEFF before a later header", "[S]\n\xEF\xBB\xBF[T]\nA=2\n", "S", "A", "2"},
        {"last line without line feed", "[S]\nA=1", "S", "A", "1"},
        {"UTF-8 names", "[備份]\n名稱=資料\n", "備份", "名稱", QStringLiteral("資料")},
        {"ideographic space is no blank", "[S]\nA=x\xE3\x80\x80\n", "S", "A",
         QStringLiteral("x\u3000")},
    };
    for (const ReadCase& c : cases) {
        Put(c.file);  // same-sized rewrites in a row: the cache must notice each
        EXPECT_EQ(Read(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.expected)
            << c.what;
    }
}

// With no file, reads return the default or empty lists, and deletes report success without
// creating anything.
TEST_F(ProfileTest, MissingFileAnswersDefaultAndStaysMissing) {
    EXPECT_EQ(Read("Settings", "AutoStart"), "-");
    EXPECT_TRUE(GetProfileKeys("Settings", 32767, Ini()).isEmpty());
    EXPECT_TRUE(GetProfileSection("Settings", 32767, Ini()).isEmpty());
    EXPECT_TRUE(DeleteProfileKey("Settings", "AutoStart", Ini()));
    EXPECT_TRUE(DeleteProfileSection("Settings", Ini()));
    EXPECT_FALSE(Exists(Ini()));
    // The default loses trailing blanks and is cut like a value.
    EXPECT_EQ(GetProfileString("S", "K", "ab  ", 1024, Ini()), "ab");
    // A size of 4 leaves room for three characters and the terminator, so "abcdef" becomes "abc".
    EXPECT_EQ(GetProfileString("S", "K", "abcdef", 4, Ini()), "abc");
}

TEST_F(ProfileTest, KeysInFileOrderAsManyAsFit) {
    // "no key here" has no '=' and is no key. "ALPHA" repeats "Alpha" in another case, so only the
    // first is listed. The blank line adds nothing, and "gamma=" is listed even with an empty
    // value.
    Put("[S]\nbeta=1\nAlpha=2\nno key here\nALPHA=3\n\ngamma=\n[T]\nx=1\n");
    EXPECT_EQ(GetProfileKeys("s", 32767, Ini()), QStringList({"beta", "Alpha", "gamma"}));
    EXPECT_EQ(GetProfileSection("s", 32767, Ini()), QStringList({"beta=1", "Alpha=2", "gamma="}));
    // "beta\0Alpha\0gamma\0\0" takes 18 characters; a name that does not fit whole is left out.
    const std::pair<int, QStringList> sizes[] = {
        {18, {"beta", "Alpha", "gamma"}},
        {17, {"beta", "Alpha"}},
        {12, {"beta", "Alpha"}},
        {11, {"beta"}},
        {6, {"beta"}},
        {5, {}},
        {0, {}},
    };
    // Worked example: "beta\0" takes 5, "Alpha\0" takes 6 and the final terminator 1, so 12 holds
    // two names. At 11 only "beta\0\0" (6) fits, and at 5 not even that.
    for (const auto& [size, expected] : sizes) {
        EXPECT_EQ(GetProfileKeys("S", size, Ini()), expected) << size;
    }
    // "beta=1\0Alpha=2\0\0" takes 16.
    EXPECT_EQ(GetProfileSection("S", 16, Ini()), QStringList({"beta=1", "Alpha=2"}));
    // At 15, "Alpha=2\0" would bring the total to 16, so only "beta=1" is returned.
    EXPECT_EQ(GetProfileSection("S", 15, Ini()), QStringList({"beta=1"}));
}

TEST_F(ProfileTest, ValueCutToBufferSizeLessOne) {
    const QByteArray longValue(2000, 'v');
    // The "smile" value is 1022 letters plus an emoji that takes two UTF-16 units, 1024 units in
    // all. A cut at 1023 would split the pair.
    Put("[S]\nlong=" + longValue + "\nexact=" + QByteArray(1023, 'e') +
        "\nsmile=" + QByteArray(1022, 'a') + "\xF0\x9F\x98\x80\n");
    EXPECT_EQ(Read("S", "long"), QString(1023, 'v'));
    EXPECT_EQ(Read("S", "exact"), QString(1023, 'e'));
    // The cut never leaves half a surrogate pair.
    EXPECT_EQ(Read("S", "smile"), QString(1022, 'a'));
    // A size of 1 leaves room only for the terminator, and 0 leaves none; both give an empty
    // string rather than a failure.
    EXPECT_EQ(Read("S", "long", 1), "");
    EXPECT_EQ(Read("S", "long", 0), "");
}

// An empty before means the file is removed and none is written first; an empty after means the
// change must leave no file at all.
struct WriteCase {
    const char* what;
    std::optional<QByteArray> before;  // nothing: no file
    std::function<bool(const QString& file)> change;
    std::optional<QByteArray> after;
};

// A short name for WriteProfileString, so the case lambdas fit on a line.
bool Write(const QString& s, const QString& k, const QString& v, const QString& f) {
    return WriteProfileString(s, k, v, f);
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
    // The first case shows that only the changed line is rewritten: "AutoStart = 0\r\n" becomes
    // "AutoStart=1\n", losing its spaces and CR, while every other line keeps its CRLF. A new key
    // goes after the section's last non-blank line, even one with no '='. A line such as "[a] x"
    // is no header, so it belongs to the section before it and goes when that section is deleted.
    const WriteCase cases[] = {
        {"existing key in place, other lines byte for byte",
         "; note\r\n[Settings]\r\nAutoStart = 0\r\nPlaySound=1\r\n[Other]\r\nx=1\r\n",
         [](auto f) { return Write("settings", "AUTOSTART", "1", f); },
         "; note\r\n[Settings]\r\nAutoStart=1\nPlaySound=1\r\n[Other]\r\nx=1\r\n"},
        {"new key after the section's last line, before blank lines",
         "[A]\nx=1\nstray line\n\n[B]\ny=2\n", [](auto f) { return Write("a", "z", "3", f); },
         "[A]\nx=1\nstray line\nz=3\n\n[B]\ny=2\n"},
        {"new key in a header-only section", "[A]\n[B]\n",
         [](auto f) { return Write("A", "k", "v", f); }, "[A]\nk=v\n[B]\n"},
        {"new key where the file lacks its last line feed", "[A]\nx=1",
         [](auto f) { return Write("A", "y", "2", f); }, "[A]\nx=1\ny=2\n"},
        {"new section at the end of the file", "[A]\nx=1",
         [](auto f) { return Write("B", "k", "v", f); }, "[A]\nx=1\n[B]\nk=v\n"},
        {"new key goes to the first of duplicate sections", "[A]\nx=1\n[a]\ny=2\n",
         [](auto f) { return Write("A", "z", "3", f); }, "[A]\nx=1\nz=3\n[a]\ny=2\n"},
        {"new file", std::nullopt, [](auto f) { return Write(" S ", " k ", "v", f); },
         "[S]\nk=v\n"},
        {"UTF-8 written", std::nullopt, [](auto f) { return Write("備份", "名稱", "資料", f); },
         "[備份]\n名稱=資料\n"},
        {"first of keys differing in case", "[S]\nk=1\nK=2\n",
         [](auto f) { return Write("S", "K", "9", f); }, "[S]\nk=9\nK=2\n"},
        {"same value leaves the file alone", "[S]\r\nk=1\r\n",
         [](auto f) { return Write("S", "k", "1", f); }, "[S]\r\nk=1\r\n"},
        {"empty value", "[S]\nk=1\n", [](auto f) { return Write("S", "k", "", f); }, "[S]\nk=\n"},
        {"delete key: every spelling", "[S]\nk=1\nx=2\nK=3\n",
         [](auto f) { return DeleteProfileKey("s", "k", f); }, "[S]\nx=2\n"},
        {"delete missing key", "[S]\nx=2\n", [](auto f) { return DeleteProfileKey("S", "k", f); },
         "[S]\nx=2\n"},
        {"delete section: all its lines and its duplicates",
         "top\n[A]\nx=1\n; c\n\n[B]\ny=2\n[a]\nz=3",
         [](auto f) { return DeleteProfileSection("A", f); }, "top\n[B]\ny=2\n"},
        {"delete header-only section", "[A]\n[B]\ny=1\n",
         [](auto f) { return DeleteProfileSection("a", f); }, "[B]\ny=1\n"},
        {"'[a] x' belongs to the deleted section", "[A]\n[a] x\nk=1\n[B]\n",
         [](auto f) { return DeleteProfileSection("A", f); }, "[B]\n"},
        {"delete in a missing file makes no file", std::nullopt,
         [](auto f) { return DeleteProfileSection("A", f); }, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        // Each case starts with no file, so one case's bytes never carry into the next.
        QFile::remove(Host(Ini()));
        if (c.before) {
            Put(*c.before);
        }
        EXPECT_TRUE(c.change(Ini())) << c.what;
        if (c.after) {
            EXPECT_EQ(Bytes(), *c.after) << c.what;
        } else {
            EXPECT_FALSE(Exists(Ini())) << c.what;
        }
        // After every change the program folder must hold only the config file, when one is
        // expected, and TbDrives.ini; any temporary file left behind fails here.
        const QStringList left =
            c.after ? QStringList({"TbConfig.ini", "TbDrives.ini"}) : QStringList({"TbDrives.ini"});
        EXPECT_EQ(Entries(HostProgramDir()), left) << c.what;
    }
}

// Reads must reflect every write and every outside change, so whatever the reader keeps between
// calls must notice each of them.
TEST_F(ProfileTest, ReadsFollowWrites) {
    Put("[S]\nA=1\n");
    EXPECT_EQ(Read("S", "A"), "1");
    ASSERT_TRUE(WriteProfileString("S", "A", "2", Ini()));
    EXPECT_EQ(Read("S", "A"), "2");
    ASSERT_TRUE(WriteProfileString("S", "B", "3", Ini()));
    EXPECT_EQ(GetProfileKeys("S", 32767, Ini()), QStringList({"A", "B"}));
    ASSERT_TRUE(DeleteProfileKey("S", "A", Ini()));
    EXPECT_EQ(Read("S", "A"), "-");
    // Changes made outside: same size, same inode, quick succession.
    for (char v = '4'; v <= '9'; ++v) {
        // Every version has the same size and is written in quick succession in place, so size and
        // inode alone cannot tell one from the next.
        Put(QByteArray("[S]\nB=") + v + "\n");
        EXPECT_EQ(Read("S", "B"), QString(QChar::fromLatin1(v)));
    }
    // A coarse clock gives both versions the same time stamp: still the new content.
    const QDateTime stamp = QDateTime::currentDateTime();
    for (char v : {'a', 'b'}) {
        Put(QByteArray("[S]\nB=") + v + "\n");
        QFile f(Host(Ini()));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        f.close();
        EXPECT_EQ(Read("S", "B"), QString(QChar::fromLatin1(v)));
    }
    ASSERT_TRUE(QFile::remove(Host(Ini())));
    // Once the file is removed, the reader must stop answering from what it saw before and give
    // the default.
    EXPECT_EQ(Read("S", "B"), "-");
}

// Entry names are file names, and a file name may begin with U+FEFF: two entries that differ
// only by it stay two keys, each with its own value, and writing one again changes its line.
TEST_F(ProfileTest, AKeyThatBeginsWithAByteOrderMarkKeepsIt) {
    // "a.txt" with a leading U+FEFF is a distinct key here, as in the read case where a mark
    // beginning a later line stays part of the key.
    const QString marked = QChar(0xFEFF) + QStringLiteral("a.txt");
    Put("");
    ASSERT_TRUE(WriteProfileString("BackupFile", "a.txt", "<C:\\one\\a.txt", Ini()));
    ASSERT_TRUE(WriteProfileString("BackupFile", marked, "<C:\\two\\a.txt", Ini()));
    ASSERT_TRUE(WriteProfileString("BackupFile", marked, "<C:\\three\\a.txt", Ini()));
    EXPECT_EQ(GetProfileKeys("BackupFile", 32767, Ini()), QStringList({"a.txt", marked}));
    EXPECT_EQ(Read("BackupFile", "a.txt"), "<C:\\one\\a.txt");
    EXPECT_EQ(Read("BackupFile", marked), "<C:\\three\\a.txt");
    // Three line feeds mean a header and two keys: the third write replaced the marked key's line
    // instead of adding one.
    EXPECT_EQ(Bytes().count('\n'), 3);

    Put("[S]\nA=1\n\xEF\xBB\xBF"
        "A=2\n");
    // A mark at the start of a later line is part of the key, so only the marked name finds "2";
    // plain "A" still finds the first line's "1".
    EXPECT_EQ(Read("S", QChar(0xFEFF) + QStringLiteral("A")), "2");
}

// Each refused write returns false and leaves the file as it was. The file is refused values with
// line breaks, names holding '=' or line breaks, a blank key and an empty section.
TEST_F(ProfileTest, RefusesWhatWouldNotReadBack) {
    Put("[S]\nk=1\n");
    EXPECT_FALSE(WriteProfileString("S", "k", "a\nb=2", Ini()));
    EXPECT_FALSE(WriteProfileString("S", "k", "a\r[T]", Ini()));
    EXPECT_FALSE(WriteProfileString("S\n[T]", "k", "1", Ini()));
    EXPECT_FALSE(WriteProfileString("S", "a=b", "1", Ini()));
    EXPECT_FALSE(WriteProfileString("S", " ", "1", Ini()));
    EXPECT_FALSE(WriteProfileString("", "k", "1", Ini()));
    EXPECT_FALSE(WriteProfileString("S", "[x", "y]", Ini()));  // "[x=y]" is a header
    EXPECT_EQ(Bytes(), "[S]\nk=1\n");
}

TEST_F(ProfileTest, InjectedWriteFaultLeavesOldFile) {
    const QByteArray old = "[Settings]\r\nAutoStart=0\r\n[BackupFile]\r\nx=<C:\\a>D:\\b|*?\r\n";
    Put(old);
    EXPECT_EQ(Read("Settings", "AutoStart"), "0");
    // The next write fails with ENOSPC; the check on 390 shows that the failing call takes the
    // fault, so it does not linger.
    InjectFault("write", ENOSPC);
    EXPECT_FALSE(WriteProfileString("Settings", "AutoStart", "1", Ini()));
    EXPECT_EQ(Bytes(), old);
    // The failed replacement must leave no temporary file in the folder.
    EXPECT_EQ(Entries(HostProgramDir()), QStringList({"TbConfig.ini", "TbDrives.ini"}));
    // The reader must not show the lost value "1".
    EXPECT_EQ(Read("Settings", "AutoStart"), "0");

    InjectFault("write", EIO);
    EXPECT_FALSE(DeleteProfileSection("BackupFile", Ini()));
    EXPECT_EQ(Bytes(), old);

    // With the faults taken, the same write goes through.
    EXPECT_TRUE(WriteProfileString("Settings", "AutoStart", "1", Ini()));
    EXPECT_EQ(Read("Settings", "AutoStart"), "1");

    // A file that is not there yet is not made half.
    ASSERT_TRUE(QFile::remove(Host(Ini())));
    InjectFault("write", ENOSPC);
    // Creating a new file fails as well, and neither the file nor a temporary file may remain.
    EXPECT_FALSE(WriteProfileString("Settings", "AutoStart", "1", Ini()));
    EXPECT_EQ(Entries(HostProgramDir()), QStringList({"TbDrives.ini"}));
}

// The test mounts a 64 KiB tmpfs to fill a real disk; without root or tmpfs it is skipped.
TEST_F(ProfileTest, FullDiskLeavesOldFile) {
    const QString mnt = Root() + "/tiny";
    ASSERT_TRUE(QDir().mkpath(mnt));
    if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0,
                                    "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    // The guard detaches the mount on every way out of the test, including an ASSERT that returns
    // early.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mnt)};
    MapDrive('H', "ramdisk", mnt);
    const QString ini = QStringLiteral("H:\\TbConfig.ini");
    ASSERT_TRUE(WriteProfileString("Settings", "AutoStart", "0", ini));
    const QByteArray old = ReadFile(ini);

    {
        QFile filler(mnt + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Blocks are written until a write or flush falls short, which leaves the small disk full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // A value of 20000 characters cannot fit, so the write must fail before touching the old file.
    EXPECT_FALSE(WriteProfileString("Settings", "Big", QString(20000, 'b'), ini));
    EXPECT_EQ(ReadFile(ini), old);
    // Only the original file and the filler may remain; no partial temporary file survives the
    // full disk.
    EXPECT_EQ(Entries(mnt), QStringList({"TbConfig.ini", "filler"}));
    EXPECT_EQ(GetProfileString("Settings", "AutoStart", "-", 1024, ini), "0");

    ASSERT_TRUE(QFile::remove(mnt + "/filler"));
    // With the filler gone the same write succeeds, and reading it back with the usual size gives
    // 1023 characters.
    EXPECT_TRUE(WriteProfileString("Settings", "Big", QString(20000, 'b'), ini));
    EXPECT_EQ(GetProfileString("Settings", "Big", "-", 1024, ini), QString(1023, 'b'));
}

// When the config path is a symbolic link, the write must change the link's target in place. The
// link stays a link, and the target keeps its 0640 mode.
TEST_F(ProfileTest, ReplacingKeepsLinkAndPermissions) {
    const QString real = HostProgramDir() + "/real.ini";
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nk=1\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, Host(Ini())));
    ASSERT_TRUE(WriteProfileString("S", "k", "2", Ini()));
    EXPECT_TRUE(QFileInfo(Host(Ini())).isSymLink());
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // Masking with 07777 compares only the permission, set-id and sticky bits, not the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, UnusablePlacesFailQuietly) {
    // A folder that does not exist, a drive whose folder is gone, a folder in the file's place.
    EXPECT_FALSE(WriteProfileString("S", "k", "1", "C:\\Nowhere\\TbConfig.ini"));
    // The failed write must not create the missing folder.
    EXPECT_FALSE(Exists("C:\\Nowhere"));
    // Drive E is mapped to a host folder that does not exist, like a removed disk.
    MapDrive('E', "removable", Root() + "/pulled");
    EXPECT_FALSE(WriteProfileString("S", "k", "1", "E:\\TbConfig.ini"));
    EXPECT_EQ(GetProfileString("S", "k", "-", 1024, "E:\\TbConfig.ini"), "-");
    // A folder carries the file's name, so the file can neither be read nor replaced.
    MakeDirs("D:\\Folder.ini");
    EXPECT_FALSE(WriteProfileString("S", "k", "1", "D:\\Folder.ini"));
    EXPECT_EQ(GetProfileString("S", "k", "-", 1024, "D:\\Folder.ini"), "-");
}

// The host:: functions take host paths directly, with the same rules for case and order.
TEST_F(ProfileTest, HostPathsWork) {
    const QString file = Root() + "/host.ini";
    ASSERT_TRUE(host::WriteProfileString("Drives", "C", "fixed,/", file));
    ASSERT_TRUE(host::WriteProfileString("Drives", "D", "fixed,/data", file));
    EXPECT_EQ(host::GetProfileString("drives", "d", "", 1024, file), "fixed,/data");
    EXPECT_EQ(host::GetProfileSection("Drives", 32767, file),
              QStringList({"C=fixed,/", "D=fixed,/data"}));
    EXPECT_EQ(host::GetProfileKeys("Drives", 32767, file), QStringList({"C", "D"}));
    ASSERT_TRUE(host::DeleteProfileKey("Drives", "c", file));
    // Deleting a section that is not there still reports success.
    ASSERT_TRUE(host::DeleteProfileSection("Other", file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[Drives]\nD=fixed,/data\n");
    ASSERT_TRUE(host::DeleteProfileSection("drives", file));
    // Deleting the last section leaves an empty file rather than removing it.
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// A batch gives exactly what the same changes give one by one, in one write.
TEST_F(ProfileTest, BatchEqualsTheSameChangesOneByOne) {
    // The start holds duplicate BackupFile sections in different case, a bare [Empty] header, and
    // both CRLF and LF lines.
    const QByteArray start =
        "; note\r\n[Settings]\r\nAutoStart = 0\r\n[BackupFile]\r\na=1\r\nA=dup\r\n[Empty]\r\n"
        "[BackupDir]\nDir0=D:\\B\n[backupfile]\nz=9\n";
    using Step = std::function<void(ProfileBatch*, const QString* file)>;
    // Each step runs on a batch, or (file given) at once.
    const std::vector<Step> steps = {
        [](ProfileBatch* b, const QString* f) {
            if (b) {
                // "X" matches "x" without regard to case, so it replaces that value, just as the
                // one-by-one writes do. The "\n" value is refused, and "bad" is not written.
                b->ReplaceSection("BackupFile",
                                  {{"x", "<1"}, {"Y", "<2"}, {"X", "<3"}, {"bad", "\n"}});
                return;
            }
            DeleteProfileSection("BackupFile", *f);
            WriteProfileString("BackupFile", "x", "<1", *f);
            WriteProfileString("backupfile", "Y", "<2", *f);
            WriteProfileString("BackupFile", "X", "<3", *f);
        },
        [](ProfileBatch* b, const QString* f) {
            if (b) {
                b->ReplaceSection("Empty", {{"k", "1"}});  // a bare header takes the keys
                return;
            }
            WriteProfileString("Empty", "k", "1", *f);
        },
        [](ProfileBatch* b, const QString* f) {
            if (b) {
                b->ReplaceSection("Last", {{"a", "1"}});
                // The second ReplaceSection drops "a", matching the delete and rewrite of the
                // one-by-one path. "Gone" is absent and given no keys, so it changes nothing.
                b->ReplaceSection("Last", {{"b", "2"}});  // the last section, replaced
                b->ReplaceSection("Gone", {});
                return;
            }
            WriteProfileString("Last", "a", "1", *f);
            DeleteProfileSection("Last", *f);
            WriteProfileString("Last", "b", "2", *f);
        },
        [](ProfileBatch* b, const QString* f) {
            // The void cast gives both branches of the conditional the same type.
            b ? b->ClearSection("BackupFile") : void(DeleteProfileSection("BackupFile", *f));
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->Write("BackupFile", "x", "<4")
              : void(WriteProfileString("BackupFile", "x", "<4", *f));
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->Write("Settings", "AUTOSTART", "1")
              : void(WriteProfileString("Settings", "AUTOSTART", "1", *f));
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->Write("Settings", "PlaySound", "0")
              : void(WriteProfileString("Settings", "PlaySound", "0", *f));
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->DeleteKey("BackupDir", "dir0") : void(DeleteProfileKey("BackupDir", "dir0", *f));
        },
        [](ProfileBatch* b, const QString*) {
            if (b) {
                // This step has no one-by-one counterpart: once dir0 is deleted the header stands
                // empty, and clearing it must keep it, as the single delete did.
                b->ClearSection("BackupDir");  // now a bare header: it stays
            }
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->Write("New", "k", "v") : void(WriteProfileString("New", "k", "v", *f));
        },
        [](ProfileBatch* b, const QString* f) {
            b ? b->DeleteSection("New") : void(DeleteProfileSection("New", *f));
        },
        [](ProfileBatch* b, const QString*) {
            if (b) {
                // The refused write has no counterpart either, so equal bytes prove that a refusal
                // drops only that write and keeps the rest of the batch.
                b->Write("Settings", "bad", "a\nb");  // refused, the rest goes on
            }
        },
    };
    Put(start);
    for (const Step& s : steps) {
        const QString file = Ini();
        // The first run applies each step at once to the file, and its bytes become the expected
        // result.
        s(nullptr, &file);
    }
    const QByteArray oneByOne = Bytes();

    Put(start);
    ProfileBatch batch;
    for (const Step& s : steps) {
        s(&batch, nullptr);
    }
    InjectFault("write", ENOSPC, 1, 1);  // a second write would fail
    // A Commit that succeeds returns 0.
    EXPECT_EQ(batch.Commit(Ini()), 0);
    EXPECT_EQ(Bytes(), oneByOne);
    // The skip took the one write; a second would have taken the fault and failed.
    EXPECT_EQ(TakeFault("write"), ENOSPC);
    ClearFaults();

    // Nothing to change (a section cleared and written again as it was): nothing written, not
    // even into a place that takes no file.
    ProfileBatch same;
    same.Write("Settings", "AutoStart", "1");
    same.ClearSection("BackupDir");
    same.ReplaceSection("BackupFile", {{"x", "<4"}});
    // Every value already matches the file, so Commit must write nothing; the armed create failure
    // would make any write attempt fail.
    InjectFault("ini-create", EROFS);
    EXPECT_EQ(same.Commit(Ini()), 0);
    EXPECT_EQ(Bytes(), oneByOne);
}

TEST_F(ProfileTest, FailedBatchLeavesTheFileByteForByte) {
    const QByteArray old = "[Settings]\r\nAutoStart=0\r\n[BackupFile]\r\nx=<C:\\a>D:\\b|*?\r\n";
    struct FaultCase {
        const char* point;
        int err;
        int number;
    };
    // Each failure point has the number that Commit must return when that step fails; it is
    // checked alongside the unchanged bytes.
    const FaultCase cases[] = {{"ini-read", EIO, 57},
                               {"ini-create", EROFS, 70},
                               {"write", ENOSPC, 61},
                               {"ini-sync", EIO, 57},
                               {"ini-rename", EACCES, 70}};
    for (const FaultCase& c : cases) {
        Put(old);
        ProfileBatch batch;
        batch.ClearSection("BackupFile");
        batch.Write("BackupFile", "y", "<C:\\b>D:\\b|*?");
        batch.Write("Settings", "AutoStart", "1");
        InjectFault(c.point, c.err);
        EXPECT_EQ(batch.Commit(Ini()), c.number) << c.point;
        EXPECT_EQ(Bytes(), old) << c.point;
        // Whichever step fails, only the old file and TbDrives.ini may be left, with no temporary
        // file.
        EXPECT_EQ(Entries(HostProgramDir()), QStringList({"TbConfig.ini", "TbDrives.ini"}))
            << c.point;
        ClearFaults();
    }
    // A drive that is not ready, a folder that does not exist.
    ProfileBatch batch;
    batch.Write("S", "k", "1");
    MapDrive('E', "removable", Root() + "/pulled");
    // A drive that is not ready and a folder that does not exist each give their own number.
    EXPECT_EQ(batch.Commit("E:\\TbConfig.ini"), 71);
    EXPECT_EQ(batch.Commit("C:\\Nowhere\\TbConfig.ini"), 76);
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileAndReadsGoOn) {
    Put("[S]\nk=1\n");
    // While the file is refused, writes and batch commits fail but reads still work; an empty
    // argument lifts the refusal.
    RefuseProfileWrites(Ini());
    EXPECT_FALSE(WriteProfileString("S", "k", "2", Ini()));
    EXPECT_FALSE(DeleteProfileSection("S", Ini()));
    ProfileBatch batch;
    batch.Write("S", "k", "3");
    // A refused commit returns the same number as a failed create or rename.
    EXPECT_EQ(batch.Commit(Ini()), 70);
    EXPECT_EQ(Bytes(), "[S]\nk=1\n");
    EXPECT_EQ(Read("S", "k"), "1");
    RefuseProfileWrites({});
    EXPECT_TRUE(WriteProfileString("S", "k", "2", Ini()));
    EXPECT_EQ(Bytes(), "[S]\nk=2\n");
}

// While a ProfileGroup lives, writes to its file succeed and reads see them, but the file itself
// changes only when the group ends.
TEST_F(ProfileTest, GroupReadsItsOwnWritesAndReplacesTheFileOnceAtItsEnd) {
    const QByteArray start = "[Color]\nBackColor=1\n[Settings]\nAutoStart=0\nTargetDir=x\n";
    struct Change {
        const char* section;
        const char* key;
        const char* value;  // null: the key goes
    };
    const Change changes[] = {
        {"Color", "NormalColor", "2"},      {"Settings", "TargetDir", "0"},
        {"Schedule", "Action", "0"},        {"Schedule", "ScheduleOption", "0"},
        {"Settings", "AutoStart", nullptr}, {"color", "normalcolor", "3"}};
    auto apply = [&](const Change& c) {
        return c.value ? WriteProfileString(c.section, c.key, c.value, Ini())
                       : DeleteProfileKey(c.section, c.key, Ini());
    };
    Put(start);
    for (const Change& c : changes) {
        apply(c);
    }
    const QByteArray oneByOne = Bytes();

    Put(start);
    {
        ProfileGroup group(Ini());
        for (const Change& c : changes) {
            SCOPED_TRACE(c.key);
            EXPECT_TRUE(apply(c));
            EXPECT_EQ(Read(c.section, c.key), c.value ? QString(c.value) : QString("-"));
            // Inside the group the file on disk still holds the starting bytes.
            EXPECT_EQ(Bytes(), start);  // the file waits for the group's end
        }
        EXPECT_EQ(GetProfileKeys("Schedule", 1024, Ini()),
                  QStringList({"Action", "ScheduleOption"}));
        // The fault is armed just before the group ends, so only the end's single replacement
        // takes the first write.
        InjectFault("write", ENOSPC, 1, 1);  // a second write would fail
    }
    EXPECT_EQ(Bytes(), oneByOne);
    EXPECT_EQ(TakeFault("write"), ENOSPC);  // one write took them all
    ClearFaults();
    EXPECT_EQ(Entries(HostProgramDir()), QStringList({"TbConfig.ini", "TbDrives.ini"}));
    // After the group every write goes to the file at once again.
    EXPECT_TRUE(WriteProfileString("Color", "NormalColor", "4", Ini()));
    EXPECT_TRUE(Bytes().contains("NormalColor=4"));

    // A group that changes nothing writes nothing, not even into a place that takes no file.
    Put(start);
    {
        // A rewrite of an unchanged value inside a group leaves nothing to write when the group
        // ends.
        ProfileGroup group(Ini());
        EXPECT_EQ(Read("Color", "BackColor"), "1");
        EXPECT_TRUE(WriteProfileString("Color", "BackColor", "1", Ini()));
        InjectFault("ini-create", EROFS);
    }
    ClearFaults();
    EXPECT_EQ(Bytes(), start);
}

TEST_F(ProfileTest, GroupWhoseEndFailsLeavesTheFileAndItsReadsAsTheyWere) {
    const QByteArray start = "[Settings]\nAutoStart=0\n";
    // The group's end fails at each point in turn; its writes must be lost from the file and from
    // later reads alike.
    for (const char* point : {"write", "ini-sync", "ini-rename"}) {
        SCOPED_TRACE(point);
        Put(start);
        {
            ProfileGroup group(Ini());
            WriteProfileString("Settings", "AutoStart", "1", Ini());
            // The fault is armed after the held write, so it hits only the write at the group's
            // end.
            InjectFault(point, ENOSPC);
        }
        ClearFaults();
        EXPECT_EQ(Bytes(), start);
        EXPECT_EQ(Read("Settings", "AutoStart"), "0");  // the lost write is not seen either
    }
    // Refused writes stay refused in a group.
    RefuseProfileWrites(Ini());
    {
        ProfileGroup group(Ini());
        EXPECT_FALSE(WriteProfileString("Settings", "AutoStart", "1", Ini()));
        EXPECT_EQ(Read("Settings", "AutoStart"), "0");
    }
    RefuseProfileWrites({});
    EXPECT_EQ(Bytes(), start);
    // A file on a drive that is not ready makes no group: reads and writes go the usual way.
    MapDrive('E', "removable", Root() + "/pulled");
    {
        // The group cannot be made here, so the calls inside it fail or give defaults at once, as
        // they would outside any group.
        ProfileGroup group(QStringLiteral("E:\\TbConfig.ini"));
        EXPECT_EQ(GetProfileString("S", "k", "-", 1024, "E:\\TbConfig.ini"), "-");
        EXPECT_FALSE(WriteProfileString("S", "k", "1", "E:\\TbConfig.ini"));
    }
}

// ProbeProfile reports apart whether the file can be read and whether it can be replaced, with 0
// meaning usable.
TEST_F(ProfileTest, ProbeTellsWhatKeepsAFileFromUse) {
    struct ProbeCase {
        const char* what;
        std::function<void()> spoil;
        int read;
        int write;
    };
    const QString ini = Host(Ini());
    const ProbeCase cases[] = {
        {"no file yet", [&] { QFile::remove(ini); }, 0, 0},
        {"a readable file", [&] { Put("[S]\nk=1\n"); }, 0, 0},
        {"a folder in its place",
         [&] {
             QFile::remove(ini);
             QDir().mkpath(ini);
         },
         75, 0},
        {"a read error",
         [&] {
             Put("[S]\n");
             InjectFault("ini-read", EIO);
         },
         57, 0},
        {"a folder that takes no file", [&] { InjectFault("ini-create", EROFS); }, 0, 70},
        {"a drive that is not ready", [&] { MapDrive('C', "fixed", Root() + "/gone"); }, 71, 0},
    };
    for (const ProbeCase& c : cases) {
        c.spoil();
        const ProfileUse use = ProbeProfile(Ini());
        EXPECT_EQ(use.readError, c.read) << c.what;
        EXPECT_EQ(use.writeError, c.write) << c.what;
        // Faults are cleared and the folder that the third case put in the file's place is
        // removed, so each case starts clean.
        ClearFaults();
        QDir(ini).removeRecursively();
    }
}

// RemoveProfileLeftovers deletes regular files named ".TbConfig.ini.tmp<pid>-<number>" whose
// process is not running or that are two hours old. It returns how many went, and it leaves
// near-misses of the name, other files' leftovers, folders and links.
TEST_F(ProfileTest, LeftoversOfKilledWritersGoAndNothingElse) {
    Put("[S]\nk=1\n");
    const QString dir = HostProgramDir();
    const pid_t dead = [] {
        // The child exits at once and is reaped, so its pid names a process that no longer runs.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::_exit(0);
        }
        ::waitpid(pid, nullptr, 0);
        return pid;
    }();
    // Each leftover holds a cut-off write; a positive age moves its modification time that many
    // seconds back.
    auto make = [&](const QString& name, qint64 ageSeconds = 0) {
        QFile f(dir + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nk=");
        f.flush();
        if (ageSeconds > 0) {
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                      QFileDevice::FileModificationTime));
        }
    };
    const QString d = QString::number(dead);
    make(".TbConfig.ini.tmp" + d + "-0");                            // goes
    make(".TbConfig.ini.tmp" + QString::number(::getpid()) + "-7");  // ours, not running: goes
    // Pid 1 is always running, so only the two-hour age lets this one go.
    make(".TbConfig.ini.tmp1-1", 7200);                              // two hours old: goes
    make(".TbConfig.ini.tmp1-2");                                    // a running process's: stays
    make(".TbConfig.ini.tmp" + d + "-3.bak");                        // stays
    make(".TbConfig.ini.tmp" + d + "-");                             // stays
    make(".TbConfig.ini.tmp-4");                                     // stays
    make(".TbDrives.ini.tmp" + d + "-5");                            // another file's: stays
    make("TbConfig.ini.tmp" + d + "-6");                             // stays
    ASSERT_TRUE(QDir(dir).mkdir(".TbConfig.ini.tmp" + d + "-8"));    // a folder: stays
    // A link named like a leftover stays, and the real config behind it must not be touched.
    ASSERT_TRUE(QFile::link(dir + "/TbConfig.ini", dir + "/.TbConfig.ini.tmp" + d + "-9"));

    EXPECT_EQ(RemoveProfileLeftovers(Ini()), 3);
    QStringList left = Entries(dir);
    left.sort();
    QStringList expected({".TbConfig.ini.tmp-4", ".TbConfig.ini.tmp" + d + "-",
                          ".TbConfig.ini.tmp" + d + "-3.bak", ".TbConfig.ini.tmp" + d + "-8",
                          ".TbConfig.ini.tmp" + d + "-9", ".TbConfig.ini.tmp1-2",
                          ".TbDrives.ini.tmp" + d + "-5", "TbConfig.ini",
                          "TbConfig.ini.tmp" + d + "-6", "TbDrives.ini"});
    expected.sort();
    EXPECT_EQ(left, expected);
    // The real config keeps its bytes after the cleanup.
    EXPECT_EQ(Bytes(), "[S]\nk=1\n");
}

}  // namespace
