#include <QApplication>
#include <QPushButton>
#include <cstdio>

#include "entries/EntriesFixture.h"
#include "platform/DrivePath.h"

// A row's backup and restore work each of the entry's paths out once: parsed when the entry is
// read, resolved to its host place at most once on the click.
namespace {

const QString kDate = QStringLiteral("2024/01/02 03:04:05");

class PathCountTest : public EntriesTest {
  protected:
    // The parses and resolutions of each of entry 0's paths during `click`.
    struct Counts {
        QString what;
        int parses = 0;
        int resolutions = 0;
        int most = 1;  // the most of either allowed
    };
    // A folder's files are reached through the walk's open folders: never parsed or resolved
    // one by one.
    std::vector<Counts> CountDuring(const std::function<void()>& click, bool folder) {
        QString name, source, dir, finalDir, copy, date;
        tb::ParseListRecord(Form().lstHiddenList.Record(0), name, source, dir, finalDir, copy,
                            date);
        struct Path {
            QString what, path;
            int most;
        };
        std::vector<Path> paths = {{"source", source, 1},
                                   {"backup folder", dir, 1},
                                   {"mirror folder", finalDir, 1},
                                   {"copy", copy, 1}};
        if (folder) {
            paths.push_back({"a file of the source", source + "\\x.txt", 0});
            paths.push_back({"a file of the copy", copy + "\\x.txt", 0});
        }
        const platform::PathCount count;
        click();
        std::vector<Counts> out;
        for (const Path& p : paths) {
            out.push_back(
                {p.what + ' ' + p.path, count.Parses(p.path), count.Resolutions(p.path), p.most});
        }
        return out;
    }
};

TEST_F(PathCountTest, ARowsBackupAndRestoreParseAndResolveEachPathOnce) {
    const struct {
        const char* what;
        const char* source;
        const char* copy;
        bool folder;
        bool restore;  // else a backup
    } cases[] = {
        {"a file's backup", "C:\\Data\\a.txt", "D:\\Backup\\Data\\a.txt", false, false},
        {"a file's restore", "C:\\Data\\a.txt", "D:\\Backup\\Data\\a.txt", false, true},
        {"a folder's backup", "C:\\Work", "D:\\Backup\\Work", true, false},
        {"a folder's restore", "C:\\Work", "D:\\Backup\\Work", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = QString::fromLatin1(c.source);
        const QString copy = QString::fromLatin1(c.copy);
        if (c.folder) {
            WriteFile(source + "\\x.txt", "x");
            WriteFile(copy + "\\x.txt", "old x");
        } else {
            WriteFile(source, "a");
            WriteFile(copy, "old a");
        }
        ASSERT_TRUE(
            LoadRecords({EntryRecord("entry", source, QStringLiteral("D:\\Backup"), copy, kDate)}));
        if (c.restore) {
            platform::MsgBoxScript::Answer(platform::vbOK);
        }
        const std::vector<Counts> counts = CountDuring(
            [&] {
                if (c.restore) {
                    Form().cmdRestore[0]->click();
                } else {
                    Form().cmdBackup[0]->click();
                }
                QApplication::processEvents();
            },
            c.folder);
        for (const Counts& k : counts) {
            if (qEnvironmentVariableIsSet("TB_PATH_COUNTS")) {
                std::printf("%s / %s: parsed %d, resolved %d\n", c.what, qPrintable(k.what),
                            k.parses, k.resolutions);
            }
            EXPECT_LE(k.parses, k.most) << k.what.toStdString();
            EXPECT_LE(k.resolutions, k.most) << k.what.toStdString();
        }
        // The click did its work.
        if (c.folder) {
            EXPECT_EQ(ReadFile((c.restore ? source : copy) + "\\x.txt"), c.restore ? "old x" : "x");
        } else {
            EXPECT_EQ(ReadFile(c.restore ? source : copy), c.restore ? "old a" : "a");
        }
        ClearBoxes();
    }
}

}  // namespace
