#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

#include "entries/EntriesFixture.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kSize = 32 * kMiB;

// The data of the sparse files: a few blocks in the middle of holes, nothing at the start or
// at the end.
struct Piece {
    qint64 at;
    qint64 size;
    char fill;
};
const Piece kPieces[] = {{4 * kMiB, 4096, 'a'}, {12 * kMiB + 8192, 12288, 'b'}};
const Piece kChange = {20 * kMiB, 4096, 'c'};

qint64 Allocated(const QString& host) {
    struct stat st {};
    return ::stat(QFile::encodeName(host).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

}  // namespace

// A sparse file goes through every copy the user starts with its holes kept: the backup of a
// file entry and of a folder entry (first copy and re-sync) and their restores.
class SparseTest : public EntriesTest {
  protected:
    // Writes a sparse file of kSize bytes at a drive path: only the pieces hold data.
    void WriteSparse(const QString& drivePath, std::initializer_list<Piece> pieces) {
        MakeDirs(drivePath.left(drivePath.lastIndexOf(u'\\')));
        const QByteArray host = QFile::encodeName(Host(drivePath));
        const int fd = ::open(host.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << host.constData();
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        for (const Piece& p : pieces) {
            Put(fd, p);
        }
        ::close(fd);
    }
    // Adds a piece to an existing file, a second later than its last write.
    void Change(const QString& drivePath, const Piece& p) {
        const QByteArray host = QFile::encodeName(Host(drivePath));
        struct stat st {};
        ASSERT_EQ(::stat(host.constData(), &st), 0);
        const int fd = ::open(host.constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        Put(fd, p);
        const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    static void Put(int fd, const Piece& p) {
        const QByteArray bytes(p.size, p.fill);
        ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), p.at), p.size);
    }
    // The copy holds the source's bytes in as few blocks as the source.
    void ExpectSparseCopy(const QString& source, const QString& copy, const char* what) {
        EXPECT_EQ(QFileInfo(Host(copy)).size(), kSize) << what;
        EXPECT_TRUE(ReadFile(copy) == ReadFile(source)) << what;
        const qint64 have = Allocated(Host(source));
        EXPECT_LE(Allocated(Host(copy)), have) << what;
        EXPECT_LT(have, kMiB) << what;  // the source is sparse, so the copy is too
    }
    void Click(std::vector<QPushButton*>& buttons, int i) {
        buttons[size_t(i)]->click();
        QApplication::processEvents();
    }
};

TEST_F(SparseTest, BackupsAndRestoresKeepTheHoles) {
    WriteSparse("C:\\Data\\disk.img", {kPieces[0], kPieces[1]});
    WriteSparse("C:\\Tree\\db.bin", {kPieces[0], kPieces[1]});
    WriteSparse("C:\\Tree\\Sub\\empty.bin", {});  // a file that is one hole
    WriteFile("C:\\Tree\\small.txt", "dense");
    ASSERT_TRUE(LoadRecords(
        {EntryRecord("disk.img", "C:\\Data\\disk.img"), EntryRecord("Tree", "C:\\Tree")}));

    // First copies.
    Click(Form().cmdBackup, 0);
    Click(Form().cmdBackup, 1);
    ExpectSparseCopy("C:\\Data\\disk.img", "D:\\Backup\\Data\\disk.img", "file entry");
    ExpectSparseCopy("C:\\Tree\\db.bin", "D:\\Backup\\Tree\\db.bin", "first copy");
    ExpectSparseCopy("C:\\Tree\\Sub\\empty.bin", "D:\\Backup\\Tree\\Sub\\empty.bin", "all hole");
    EXPECT_EQ(Allocated(Host("D:\\Backup\\Tree\\Sub\\empty.bin")), 0);
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\small.txt"), "dense");

    // Changed sources are copied again, still only their data.
    Change("C:\\Data\\disk.img", kChange);
    Change("C:\\Tree\\db.bin", kChange);
    Click(Form().cmdBackup, 0);
    Click(Form().cmdBackup, 1);
    ExpectSparseCopy("C:\\Data\\disk.img", "D:\\Backup\\Data\\disk.img", "file entry again");
    ExpectSparseCopy("C:\\Tree\\db.bin", "D:\\Backup\\Tree\\db.bin", "re-sync");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\db.bin").mid(kChange.at, 1), "c");

    // Restores over sources that lost their data in another place.
    WriteSparse("C:\\Data\\disk.img", {kPieces[1]});
    WriteSparse("C:\\Tree\\db.bin", {kPieces[0]});
    ASSERT_TRUE(QFile::remove(Host("C:\\Tree\\Sub\\empty.bin")));
    EXPECT_TRUE(Boxes().empty());
    platform::MsgBoxScript::Answer(platform::vbOK);
    Click(Form().cmdRestore, 0);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Click(Form().cmdRestore, 1);
    ExpectSparseCopy("D:\\Backup\\Data\\disk.img", "C:\\Data\\disk.img", "file restore");
    ExpectSparseCopy("D:\\Backup\\Tree\\db.bin", "C:\\Tree\\db.bin", "folder restore");
    ExpectSparseCopy("D:\\Backup\\Tree\\Sub\\empty.bin", "C:\\Tree\\Sub\\empty.bin",
                     "all hole restored");
    EXPECT_EQ(ReadFile("C:\\Tree\\db.bin").mid(kChange.at, 1), "c");
}
