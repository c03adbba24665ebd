#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <optional>
#include <vector>

#include "core/Convert.h"
#include "core/PublicUse.h"
#include "entries/EntriesFixture.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "support/LoopFs.h"
#include "support/ShellErrors.h"

// Links in a folder entry's tree, by where they lead: a link to a file of the tree, one that
// leads nowhere, outside every drive or to a device is kept as a link with its own text; a link
// to a file elsewhere on a drive is copied by its content, which follows that file exactly.

namespace {

using Bytes = QByteArray;

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 20, 30));

struct stat LstatOf(const Bytes& host) {
    struct stat st {};
    EXPECT_EQ(::lstat(host.constData(), &st), 0) << host.constData();
    return st;
}

std::optional<Bytes> TextOf(const Bytes& host) {
    char buf[4096];
    const ssize_t n = ::readlink(host.constData(), buf, sizeof buf);
    if (n < 0) {
        return std::nullopt;
    }
    return Bytes(buf, qsizetype(n));
}

qint64 MtimeOf(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

class LinksTest : public EntriesTest {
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
        shellErrors_.reset();
        EntriesTest::TearDown();
    }

    Bytes H(const QString& drivePath) const { return QFile::encodeName(Host(drivePath)); }
    void Link(const Bytes& host, const Bytes& text) const {
        ::unlink(host.constData());
        ASSERT_EQ(::symlink(text.constData(), host.constData()), 0) << host.constData();
    }
    void Put(const QString& drivePath, const Bytes& content, mode_t mode = 0644) const {
        ::unlink(H(drivePath).constData());
        WriteFile(drivePath, content);
        ASSERT_EQ(::chmod(H(drivePath).constData(), mode), 0);
    }
    void SetMtime(const QString& drivePath, time_t seconds) const {
        const struct timespec t[2] = {{0, UTIME_OMIT}, {seconds, 250000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, H(drivePath).constData(), t, 0), 0);
    }
    bool DatedAt(const QDateTime& from) const {
        QDateTime d;
        return tb::ParseDateTime(Date(), &d) && d >= from && d < from.addSecs(60);
    }
    std::string FirstBox() const { return Boxes().empty() ? "" : Boxes()[0].prompt.toStdString(); }

    std::optional<ShellErrors> shellErrors_;  // the shell's own error boxes, while a test runs
};

