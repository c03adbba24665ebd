#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

#include "platform/TempFiles.h"
#include "support/TestEnv.h"

using namespace platform;

namespace {

QByteArray Bytes(const QString& s) {
    return QFile::encodeName(s);
}

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class TempFilesTest : public TbTest {
  protected:
    void SetUp() override {
        TbTest::SetUp();
        journal_ = Root() + "/c/Program/Tobrevin/TbTempFiles.lst";
        ASSERT_EQ(StartTempJournal(journal_), 0);
    }
    void TearDown() override {
        StopTempJournal();
        TbTest::TearDown();
    }
    // The next start after a kill: the journal as the killed run left it is read again.
    int NextStart() {
        StopTempJournal();
        return StartTempJournal(journal_);
    }
    QString journal_;
};

}  // namespace

// A trash entry whose item never followed its info file loses the info file at the next start;
// entries whose items are in the trash, and info files the program did not make, stay.
TEST_F(TempFilesTest, AnInfoFileWithoutItsItemGoesAtTheNextStart) {
    const QString trash = Root() + "/data/Trash";
    const QString lost = trash + "/info/lost.txt.trashinfo";
    const QString kept = trash + "/info/kept.txt.trashinfo";
    const QString foreign = trash + "/info/other.txt.trashinfo";
    Write(trash + "/files/kept.txt", "in the trash");
    Write(foreign, "[Trash Info]\n");
    for (const QString& info : {lost, kept}) {
        const detail::JournaledTrashInfo journaled(Bytes(info));
        const int fd = ::open(Bytes(info).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        journaled.Made(fd);
        ASSERT_EQ(::write(fd, "[Trash Info]\n", 13), 13);
        ::close(fd);
    }
    // Killed between the reservation and the info file's making: an empty one.
    const QString empty = trash + "/info/empty.txt.trashinfo";
    {
        const detail::JournaledTrashInfo journaled(Bytes(empty));
        Write(empty, "");
    }
    // Another entry's empty info file under the name this one tried first.
    const QString taken = trash + "/info/taken.txt.trashinfo";
    Write(taken, "");
    {
        const detail::JournaledTrashInfo journaled(Bytes(taken));
        ASSERT_LT(::open(Bytes(taken).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
        journaled.NotMade();
    }
    EXPECT_EQ(NextStart(), 2);
    EXPECT_TRUE(QFile::exists(taken));
    EXPECT_FALSE(QFile::exists(lost));
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(NextStart(), 0);  // the journal starts empty
}

// A file placed over another keeps its place after every later start; a file of our names'
// look that the program did not make stays too.
TEST_F(TempFilesTest, PlacedFilesAndFilesOfOurLookStay) {
    const QString folder = Root() + "/c/User";
    Write(folder + "/doc.txt", "old");
    Write(folder + "/.tb-0123456789abcdef.tmp", "a user's");
    const int dir = ::open(Bytes(folder).constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (const bool standing : {true, false}) {
        detail::PlacedFile file(dir, Bytes(folder));
        ASSERT_EQ(file.Open(0644), 0);
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
        bool atRename = false;
        EXPECT_EQ(file.Place(standing ? "doc.txt" : "fresh.txt", true, standing, &atRename), 0);
    }
    bool atRename = false;
    EXPECT_EQ(detail::PlaceLink(dir, Bytes(folder), "doc.txt", "link", true, &atRename), 0);
    EXPECT_EQ(detail::PlaceLink(dir, Bytes(folder), "fresh.txt", "link", true, &atRename), 0);
    EXPECT_EQ(detail::PlaceLink(dir, Bytes(folder), "doc.txt", "link", false, &atRename), EEXIST);
    ::close(dir);
    EXPECT_EQ(NextStart(), 0);
    EXPECT_EQ(
        QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({".tb-0123456789abcdef.tmp", "doc.txt", "fresh.txt", "link"}));
    QFile doc(folder + "/doc.txt");
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_EQ(doc.readAll(), "new");
    EXPECT_EQ(QFile::symLinkTarget(folder + "/link"), folder + "/fresh.txt");
}
