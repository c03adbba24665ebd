#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/Convert.h"
#include "platform/Clock.h"
#include "schedule/ScheduleFixture.h"

using platform::vbCritical;

namespace {

const QDateTime kRunTime(QDate(2025, 3, 10), QTime(10, 30));
const QString kOldDate = QStringLiteral("2020/01/02 03:04:05");

struct Fields {
    QString name, source, dir, finalDir, path, date;
};

Fields FieldsOf(const QString& record) {
    Fields f;
    tb::ParseListRecord(record, f.name, f.source, f.dir, f.finalDir, f.path, f.date);
    return f;
}

// What lies at a host path, links not followed: each item with its inode, its kind and its
// content (a file's bytes, a link's text), folders item by item.
QStringList Snapshot(const QString& host, const QString& name = QStringLiteral(".")) {
    struct stat st {};
    if (::lstat(QFile::encodeName(host).constData(), &st) != 0) {
        return {name + QStringLiteral(" missing")};
    }
    const QString head = QStringLiteral("%1 inode %2 ").arg(name).arg(st.st_ino);
    if (S_ISLNK(st.st_mode)) {
        return {head + QStringLiteral("link ") + QFileInfo(host).symLinkTarget()};
    }
    if (S_ISDIR(st.st_mode)) {
        QStringList out{head + QStringLiteral("folder")};
        for (const QString& n : QDir(host).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                 QDir::Name)) {
            out << Snapshot(host + u'/' + n, name + u'/' + n);
        }
        return out;
    }
    QFile f(host);
    if (!f.open(QIODevice::ReadOnly)) {
        return {head + QStringLiteral("unreadable")};
    }
    return {head + QStringLiteral("file ") + QString::fromUtf8(f.readAll())};
}

}  // namespace

// The main window over entries that were backed up once, whose source or copy path is now of
// another kind, with the scheduled run, back up all and the rows' Backup buttons.
class BackupKindsTest : public ScheduleTest {
  protected:
    // Puts a link holding `target` where the item at `drivePath` was.
    void Relink(const QString& drivePath, const QString& target) const {
        const QString host = Host(drivePath);
        if (QFileInfo(host).isDir() && !QFileInfo(host).isSymLink()) {
            ASSERT_TRUE(QDir(host).removeRecursively());
        } else {
            ASSERT_TRUE(QFile::remove(host));
        }
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(host).constData()),
            0);
    }
    void Remove(const QString& drivePath) const {
        const QString host = Host(drivePath);
        ASSERT_TRUE(QFileInfo(host).isDir() ? QDir(host).removeRecursively() : QFile::remove(host));
    }
};

