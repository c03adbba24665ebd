/*
 * Checks the shell layer from platform/Shell.h. SHFileOperation copies and deletes drive paths,
 * moving items to the home trash or a mount's top trash, refusing at mount points, handling links
 * and offering a progress window that may cancel. OpenDocument, ShowInFolder and
 * ShowItemProperties hand their targets to QDesktopServices. The fixture installs a ShellUi whose
 * callbacks record every progress question and error box and answer with cancelAnswer, so no
 * window appears and exact texts can be checked. Step and item hooks slow down or interrupt an
 * operation at chosen points, and TearDown removes them together with the UI.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Drives.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "support/Mounts.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

// Catches what QDesktopServices would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Registers this object for the four schemes, so opening such a URL calls the open slot
    // instead of starting a program. The slot is found by its name, so open must stay a slot
    // taking a QUrl.
    UrlCatcher() {
        for (const char* scheme : {"file", "http", "https", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Removes the handlers again, so later tests do not reach a destroyed catcher.
    ~UrlCatcher() override {
        for (const char* scheme : {"file", "http", "https", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    // URLs in the order they were handed over.
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class ShellTest : public TbTest {
  protected:
    void SetUp() override {
        TbTest::SetUp();
        // Each callback captures this, so the UI is replaced in TearDown before the fixture goes
        // away. progressCancelled records the item the window was shown for and answers with
        // cancelAnswer as it stands at the moment of the question.
        ShellUi ui;
        ui.progressCancelled = [this](const QString& item) {
            progressItems.append(item);
            return cancelAnswer;
        };
        ui.showError = [this](const QString& text) { errors.append(text); };
        ui.closeProgress = [this] { ++progressClosed; };
        SetShellUi(std::move(ui));
    }
    void TearDown() override {
        // Hooks and UI are cleared before the base teardown, since their lambdas point into this
        // fixture.
        SetShellStepHook({});
        SetShellUi({});
        TbTest::TearDown();
    }

    // Runs one SHFileOperation. flags default to 16, which these tests use for a delete for good,
    // while 80 moves items to the trash. fAnyOperationsAborted is handed back only when aborted is
    // given.
    int Run(int func, const QString& from, const QString& to = {}, int flags = 16,
            bool* aborted = nullptr) {
        SHFILEOPSTRUCT op;
        op.wFunc = func;
        op.pFrom = from;
        op.pTo = to;
        op.fFlags = flags;
        const int rc = SHFileOperation(op);
        if (aborted) {
            *aborted = op.fAnyOperationsAborted;
        }
        return rc;
    }
    int Copy(const QString& from, const QString& to) { return Run(FO_COPY, from, to); }
    int Delete(const QString& path, int flags) { return Run(FO_DELETE, path, {}, flags); }

    QString HomeTrash() const { return Root() + "/data/Trash"; }
    // Lists hidden and system entries too, so a leftover temporary or trash folder of any name is
    // seen.
    static QStringList Names(const QString& hostFolder) {
        return QDir(hostFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The Path= of a .trashinfo, decoded.
    static QString TrashedPath(const QString& infoFile) {
        QFile f(infoFile);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        // The first line must be the trash info header, and any DeletionDate must parse as an ISO
        // date. Path= is percent-decoded and turned into a file name, so a name with '#' or '%'
        // comes back as written. An unreadable file, or one without Path=, gives an empty string.
        const QList<QByteArray> lines = f.readAll().split('\n');
        EXPECT_EQ(lines.value(0), "[Trash Info]");
        for (const QByteArray& line : lines) {
            if (line.startsWith("DeletionDate=")) {
                EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate)
                                .isValid());
            }
        }
        for (const QByteArray& line : lines) {
            if (line.startsWith("Path=")) {
                return QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
            }
        }
        return {};
    }
    void Link(const QString& target, const QString& drivePath) const {
        // Makes the link's parent folder first and writes target verbatim, so a relative target
        // such as ../Outside/dir stays relative to the link.
        QDir().mkpath(QFileInfo(Host(drivePath)).absolutePath());
        ASSERT_EQ(symlink(QFile::encodeName(target).constData(),
                          QFile::encodeName(Host(drivePath)).constData()),
                  0);
    }
    static QString LinkText(const QString& host) { return QFileInfo(host).symLinkTarget(); }

    // Texts of the error boxes shown, in order.
    QStringList errors;
    // Items the progress window asked about, in order.
    QStringList progressItems;
    // Answer to every progress question; false lets the operation go on.
    bool cancelAnswer = false;
    // How often the progress window was closed.
    int progressClosed = 0;
};

TEST_F(ShellTest, CopiesAFileIntoTheTargetFolderMakingIt) {
    WriteFile("C:\\Data\\a.txt", "new");
    // D:\Backup\Data does not exist beforehand; the copy makes the whole target folder.
    EXPECT_EQ(Copy("C:\\Data\\a.txt", "D:\\Backup\\Data"), 0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "new");
    EXPECT_EQ(Names(Host("D:\\Backup\\Data")), QStringList{"a.txt"});  // no temporary left
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, CopyReplacesAReadOnlyCopyWithoutAsking) {
    WriteFile("C:\\Data\\a.txt", "new");
    WriteFile("D:\\Backup\\a.txt", "old copy");
    // The old copy is readable only by its owner, yet the copy replaces it and leaves no other
    // entry behind.
    ASSERT_TRUE(QFile::setPermissions(Host("D:\\Backup\\a.txt"), QFile::ReadOwner));
    EXPECT_EQ(Copy("C:\\Data\\a.txt", "D:\\Backup"), 0);
    EXPECT_EQ(ReadFile("D:\\Backup\\a.txt"), "new");
    EXPECT_EQ(Names(Host("D:\\Backup")), QStringList{"a.txt"});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, CopyMergesAFolderTreeIntoTheTarget) {
    WriteFile("C:\\Docs\\a.txt", "A2");
    WriteFile("C:\\Docs\\sub\\b.txt", "B");
    WriteFile("C:\\Docs\\sub\\deep\\c.txt", "C");
    MakeDirs("C:\\Docs\\empty");
    WriteFile("D:\\Bk\\Docs\\a.txt", "A1");
    ASSERT_TRUE(QFile::setPermissions(Host("D:\\Bk\\Docs\\a.txt"), QFile::ReadOwner));
    WriteFile("D:\\Bk\\Docs\\old.txt", "kept");
    MakeDirs("D:\\Bk\\Docs\\sub");

    // Merging keeps old.txt, which the source lacks, replaces the read-only a.txt, fills the
    // existing sub folder and recreates the empty folder.
    EXPECT_EQ(Copy("C:\\Docs", "D:\\Bk"), 0);
    EXPECT_EQ(ReadFile("D:\\Bk\\Docs\\a.txt"), "A2");
    EXPECT_EQ(ReadFile("D:\\Bk\\Docs\\old.txt"), "kept");
    EXPECT_EQ(ReadFile("D:\\Bk\\Docs\\sub\\b.txt"), "B");
    EXPECT_EQ(ReadFile("D:\\Bk\\Docs\\sub\\deep\\c.txt"), "C");
    EXPECT_TRUE(QFileInfo(Host("D:\\Bk\\Docs\\empty")).isDir());
    EXPECT_EQ(Names(Host("D:\\Bk\\Docs")), (QStringList{"a.txt", "empty", "old.txt", "sub"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, CopyRefusesAFileOverAFolderAndAFolderOverAFile) {
    // A file over a folder: the folder and its content stay.
    WriteFile("C:\\S\\x", "file");
    WriteFile("D:\\T\\x\\inside.txt", "in");
    // The copy fails and the folder keeps its content. The single box begins with the copy prefix
    // and the source path.
    EXPECT_NE(Copy("C:\\S\\x", "D:\\T"), 0);
    EXPECT_EQ(ReadFile("D:\\T\\x\\inside.txt"), "in");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("無法複製 C:\\S\\x：")))
        << errors[0].toStdString();

    // A folder over a file.
    errors.clear();
    WriteFile("C:\\S\\Docs\\a.txt", "a");
    WriteFile("D:\\T\\Docs", "a file");
    EXPECT_NE(Copy("C:\\S\\Docs", "D:\\T"), 0);
    EXPECT_EQ(ReadFile("D:\\T\\Docs"), "a file");
    EXPECT_EQ(errors.size(), 1);

    // Deeper in a merged tree: the folder's sub-folder meets a file.
    errors.clear();
    WriteFile("C:\\S\\Tree\\sub\\b.txt", "b");
    WriteFile("D:\\T\\Tree\\sub", "a file");
    // In a merge the box names the inner path where the conflict arose, not the top folder.
    EXPECT_NE(Copy("C:\\S\\Tree", "D:\\T"), 0);
    EXPECT_EQ(ReadFile("D:\\T\\Tree\\sub"), "a file");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("C:\\S\\Tree\\sub"))) << errors[0].toStdString();

    // A link to a folder in the target is no folder to merge into: nothing is written through it.
    errors.clear();
    MakeDirs("C:\\Elsewhere");
    WriteFile("C:\\S\\Via\\v.txt", "v");
    MakeDirs("D:\\T");
    Link(Host("C:\\Elsewhere"), "D:\\T\\Via");
    // The copy fails, and Elsewhere stays empty, so nothing was written through the link.
    EXPECT_NE(Copy("C:\\S\\Via", "D:\\T"), 0);
    EXPECT_TRUE(Names(Host("C:\\Elsewhere")).isEmpty());
}

// A link to a file is copied by its content (a copy that is a link would hold nothing once the
// file goes); a link to a folder is recreated with its own text and never followed.
TEST_F(ShellTest, CopyTakesLinkedFilesByContentAndNeverFollowsFolderLinks) {
    WriteFile("C:\\Outside\\secret.txt", "secret");
    WriteFile("C:\\Outside\\dir\\big.bin", "big");
    WriteFile("C:\\Tree\\plain.txt", "p");
    Link(Host("C:\\Outside\\secret.txt"), "C:\\Tree\\file-link");
    // A relative link whose exact text must survive the copy.
    Link("../Outside/dir", "C:\\Tree\\dir-link");
    Link(Host("C:\\Outside\\secret.txt"), "C:\\TopLink");
    WriteFile("D:\\Bk\\Tree\\file-link", "was a file");  // replaced by the content

    EXPECT_EQ(Copy("C:\\Tree", "D:\\Bk"), 0);
    EXPECT_EQ(ReadFile("D:\\Bk\\Tree\\plain.txt"), "p");
    const QFileInfo fileLink(Host("D:\\Bk\\Tree\\file-link"));
    const QFileInfo dirLink(Host("D:\\Bk\\Tree\\dir-link"));
    EXPECT_FALSE(fileLink.isSymLink());
    EXPECT_EQ(ReadFile("D:\\Bk\\Tree\\file-link"), "secret");
    EXPECT_TRUE(dirLink.isSymLink());
    // buf is zeroed and read with one byte to spare, so it is always terminated for the string
    // comparison.
    char buf[256] = {};
    ASSERT_GT(readlink(QFile::encodeName(Host("D:\\Bk\\Tree\\dir-link")).constData(), buf,
                       sizeof buf - 1),
              0);
    EXPECT_STREQ(buf, "../Outside/dir");  // the link's own text, not its target's content
    // Fails only when big.bin is reachable through a dir-link that is no longer a link, which is
    // what following the folder link would leave.
    EXPECT_FALSE(Exists("D:\\Bk\\Tree\\dir-link\\big.bin") &&
                 !QFileInfo(Host("D:\\Bk\\Tree\\dir-link")).isSymLink());

    EXPECT_EQ(Copy("C:\\TopLink", "D:\\Bk"), 0);
    EXPECT_FALSE(QFileInfo(Host("D:\\Bk\\TopLink")).isSymLink());
    EXPECT_EQ(ReadFile("D:\\Bk\\TopLink"), "secret");
    EXPECT_TRUE(errors.isEmpty());

    // A link to nothing, or to a file under no drive, is no file to copy.
    Link("nowhere", "C:\\Dangling");
    // An absolute link to a host file that lies on no drive.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(Host("C:\\Away")).constData()), 0);
    for (const char* bad : {"C:\\Dangling", "C:\\Away"}) {
        errors.clear();
        EXPECT_NE(Copy(bad, "D:\\Bk"), 0) << bad;
        EXPECT_EQ(errors.size(), 1) << bad;
        // bad + 3 skips the three characters of "C:\", so for C:\Dangling the checked name is
        // D:\Bk\Dangling.
        EXPECT_FALSE(QFileInfo(Host(QString("D:\\Bk\\") + (bad + 3))).exists()) << bad;
    }
}

TEST_F(ShellTest, CopyFailuresShowTheirBoxAndAnswerNonzero) {
    WriteFile("C:\\Data\\a.txt");
    WriteFile("C:\\Tree\\a.txt");
    const struct {
        const char* from;
        const char* to;
        const char* shown;  // start of the box text; nullptr: no box
    } cases[] = {
        {"C:\\Data\\missing.txt", "D:\\Bk", "無法複製 C:\\Data\\missing.txt："},
        {"C:\\Data\\a.txt", "G:\\Bk", "無法複製 C:\\Data\\a.txt："},  // CD-ROM target
        {"C:\\Tree", "C:\\Tree\\Inner", "無法複製 C:\\Tree："},       // into itself
        {"C:\\Tree", "C:\\", "無法複製 C:\\Tree："},                  // onto itself
        {"C:\\Data\\a.txt", "Q:\\Bk", "無法複製 C:\\Data\\a.txt："},  // unmapped drive
        {"", "D:\\Bk", nullptr},
        {"C:\\Data\\a.txt", "", nullptr},
    };
    // Each failure answers nonzero. A failing path gets exactly one box, starting with the copy
    // prefix and the source path; an empty source or target fails without a box.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        errors.clear();
        EXPECT_NE(Copy(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), 0);
        if (c.shown) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(c.shown)))
                << errors[0].toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty());
        }
    }
    // Neither the refused CD-ROM target nor the copy into itself created anything.
    EXPECT_FALSE(QFileInfo::exists(Host("G:\\Bk")));
    EXPECT_FALSE(QFileInfo::exists(Host("C:\\Tree\\Inner")));

    // A failing single copy leaves the existing copy whole.
    errors.clear();
    WriteFile("D:\\Bk\\a.txt", "old copy");
    // The injected ENOSPC hits the copy of the data. The earlier copy stays whole, no temporary
    // remains, and the box carries the message for that error.
    InjectFault("copy", ENOSPC);
    EXPECT_NE(Copy("C:\\Data\\a.txt", "D:\\Bk"), 0);
    EXPECT_EQ(ReadFile("D:\\Bk\\a.txt"), "old copy");
    EXPECT_EQ(Names(Host("D:\\Bk")), QStringList{"a.txt"});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("磁碟儲存空間已滿"))) << errors[0].toStdString();
}

TEST_F(ShellTest, PermanentDeleteRemovesFilesAndTrees) {
    WriteFile("C:\\Bk\\a.txt");
    WriteFile("C:\\Bk\\Tree\\b.txt");
    WriteFile("C:\\Bk\\Tree\\sub\\c.txt");
    // A read-only file deep in the tree does not stop the delete for good.
    ASSERT_TRUE(QFile::setPermissions(Host("C:\\Bk\\Tree\\sub\\c.txt"), QFile::ReadOwner));
    EXPECT_EQ(Delete("C:\\Bk\\a.txt", 16), 0);
    EXPECT_EQ(Delete("C:\\Bk\\Tree\\", 16), 0);  // a trailing backslash names the folder
    EXPECT_FALSE(Exists("C:\\Bk\\a.txt"));
    EXPECT_FALSE(Exists("C:\\Bk\\Tree"));
    EXPECT_TRUE(QFileInfo(Host("C:\\Bk")).isDir());
    // A delete for good makes no trash folder.
    EXPECT_FALSE(QFileInfo::exists(HomeTrash()));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, RecycleFlagOnAFixedDriveMovesToTheHomeTrash) {
    // A name with CJK characters, '#' and '%' checks that Path= in the trash info is encoded and
    // decodes back to the host path.
    const QString name = QStringLiteral("報告 #1%.txt");
    WriteFile("C:\\Bk\\" + name, "one");
    WriteFile("C:\\Bk\\Tree\\b.txt", "b");
    const QString fileHost = Host("C:\\Bk\\" + name);
    const QString treeHost = Host("C:\\Bk\\Tree");

    EXPECT_EQ(Delete("C:\\Bk\\" + name, 80), 0);
    EXPECT_EQ(Delete("C:\\Bk\\Tree", 80), 0);
    EXPECT_FALSE(Exists("C:\\Bk\\" + name));
    EXPECT_FALSE(Exists("C:\\Bk\\Tree"));
    // Both the file and the whole tree move under files/, each with an info file named after it
    // plus .trashinfo.
    EXPECT_EQ(QFile(HomeTrash() + "/files/" + name).size(), 3);
    EXPECT_TRUE(QFileInfo::exists(HomeTrash() + "/files/Tree/b.txt"));
    EXPECT_EQ(TrashedPath(HomeTrash() + "/info/" + name + ".trashinfo"), fileHost);
    EXPECT_EQ(TrashedPath(HomeTrash() + "/info/Tree.trashinfo"), treeHost);

    // A second item of the same name gets a name of its own.
    WriteFile("C:\\Bk\\" + name, "two");
    EXPECT_EQ(Delete("C:\\Bk\\" + name, 80), 0);
    // A second item of the same name gets .2 before its extension, while the first trashed copy, 3
    // bytes long, stays as it was.
    const QString second = QStringLiteral("報告 #1%.2.txt");
    EXPECT_EQ(QFile(HomeTrash() + "/files/" + name).size(), 3);
    QFile f(HomeTrash() + "/files/" + second);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "two");
    EXPECT_EQ(TrashedPath(HomeTrash() + "/info/" + second + ".trashinfo"), fileHost);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, HomeTrashIsMadeWhenTheDataFolderDoesNotExistYet) {
    const QString dataHome = Root() + "/fresh/share";
    // Points the data home at a folder that does not exist, so the delete must make the trash and
    // all its parents.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    WriteFile("C:\\Bk\\a.txt");
    EXPECT_EQ(Delete("C:\\Bk\\a.txt", 80), 0);
    EXPECT_TRUE(QFileInfo::exists(dataHome + "/Trash/files/a.txt"));
    EXPECT_EQ(TrashedPath(dataHome + "/Trash/info/a.txt.trashinfo"), Host("C:\\Bk\\a.txt"));
    EXPECT_EQ(QFileInfo(dataHome + "/Trash").permissions() & 0x0077, 0);  // only the owner
}

TEST_F(ShellTest, RecycleFlagOnAnotherFileSystemUsesItsTopTrash) {
    const QString mount = Root() + "/mnt";
    ASSERT_TRUE(QDir().mkpath(mount));
    // Mounting needs privileges; where the tmpfs mount is refused, the test is skipped.
    if (::mount("tb-trash-test", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=1m") !=
        0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    // Detaches the mount when this scope ends, also after a failed assertion returns early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mount)};
    MapDrive('D', "fixed", mount);
    ASSERT_TRUE(QDir().mkpath(mount + "/Bk"));
    QFile(mount + "/Bk/a.txt").open(QIODevice::WriteOnly);

    EXPECT_EQ(Delete("D:\\Bk\\a.txt", 80), 0);
    // The trash lies at the top of the mounted file system, named .Trash- plus the user id, and
    // the home trash stays untouched.
    const QString trash = mount + "/.Trash-" + QString::number(getuid());
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/a.txt"));
    EXPECT_EQ(TrashedPath(trash + "/info/a.txt.trashinfo"), mount + "/Bk/a.txt");
    EXPECT_EQ(QFileInfo(trash).permissions() & 0x0077, 0);
    EXPECT_FALSE(QFileInfo::exists(HomeTrash()));
}

TEST_F(ShellTest, RecycleFlagElsewhereDeletesPermanentlyOrRefuses) {
    const struct {
        const char* path;
        bool deleted;
    } cases[] = {
        {"E:\\Bk\\a.txt", true},   // removable
        {"F:\\Bk\\a.txt", true},   // remote
        {"H:\\Bk\\a.txt", true},   // RAM disk
        {"G:\\Bk\\a.txt", false},  // CD-ROM: refused
    };
    // On removable, remote and RAM-disk drives, flag 80 deletes for good. A CD-ROM refuses both
    // flags, which gives one box for each attempt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errors.clear();
        const QString path = QString::fromLatin1(c.path);
        WriteFile(path);
        WriteFile(path.left(3) + "Tree\\b.txt");
        if (c.deleted) {
            EXPECT_EQ(Delete(path, 80), 0);
            EXPECT_EQ(Delete(path.left(3) + "Tree", 80), 0);
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_NE(Delete(path, 80), 0);
            EXPECT_NE(Delete(path, 16), 0);
            EXPECT_EQ(errors.size(), 2);
        }
        EXPECT_EQ(Exists(path), !c.deleted);
        // No per-user trash folder is made at any drive root.
        EXPECT_FALSE(Names(Host(path.left(3))).contains(".Trash-" + QString::number(getuid())));
    }
    EXPECT_FALSE(QFileInfo::exists(HomeTrash()));
}

TEST_F(ShellTest, DeleteRemovesLinksButNeverTheirTargets) {
    // Flags 16 run first, then 80, so the trash checks after the loop see only the items from the
    // second pass.
    for (const int flags : {16, 80}) {
        SCOPED_TRACE(flags);
        const QString base = QStringLiteral("C:\\Case%1").arg(flags);
        WriteFile(base + "\\Keep\\precious.txt", "precious");
        WriteFile(base + "\\Keep\\dir\\inner.txt", "inner");
        Link(Host(base + "\\Keep\\precious.txt"), base + "\\file-link");
        Link(Host(base + "\\Keep\\dir"), base + "\\Tree\\dir-link");
        Link(Host(base + "\\Keep\\precious.txt"), base + "\\Tree\\sub\\file-link");
        WriteFile(base + "\\Tree\\plain.txt");

        EXPECT_EQ(Delete(base + "\\file-link", flags), 0);
        EXPECT_EQ(Delete(base + "\\Tree", flags), 0);
        EXPECT_FALSE(Exists(base + "\\file-link"));
        EXPECT_FALSE(Exists(base + "\\Tree"));
        EXPECT_EQ(ReadFile(base + "\\Keep\\precious.txt"), "precious");
        EXPECT_EQ(ReadFile(base + "\\Keep\\dir\\inner.txt"), "inner");
    }
    // In the trash the links stay links.
    EXPECT_TRUE(QFileInfo(HomeTrash() + "/files/file-link").isSymLink());
    EXPECT_TRUE(QFileInfo(HomeTrash() + "/files/Tree/dir-link").isSymLink());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShellTest, DeleteFailuresShowTheirBox) {
    WriteFile("C:\\Bk\\a.txt");
    WriteFile("C:\\Bk\\b.txt");
    WriteFile("C:\\Bk\\Tree\\c.txt");
    const struct {
        const char* path;
        int flags;
        const char* fault;  // injected errno call, or nullptr
        const char* shown;
    } cases[] = {
        {"C:\\Bk\\*.txt", 16, nullptr, "無法刪除 C:\\Bk\\*.txt："},  // no wildcards
        {"C:\\Bk\\?.txt", 80, nullptr, "無法刪除 C:\\Bk\\?.txt："},
        {"C:\\Bk\\missing.txt", 16, nullptr, "無法刪除 C:\\Bk\\missing.txt："},
        {"C:\\", 16, nullptr, "無法刪除 C:\\："},  // never a whole drive
        {"C:\\Bk\\a.txt", 80, "trash", "無法將 C:\\Bk\\a.txt 移到垃圾桶："},
        {"C:\\Bk\\a.txt", 16, "unlink", "無法刪除 C:\\Bk\\a.txt："},
        {"C:\\Bk\\Tree", 16, "rmdir", "無法刪除 C:\\Bk\\Tree："},
    };
    // Each case gets one box that starts with its prefix and the path. A fault name injects EACCES
    // into that step, and ClearFaults drops it before the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errors.clear();
        if (c.fault) {
            InjectFault(c.fault, EACCES);
        }
        EXPECT_NE(Delete(QString::fromUtf8(c.path), c.flags), 0);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(c.shown))) << errors[0].toStdString();
        ClearFaults();
    }
    // After every refusal all items still exist, and the failed move to the trash left no info
    // file behind.
    EXPECT_TRUE(Exists("C:\\Bk\\a.txt"));
    EXPECT_TRUE(Exists("C:\\Bk\\b.txt"));
    EXPECT_TRUE(QFileInfo(Host("C:\\Bk\\Tree")).isDir());
    EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/info/a.txt.trashinfo"));
}

TEST_F(ShellTest, CancelStopsAfterTheCurrentItemAndAnswersAborted) {
    // Both functions run on 40 files with a 50 ms step hook, about 2 s in all. The progress
    // question therefore comes once, after the first second, and its Cancel stops the operation
    // after the current item.
    for (const int func : {FO_COPY, FO_DELETE}) {
        SCOPED_TRACE(func);
        for (int i = 0; i < 40; ++i) {
            WriteFile(QStringLiteral("C:\\Big\\f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        }
        progressItems.clear();
        progressClosed = 0;
        cancelAnswer = true;
        SetShellStepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        bool aborted = false;
        const auto start = std::chrono::steady_clock::now();
        const int rc = Run(func, "C:\\Big", func == FO_COPY ? "D:\\Bk" : "", 16, &aborted);
        const auto took = std::chrono::steady_clock::now() - start;
        SetShellStepHook({});

        // A cancel answers ERROR_CANCELLED with fAnyOperationsAborted set and no box, and the
        // window closes exactly once.
        EXPECT_EQ(rc, ERROR_CANCELLED);
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(errors.isEmpty());
        ASSERT_EQ(progressItems.size(), 1);
        EXPECT_TRUE(progressItems[0].startsWith(QStringLiteral("C:\\Big")))
            << progressItems[0].toStdString();
        EXPECT_EQ(progressClosed, 1);
        EXPECT_GE(took, std::chrono::milliseconds(900));  // not before the first second
        const int left = Names(Host("C:\\Big")).size();
        // Copying leaves the source whole and copies some but not all files; deleting leaves some
        // files behind.
        if (func == FO_COPY) {
            const int copied = Names(Host("D:\\Bk\\Big")).size();
            EXPECT_GT(copied, 0);
            EXPECT_LT(copied, 40);
            EXPECT_EQ(left, 40);
        } else {
            EXPECT_GT(left, 0);
            EXPECT_LT(left, 40);
        }
    }
}

// A cancel must stop a large single file inside its copy, not after it: the copy gives up
// between chunks, the earlier copy stays as it was, and nothing half-made is left.
TEST_F(ShellTest, CancelStopsALargeFileCopyBetweenChunksAndKeepsTheOldCopy) {
    // 8 chunks of 8 << 20 bytes, 8 MiB each, make a 64 MiB file.
    const int chunks = 8;
    WriteFile("C:\\big.bin", QByteArray(chunks * (8 << 20), 'n'));
    WriteFile("D:\\Bk\\big.bin", "old");
    cancelAnswer = true;
    std::atomic<int> pauses{0};
    // Each pause takes 300 ms, so the first second has passed after a few pauses, and the answered
    // Cancel must stop the copy before all eight chunks are done.
    SetShellStepHook([&] {
        ++pauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    bool aborted = false;
    const int rc = Run(FO_COPY, "C:\\big.bin", "D:\\Bk", 16, &aborted);
    SetShellStepHook({});

    EXPECT_EQ(rc, ERROR_CANCELLED);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_LT(pauses.load(), chunks);  // once before the file, then between its chunks
    // The old copy is untouched, and no half-written file remains beside it.
    EXPECT_EQ(ReadFile("D:\\Bk\\big.bin"), "old");
    EXPECT_EQ(Names(Host("D:\\Bk")), QStringList{"big.bin"});
}

TEST_F(ShellTest, EventsKeepRunningWhileAnOperationWorks) {
    for (int i = 0; i < 30; ++i) {
        WriteFile(QStringLiteral("C:\\Big\\f%1.txt").arg(i));
    }
    // 30 steps of 50 ms give about 1.5 s of work. The 100 ms timer can only tick if the operation
    // keeps the event loop running.
    SetShellStepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    EXPECT_EQ(Copy("C:\\Big", "D:\\Bk"), 0);
    EXPECT_GE(ticks, 5);                 // about 1.5 s of work
    EXPECT_GE(progressItems.size(), 1);  // asked after the first second, not cancelled
    EXPECT_EQ(progressClosed, 1);
    EXPECT_EQ(Names(Host("D:\\Bk\\Big")).size(), 30);
}

// A copy that flushes its target: the flush is the operation's last step, under its progress
// window, which comes once copy and flush have run a second; a Cancel while the flush runs gives
// the copy up after it. A silent operation never shows the window and so cannot be cancelled.
TEST_F(ShellTest, TheFlushOfACopyRunsUnderItsProgressWindowAndASilentOperationHasNone) {
    const struct {
        const char* what;
        int func;
        bool flush;
        int flags;
        bool cancel;
        int rc;
        bool asked;
    } cases[] = {
        {"flushed copy", FO_COPY, true, 16, false, 0, true},
        {"flushed copy, cancelled", FO_COPY, true, 16, true, ERROR_CANCELLED, true},
        {"silent copy", FO_COPY, false, 16 | FOF_SILENT, true, 0, false},
        {"silent delete", FO_DELETE, false, 16 | FOF_SILENT, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("C:\\Tree\\a.txt", "a");
        WriteFile("C:\\Tree\\Sub\\b.txt", "b");
        progressItems.clear();
        progressClosed = 0;
        cancelAnswer = c.cancel;
        // flushSteps counts the calls for the target item D:\Bk, which is the flush. Only the
        // first of them sleeps 1.3 s, longer than the second after which the window comes.
        std::atomic<int> flushSteps{0};
        // The files go at once; the flush, or every step of a silent operation, takes longer
        // than the second after which the window comes.
        SetShellItemHook([&](const QString& item) {
            if (item == QStringLiteral("D:\\Bk") && c.flush) {
                if (flushSteps++ == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
                }
            } else if (!c.flush) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
        });
        // Filled by hand because Run cannot set flushTarget.
        SHFILEOPSTRUCT op;
        op.wFunc = c.func;
        op.pFrom = "C:\\Tree";
        op.pTo = c.func == FO_COPY ? "D:\\Bk" : "";
        op.fFlags = c.flags;
        op.flushTarget = c.flush;
        EXPECT_EQ(SHFileOperation(op), c.rc);
        SetShellStepHook({});
        // Aborted is set exactly when the answer is ERROR_CANCELLED. The silent cases answer 0
        // although cancelAnswer is true, since no question is ever asked.
        EXPECT_EQ(op.fAnyOperationsAborted, c.rc == ERROR_CANCELLED);
        EXPECT_EQ(!progressItems.isEmpty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(progressItems.last(), QStringLiteral("D:\\Bk"));  // the flush
        }
        if (c.flush) {
            // Before and after the flush; a Cancel that came before it began skips it.
            EXPECT_EQ(flushSteps.load(), c.cancel ? 1 : 2);
        }
        EXPECT_TRUE(errors.isEmpty());
        // The target is emptied so that each case copies into a fresh D:\Bk.
        QDir(Host("D:\\Bk")).removeRecursively();
    }
}

TEST_F(ShellTest, OpenDocumentOpensDrivePathsAndWebAndMailAddressesOnly) {
    // Installed before any call, so nothing is really opened.
    UrlCatcher catcher;
    WriteFile("C:\\Program\\Tobrevin\\help.html", "<html/>");
    EXPECT_TRUE(OpenDocument("C:\\Program\\Tobrevin\\help.html"));
    EXPECT_TRUE(OpenDocument("https://example.org/tobrevin"));
    EXPECT_TRUE(OpenDocument("mailto:ann@example.org?subject=Tobrevin"));
    // Refused: a missing file, a javascript: or file: URL, and a path on an unmapped drive. None
    // of these reaches the catcher.
    EXPECT_FALSE(OpenDocument("C:\\Program\\Tobrevin\\missing.html"));
    EXPECT_FALSE(OpenDocument("javascript:alert(1)"));
    EXPECT_FALSE(OpenDocument("file:///etc/passwd"));
    EXPECT_FALSE(OpenDocument("Q:\\nothing.txt"));
    ASSERT_EQ(catcher.opened.size(), 3);
    // A drive path is handed over as a file URL of its host path.
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(Host("C:\\Program\\Tobrevin\\help.html")));
    EXPECT_EQ(catcher.opened[1], QUrl("https://example.org/tobrevin"));
    EXPECT_EQ(catcher.opened[2].scheme(), "mailto");
}

TEST_F(ShellTest, ShowInFolderFallsBackToTheParentFolder) {
    // Without a session bus the file-manager request has nowhere to go. If a connection exists
    // anyway, the fallback cannot be observed and the test is skipped.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "a session bus is running";
    }
    UrlCatcher catcher;
    WriteFile("D:\\Bk\\a b.txt");
    // The fallback opens the parent folder D:\Bk, so exactly one URL arrives; ShowItemProperties
    // has no fallback and adds none.
    ShowInFolder("D:\\Bk\\a b.txt");
    ShowItemProperties("D:\\Bk\\a b.txt");  // no file manager: silent
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(Host("D:\\Bk")));
}

// A delete stays on the file system where it starts: a tree that holds a mount point, or is one,
// is refused whole before anything is deleted or moved to the trash, and says so.
TEST_F(ShellTest, DeletesNeverCrossIntoAnotherMount) {
    // Two mount kinds, two flag values and two mount positions make 8 cases. n gives each case its
    // own tree and mount source folder.
    int n = 0;
    for (const TestMounts::Kind kind : {TestMounts::Tmpfs, TestMounts::Bind}) {
        for (const int flags : {16, 80}) {
            for (const bool itself : {false, true}) {
                SCOPED_TRACE(std::string(TestMounts::Name(kind)) + " flags " +
                             std::to_string(flags) + (itself ? " at the item" : " inside"));
                errors.clear();
                const QString tree = QStringLiteral("C:\\Case%1\\Tree").arg(++n);
                const QString at = itself ? tree : tree + "\\Sub\\mnt";
                WriteFile(tree + "\\a.txt", "a");
                WriteFile(tree + "\\Sub\\b.txt", "b");
                TestMounts mounts;
                if (!mounts.Mount(kind, Host(at), Root() + QStringLiteral("/elsewhere%1").arg(n))) {
                    GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
                }
                WriteFile(at + "\\mounted.txt", "mounted");

                // The delete is refused before anything goes. The box is exact: the delete or
                // trash prefix for the tree, then the mount point and its sentence. Files outside
                // the mount stay too.
                EXPECT_NE(Delete(tree, flags), 0);
                ASSERT_EQ(errors.size(), 1);
                const QString head =
                    flags == 80 ? "無法將 " + tree + " 移到垃圾桶：" : "無法刪除 " + tree + "：";
                EXPECT_EQ(errors[0], head + at + " 是另一個檔案系統的掛載點");
                EXPECT_EQ(ReadFile(at + "\\mounted.txt"), "mounted");
                if (!itself) {
                    EXPECT_EQ(ReadFile(tree + "\\a.txt"), "a");
                    EXPECT_EQ(ReadFile(tree + "\\Sub\\b.txt"), "b");
                }
                // Nothing of the tree reached the home trash.
                EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/files/Tree"));
            }
        }
    }
}

// An item inside a bind mount of the home file system cannot be renamed into the home trash:
// it goes to the trash at the top of its own mount.
TEST_F(ShellTest, RecycleFlagInsideABindMountUsesItsTopTrash) {
    // Bind-mounts Root()/bound-source onto C:\Bound. A rename cannot cross a mount, even within
    // one file system, so the item must go to the .Trash- folder at the mount's top.
    const QString bound = Host("C:\\Bound");
    TestMounts mounts;
    if (!mounts.Mount(TestMounts::Bind, bound, Root() + "/bound-source")) {
        GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
    }
    WriteFile("C:\\Bound\\Bk\\a.txt", "a");
    EXPECT_EQ(Delete("C:\\Bound\\Bk\\a.txt", 80), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" ").toStdString();
    const QString trash = bound + "/.Trash-" + QString::number(getuid());
    EXPECT_EQ(QFile(trash + "/files/a.txt").size(), 1);
    EXPECT_EQ(TrashedPath(trash + "/info/a.txt.trashinfo"), bound + "/Bk/a.txt");
    EXPECT_FALSE(Exists("C:\\Bound\\Bk\\a.txt"));
}

// A mount that comes while a delete for good runs is left alone with all it holds.
TEST_F(ShellTest, AMountMadeDuringADeleteForGoodIsLeftAlone) {
    int n = 0;
    for (const TestMounts::Kind kind : {TestMounts::Tmpfs, TestMounts::Bind}) {
        SCOPED_TRACE(TestMounts::Name(kind));
        errors.clear();
        const QString tree = QStringLiteral("C:\\Race%1").arg(++n);
        WriteFile(tree + "\\a.txt");
        MakeDirs(tree + "\\x\\deep");
        const QString at = Host(tree + "\\x\\deep");
        const QString source = Root() + QStringLiteral("/elsewhere-race%1").arg(n);
        TestMounts mounts;
        std::atomic<int> steps{0};
        std::atomic<bool> mounted{false};
        // The first step is the item itself, before the check of its tree.
        SetShellStepHook([&] {
            // Mounts at the second step, after the item itself was taken and while its tree is
            // walked. mounted is set only when the mount worked and all 7 bytes were written.
            if (steps++ == 1 && mounts.Mount(kind, at, source)) {
                QFile f(at + "/mounted.txt");
                mounted = f.open(QIODevice::WriteOnly) && f.write("mounted") == 7;
            }
        });
        EXPECT_NE(Delete(tree, 16), 0);
        SetShellStepHook({});
        // If no mount was made, the delete ran without a race, so the case is skipped.
        if (!mounted) {
            GTEST_SKIP() << "the mount was refused";
        }
        ASSERT_EQ(errors.size(), 1);
        // The delete for good stops at the new mount point with one box naming it, and the file
        // inside the mount stays.
        EXPECT_EQ(errors[0],
                  "無法刪除 " + tree + "：" + tree + "\\x\\deep 是另一個檔案系統的掛載點");
        EXPECT_EQ(ReadFile(tree + "\\x\\deep\\mounted.txt"), "mounted");
    }
}

// The removal of an emptied folder: one removal, never a walk and never the trash; a folder that
// holds anything stays without a word, and one that cannot go says so.
TEST_F(ShellTest, AnEmptyFolderGoesOnlyWhileItIsEmpty) {
    // onlyIfEmpty asks for a single removal of the folder itself, so the call never walks into the
    // folder or moves it to the trash.
    auto removeEmpty = [&](const QString& folder, int flags) {
        SHFILEOPSTRUCT op;
        op.wFunc = FO_DELETE;
        op.pFrom = folder;
        op.fFlags = flags;
        op.onlyIfEmpty = true;
        return SHFileOperation(op);
    };
    for (const int flags : {16, 80}) {
        SCOPED_TRACE(flags);
        errors.clear();
        MakeDirs("C:\\E\\Empty");
        WriteFile("C:\\E\\Full\\a.txt", "a");
        MakeDirs("C:\\E\\Nested\\Inner");
        EXPECT_EQ(removeEmpty("C:\\E\\Empty", flags), 0);
        EXPECT_FALSE(Exists("C:\\E\\Empty"));
        // A folder holding a file, a folder holding only an empty folder, and a missing folder all
        // answer ERROR_DIR_NOT_EMPTY without a box.
        EXPECT_EQ(removeEmpty("C:\\E\\Full", flags), ERROR_DIR_NOT_EMPTY);
        EXPECT_EQ(removeEmpty("C:\\E\\Nested", flags), ERROR_DIR_NOT_EMPTY);
        EXPECT_EQ(removeEmpty("C:\\E\\Gone", flags), ERROR_DIR_NOT_EMPTY);
        EXPECT_EQ(ReadFile("C:\\E\\Full\\a.txt"), "a");
        EXPECT_TRUE(QFileInfo(Host("C:\\E\\Nested\\Inner")).isDir());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(HomeTrash() + "/files/Empty"));

        // An empty file system mounted on the folder: it stays, and the box says why.
        TestMounts mounts;
        // An empty tmpfs mounted on C:\E\Mount looks empty, yet it is refused with the mount-point
        // box.
        if (!mounts.Mount(TestMounts::Tmpfs, Host("C:\\E\\Mount"))) {
            GTEST_SKIP() << "the mount was refused: " << std::strerror(errno);
        }
        EXPECT_NE(removeEmpty("C:\\E\\Mount", flags), 0);
        EXPECT_EQ(errors,
                  QStringList{"無法刪除 C:\\E\\Mount：C:\\E\\Mount 是另一個檔案系統的掛載點"});
        // Holding anything, it is only not empty.
        WriteFile("C:\\E\\Mount\\m.txt", "m");
        errors.clear();
        // With a file in it, the mount answers only ERROR_DIR_NOT_EMPTY, silently, like any folder
        // that holds something.
        EXPECT_EQ(removeEmpty("C:\\E\\Mount", flags), ERROR_DIR_NOT_EMPTY);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(ReadFile("C:\\E\\Mount\\m.txt"), "m");
    }
}

}  // namespace

#include "ShellTest.moc"