// Every kind of link through the row's Backup (the first copy), re-syncs and its Restore: what
// each copy is, that nothing fails, that an unchanged content copy is left alone, and that the
// links come back as links.
TEST_F(LinksTest, EachLinkIsCopiedByWhereItLeads) {
    const Bytes src = H("C:\\Tree");
    const Bytes copy = H("D:\\Backup\\Tree");
    const Bytes outside = QFile::encodeName(Root()) + "/outside";
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(outside)));
    ASSERT_TRUE(QFile(QString::fromUtf8(outside + "/secret.txt")).open(QIODevice::WriteOnly));
    Put("C:\\Tree\\real.txt", "real");
    Put("C:\\Tree\\Sub\\deep.txt", "deep");
    Put("C:\\Tree\\plain.txt", "plain");
    Put("C:\\Elsewhere\\other.txt", "other");
    Put("C:\\Elsewhere\\older.txt", "older");
    SetMtime("C:\\Elsewhere\\older.txt", 1400000000);
    // Backed up elsewhere: its archive bit is clear, which must not keep its old content.
    tb::ClearArchiveAttr("C:\\Elsewhere\\older.txt");

    enum Kind { AsLink, ByContent };
    struct Case {
        Bytes name;
        Bytes text;
        Kind kind;
        Bytes content;  // for a content copy
    };
    const std::vector<Case> cases = {
        {"/rel.txt", "real.txt", AsLink, {}},             // inside, relative text
        {"/abs.txt", src + "/Sub/deep.txt", AsLink, {}},  // inside, absolute text
        {"/Sub/up.txt", "../rel.txt", AsLink, {}},        // inside through another link
        {"/far.txt", H("C:\\Elsewhere\\other.txt"), ByContent, "other"},  // elsewhere on C:
        {"/via.txt", "far.txt", ByContent, "other"},            // elsewhere through a link
        {"/dangling.txt", "nowhere.txt", AsLink, {}},           // leads nowhere
        {"/outside.txt", outside + "/secret.txt", AsLink, {}},  // under no drive's root
        {"/null", "/dev/null", AsLink, {}},                     // a device
        {"/folder", "Sub", AsLink, {}},                         // a folder, as before
    };
    for (const Case& c : cases) {
        Link(src + c.name, c.text);
    }
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree")}));

    auto check = [&](const char* round) {
        for (const Case& c : cases) {
            if (c.kind == AsLink) {
                EXPECT_EQ(TextOf(copy + c.name), c.text) << round << c.name.constData();
            } else {
                const struct stat st = LstatOf(copy + c.name);
                EXPECT_TRUE(S_ISREG(st.st_mode)) << round << c.name.constData();
                EXPECT_EQ(
                    ReadFile("D:\\Backup\\Tree" + QString::fromUtf8(c.name).replace('/', '\\')),
                    c.content)
                    << round << c.name.constData();
                EXPECT_EQ(MtimeOf(st), MtimeOf(LstatOf(H("C:\\Elsewhere\\other.txt"))))
                    << round << c.name.constData();
            }
        }
        EXPECT_TRUE(Boxes().empty()) << round << FirstBox();
        EXPECT_EQ(shellErrors_->Texts(), QStringList{}) << round;
    };

    // The first copy.
    ClickBackup();
    check("first copy ");
    EXPECT_TRUE(DatedAt(kNow)) << Date().toStdString();

    // Nothing changed: no content copy is made again, and the entry completes.
    const ino_t far = LstatOf(copy + "/far.txt").st_ino;
    platform::SetClockTo(kNow.addSecs(60));
    ClickBackup();
    check("re-sync ");
    EXPECT_EQ(LstatOf(copy + "/far.txt").st_ino, far);
    EXPECT_TRUE(DatedAt(kNow.addSecs(60))) << Date().toStdString();

    // A link become a file, a file become a link, and a link elsewhere retargeted to a file
    // older than its copy, whose archive bit is clear.
    Put("C:\\Tree\\rel.txt", "a file now");
    Link(src + "/plain.txt", "real.txt");
    Link(src + "/far.txt", H("C:\\Elsewhere\\older.txt"));
    platform::SetClockTo(kNow.addSecs(120));
    ClickBackup();
    EXPECT_TRUE(Boxes().empty()) << FirstBox();
    EXPECT_TRUE(DatedAt(kNow.addSecs(120))) << Date().toStdString();
    EXPECT_FALSE(TextOf(copy + "/rel.txt"));
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\rel.txt"), "a file now");
    EXPECT_EQ(TextOf(copy + "/plain.txt"), Bytes("real.txt"));
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\far.txt"), "older");
    EXPECT_EQ(MtimeOf(LstatOf(copy + "/far.txt")), qint64(1400000000) * 1000000000 + 250000000);
    // Through the link nothing of the user's was written.
    EXPECT_EQ(ReadFile("C:\\Elsewhere\\older.txt"), "older");
    EXPECT_FALSE(Archived("C:\\Elsewhere\\older.txt"));

    // And back: the file is a link again.
    Link(src + "/rel.txt", "real.txt");
    platform::SetClockTo(kNow.addSecs(180));
    ClickBackup();
    EXPECT_TRUE(Boxes().empty()) << FirstBox();
    EXPECT_EQ(TextOf(copy + "/rel.txt"), Bytes("real.txt"));

    // Lost at the source: the restore gives the links back as links, with their own text; the
    // content copy of a link elsewhere comes back as a file, as before.
    for (const Case& c : cases) {
        ASSERT_EQ(::unlink((src + c.name).constData()), 0) << c.name.constData();
    }
    ClearBoxes();
    ClickRestore();
    ASSERT_EQ(Boxes().size(), 1u) << FirstBox();  // the question alone
    for (const Case& c : cases) {
        if (c.kind == AsLink) {
            EXPECT_EQ(TextOf(src + c.name), c.text) << c.name.constData();
        } else {
            EXPECT_TRUE(S_ISREG(LstatOf(src + c.name).st_mode)) << c.name.constData();
        }
    }
    EXPECT_EQ(TextOf(src + "/plain.txt"), Bytes("real.txt"));
    EXPECT_EQ(ReadFile("C:\\Tree\\real.txt"), "real");
}