// A source that became a link to anything but a file, or a copy path that holds a link or an
// item of the other kind: nothing is copied through the link or over the item, the copy stays as
// it was and the record keeps its date. The rows' Backup buttons say so (text 264) and take the
// entry out of the scheduled selection, as a failed backup does; the scheduled run and back up
// all pass it over without a word and leave its record, as they do a missing source. A file
// entry whose source is a link to a file is backed up by that file's content on every route.
TEST_F(BackupKindsTest, ASourceOrCopyOfTheWrongKindIsToldAndChangesNothing) {
    const QString outside = Root() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile f(outside + QStringLiteral("/other.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    WriteFile("C:\\Elsewhere\\other.txt", "elsewhere");
    WriteFile("D:\\Keep\\k.txt", "kept");
    WriteFile("D:\\Keep\\Dir\\k.txt", "kept");

    struct Case {
        const char* what;
        QString source;
        bool folder;
        std::function<void(const QString& copy)> spoil;
    };
    const std::vector<Case> cases = {
        {"a folder's source became a link to a folder on the same drive", "C:\\T1", true,
         [&](const QString&) { Relink("C:\\T1", Host("C:\\Elsewhere")); }},
        {"a folder's source became a link to a folder outside every drive", "C:\\T2", true,
         [&](const QString&) { Relink("C:\\T2", outside); }},
        {"a folder's source became a link that leads nowhere", "C:\\T3", true,
         [&](const QString&) { Relink("C:\\T3", "nowhere"); }},
        {"a file's source became a link to a folder", "C:\\Data\\f4.txt", false,
         [&](const QString&) { Relink("C:\\Data\\f4.txt", Host("C:\\Elsewhere")); }},
        {"a folder stands where a file's copy belongs", "C:\\Data\\f5.txt", false,
         [&](const QString& copy) {
             Remove(copy);
             WriteFile(copy + "\\inside.txt", "a folder of the user's");
         }},
        {"a file stands where a folder's copy belongs", "C:\\T6", true,
         [&](const QString& copy) {
             Remove(copy);
             WriteFile(copy, "a file of the user's");
         }},
        {"a link stands where a file's copy belongs", "C:\\Data\\f7.txt", false,
         [&](const QString& copy) { Relink(copy, Host("D:\\Keep\\k.txt")); }},
        {"a link stands where a folder's copy belongs", "C:\\T8", true,
         [&](const QString& copy) { Relink(copy, Host("D:\\Keep\\Dir")); }},
    };
    // Two entries that are backed up on every route: a file entry that is a link to a file, and
    // a plain file.
    const QString linkSource = QStringLiteral("C:\\Data\\l.txt");
    const QString plainSource = QStringLiteral("C:\\Data\\plain.txt");
    const int wrong = int(cases.size());

    QStringList records;
    std::vector<QString> copies;
    auto add = [&](const QString& source, bool folder) {
        const QString copy = CopyOf(source);
        if (folder) {
            WriteFile(source + "\\in.txt", "changed since the backup");
            WriteFile(copy + "\\in.txt", "as backed up");
        } else {
            WriteFile(source, "changed since the backup");
            WriteFile(copy, "as backed up");
        }
        copies.push_back(copy);
        records << EntryRecord(tb::ExtractFileName(source), source, QStringLiteral("D:\\Backup"),
                               copy, kOldDate, true);
    };
    for (const Case& c : cases) {
        add(c.source, c.folder);
    }
    add(linkSource, false);
    add(plainSource, false);
    Relink(linkSource, QStringLiteral("real.txt"));
    for (int i = 0; i < wrong; ++i) {
        cases[size_t(i)].spoil(copies[size_t(i)]);
    }

    // What must stay as it is: each copy path, and every place a link leads to.
    auto untouched = [&] {
        QStringList all;
        for (int i = 0; i < wrong; ++i) {
            all << Snapshot(Host(copies[size_t(i)]));
        }
        all << Snapshot(Host("C:\\Elsewhere")) << Snapshot(outside) << Snapshot(Host("D:\\Keep"));
        return all;
    };
    const QStringList before = untouched();

    At(kRunTime);
    LoadPlan({}, records);
    const std::vector<std::pair<const char*, std::function<void()>>> routes = {
        {"the scheduled run", [&] { Tick(4); }},
        {"back up all",
         [&] {
             Form().Toolbar1Buttons[2]->trigger();
             QApplication::processEvents();
         }},
        {"the rows' Backup buttons",
         [&] {
             for (int i = 0; i < int(records.size()); ++i) {
                 SCOPED_TRACE(i < wrong ? cases[size_t(i)].what : "backed up");
                 ClearBoxes();
                 Form().cmdBackup[size_t(i)]->click();
                 QApplication::processEvents();
                 if (i < wrong) {
                     EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(264), vbCritical}}));
                 } else {
                     EXPECT_TRUE(Boxes().empty());
                 }
             }
         }},
    };
    int round = 0;
    for (const auto& [route, run] : routes) {
        SCOPED_TRACE(route);
        const QByteArray content = "content of round " + QByteArray::number(++round);
        WriteFile("C:\\Data\\real.txt", content);
        WriteFile(plainSource, content);
        ClearBoxes();
        run();
        const bool row = round == 3;
        if (!row) {
            EXPECT_TRUE(Boxes().empty());
        }
        for (int i = 0; i < wrong; ++i) {
            SCOPED_TRACE(cases[size_t(i)].what);
            QString expected = records[i];
            if (row) {
                expected.chop(1);  // the mark goes, as with a failed backup
            }
            EXPECT_EQ(Record(i), expected);
            EXPECT_EQ(FieldsOf(Record(i)).date, row ? kOldDate : kOldDate + u'@');
        }
        EXPECT_EQ(untouched(), before);
        for (int i = wrong; i < int(records.size()); ++i) {
            SCOPED_TRACE(copies[size_t(i)].toStdString());
            EXPECT_FALSE(QFileInfo(Host(copies[size_t(i)])).isSymLink());
            EXPECT_EQ(ReadFile(copies[size_t(i)]), content);
            EXPECT_EQ(FieldsOf(Record(i)).date, tb::DateTimeText(platform::Now()) + u'@');
        }
        // The mirror folders of the entries passed over hold what they held.
        EXPECT_EQ(QDir(Host("D:\\Backup")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"Data", "T1", "T2", "T3", "T6", "T8"}));
    }
}
