#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QFile>
#include <functional>

#include "platform/Files.h"
#include "platform/FolderTree.h"
#include "support/TestEnv.h"

using namespace platform;

// The permission bits a record keeps for a disk that holds none stay through every writer of
// the record, follow the read-only attribute, and do not change what the rest of the record
// says; a record of the older form, without them, reads as before.
namespace {

class KeptBitsTest : public TbTest {
  protected:
    const QString kFile = QStringLiteral("C:\\A\\f.txt");

    QByteArray Record() const {
        QByteArray v(256, '\0');
        const ssize_t n =
            ::getxattr(QFile::encodeName(Host(kFile)).constData(), "user.DOSATTRIB", v.data(), 256);
        return n < 0 ? QByteArray() : v.left(n);
    }
    // A stamped record for the file as it is now, with the bits and the tail given.
    void Stamp(quint32 bits, const QByteArray& tail) const {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Host(kFile)).constData(), &st), 0);
        const QByteArray v =
            "0x" + QByteArray::number(bits, 16) + '\0' +
            "tb1:" + QByteArray::number(qint64(st.st_size)) + ':' +
            QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) + tail;
        ASSERT_EQ(::setxattr(QFile::encodeName(Host(kFile)).constData(), "user.DOSATTRIB",
                             v.constData(), size_t(v.size()), 0),
                  0);
    }
    static QByteArray Tail(const QByteArray& record) {
        const qsizetype at = record.lastIndexOf(':');
        return at < 0 ? QByteArray() : record.mid(at);
    }
};

TEST_F(KeptBitsTest, EveryWriterKeepsThem) {
    WriteFile(kFile, "1234");
    QFile probe(Host(kFile));
    ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
    if (::fsetxattr(probe.handle(), "user.tbprobe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the tests' disk keeps no user attributes";
    }
    int err = 0;
    const tree::FolderPtr dir = tree::Folder::Open("C:\\A", &err);
    ASSERT_TRUE(dir) << err;
    auto entryOf = [&](bool withBits) {
        std::vector<tree::Entry> entries;
        EXPECT_TRUE(dir->List(entries, withBits, &err));
        for (const tree::Entry& e : entries) {
            if (e.host == "f.txt") {
                return e;
            }
        }
        return tree::Entry{};
    };
    const quint32 A = FILE_ATTRIBUTE_ARCHIVE, H = FILE_ATTRIBUTE_HIDDEN,
                  R = FILE_ATTRIBUTE_READONLY;
    struct Writer {
        const char* name;
        std::function<void()> write;
        quint32 bits;      // the attributes the file then shows
        const char* tail;  // the kept bits after it
    };
    const Writer writers[] = {
        {"SetAttributes", [&] { SetAttributes(kFile, H); }, H, ":p755"},
        {"SetAttributes read-only", [&] { SetAttributes(kFile, R); }, R, ":p555"},
        {"SetAttributes writable", [&] { SetAttributes(kFile, 0); }, 0, ":p755"},
        {"SetBits", [&] { EXPECT_EQ(tree::SetBits(*dir, "f.txt", H | A), 0); }, H | A, ":p755"},
        {"SetBits read-only", [&] { EXPECT_EQ(tree::SetBits(*dir, "f.txt", R), 0); }, R, ":p555"},
        {"SetBits writable", [&] { EXPECT_EQ(tree::SetBits(*dir, "f.txt", 0), 0); }, 0, ":p755"},
        {"SetBitsFromListing",
         [&] { EXPECT_EQ(tree::SetBitsFromListing(*dir, entryOf(true), H), 0); }, H, ":p755"},
        {"ClearArchiveAndReadOnly",
         [&] {
             SetAttributes(kFile, H | A);
             EXPECT_EQ(tree::ClearArchiveAndReadOnly(*dir, entryOf(false)), 0);
         },
         H, ":p755"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        Stamp(A, ":p755");
        ASSERT_EQ(GetAttributes(kFile), A);
        EXPECT_EQ(entryOf(true).keptMode, 0755);
        w.write();
        EXPECT_EQ(GetAttributes(kFile), w.bits);
        EXPECT_EQ(Tail(Record()), QByteArray(w.tail)) << Record().constData();
        SetAttributes(kFile, 0);
    }

    // Records of the older form: the bits read as they always did, and none are made up.
    Stamp(H, "");
    EXPECT_EQ(GetAttributes(kFile), H);
    EXPECT_EQ(entryOf(true).keptMode, -1);
    SetAttributes(kFile, 0);
    EXPECT_FALSE(Record().contains(":p")) << Record().constData();
    // The newer form reads its stamp as the older one did: a reader that stops after the time
    // finds the same size and time, and the file unchanged.
    Stamp(H, ":p640");
    EXPECT_EQ(GetAttributes(kFile), H);
    EXPECT_EQ(entryOf(true).keptMode, 0640);
    // A tail that is no octal mode counts as none.
    Stamp(H, ":p9");
    EXPECT_EQ(GetAttributes(kFile), H);
    EXPECT_EQ(entryOf(true).keptMode, -1);
}

}  // namespace