// A change of the permission bits alone reaches the copy at the next re-sync, without the data
// being copied again; the restore brings the bits back.
TEST_F(LinksTest, AChangeOfBitsAloneReachesTheCopy) {
    const Bytes src = H("C:\\Tree");
    const Bytes copy = H("D:\\Backup\\Tree");
    Put("C:\\Tree\\run.sh", "#!/bin/sh\n", 0644);
    Put("C:\\Tree\\key.txt", "key", 0640);
    Put("C:\\Tree\\same.txt", "same", 0644);
    ASSERT_TRUE(LoadRecords({EntryRecord("Tree", "C:\\Tree")}));
    ClickBackup();
    ASSERT_TRUE(Boxes().empty()) << FirstBox();
    const ino_t run = LstatOf(copy + "/run.sh").st_ino;
    const ino_t key = LstatOf(copy + "/key.txt").st_ino;

    ASSERT_EQ(::chmod((src + "/run.sh").constData(), 0755), 0);
    ASSERT_EQ(::chmod((src + "/key.txt").constData(), 0600), 0);
    platform::SetClockTo(kNow.addSecs(60));
    ClickBackup();
    EXPECT_TRUE(Boxes().empty()) << FirstBox();
    EXPECT_EQ(LstatOf(copy + "/run.sh").st_mode & 07777, 0755u);
    EXPECT_EQ(LstatOf(copy + "/key.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(LstatOf(copy + "/same.txt").st_mode & 07777, 0644u);
    EXPECT_EQ(LstatOf(copy + "/run.sh").st_ino, run);  // the data stays where it was
    EXPECT_EQ(LstatOf(copy + "/key.txt").st_ino, key);
    EXPECT_TRUE(DatedAt(kNow.addSecs(60))) << Date().toStdString();

    ASSERT_EQ(::chmod((src + "/run.sh").constData(), 0644), 0);
    ASSERT_EQ(::chmod((src + "/key.txt").constData(), 0644), 0);
    ClearBoxes();
    ClickRestore();
    ASSERT_EQ(Boxes().size(), 1u) << FirstBox();
    EXPECT_EQ(LstatOf(src + "/run.sh").st_mode & 07777, 0755u);
    EXPECT_EQ(LstatOf(src + "/key.txt").st_mode & 07777, 0600u);
}

// A disk that holds no links (exFAT): a link to a file of the tree is copied by its content, a
// link elsewhere too; the links that could only be kept as links fail, each alone, told once.
TEST_F(LinksTest, OnADiskWithoutLinksLinksInsideAreCopiedByContent) {
    LoopFs stick;
    const QString at = Root() + "/stick";
    if (!stick.Mount(LoopFs::ExfatFuse, Root() + "/images", at)) {
        GTEST_SKIP() << stick.Why().toStdString();
    }
    MapDrive('E', "removable", at);
    const Bytes src = H("C:\\Tree");
    const Bytes copy = QFile::encodeName(at) + "/Backup/Tree";
    Put("C:\\Tree\\real.txt", "real");
    Put("C:\\Elsewhere\\other.txt", "other");
    Link(src + "/rel.txt", "real.txt");
    Link(src + "/abs.txt", src + "/real.txt");
    Link(src + "/far.txt", H("C:\\Elsewhere\\other.txt"));
    Link(src + "/dangling.txt", "nowhere.txt");
    Link(src + "/null", "/dev/null");
    ASSERT_TRUE(
        LoadRecords({EntryRecord("Tree", "C:\\Tree", "E:\\Backup")}, Options{{"E:\\Backup"}}));

    auto check = [&](const char* round) {
        for (const auto& [name, content] :
             {std::pair{"/rel.txt", "real"}, std::pair{"/abs.txt", "real"},
              std::pair{"/far.txt", "other"}}) {
            EXPECT_TRUE(S_ISREG(LstatOf(copy + name).st_mode)) << round << name;
            QFile f(QFile::decodeName(copy + name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << round << name;
            EXPECT_EQ(f.readAll(), Bytes(content)) << round << name;
        }
        for (const char* name : {"/dangling.txt", "/null"}) {
            struct stat st {};
            EXPECT_NE(::lstat((copy + name).constData(), &st), 0) << round << name;
        }
        ASSERT_EQ(Boxes().size(), 1u) << round;
        EXPECT_TRUE(Boxes()[0].prompt.contains(QStringLiteral("共有 2 個檔案未能完成，第一個是：")))
            << round << FirstBox();
        EXPECT_EQ(Date(), QString()) << round;
        EXPECT_EQ(shellErrors_->Texts(), QStringList{}) << round;
    };
    ClickBackup();
    check("first copy ");
    // Nothing changed: the content copies are current at the disk's whole seconds.
    const ino_t rel = LstatOf(copy + "/rel.txt").st_ino;
    const ino_t far = LstatOf(copy + "/far.txt").st_ino;
    ClearBoxes();
    ClickBackup();
    check("re-sync ");
    EXPECT_EQ(LstatOf(copy + "/rel.txt").st_ino, rel);
    EXPECT_EQ(LstatOf(copy + "/far.txt").st_ino, far);
}
