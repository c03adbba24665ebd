#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QFile>

#include "entries/AcceptEntry.h"
#include "entries/EntriesFixture.h"
#include "entries/EntryGuard.h"
#include "entries/Intake.h"

using platform::vbCritical;
using platform::vbExclamation;

namespace {

// The record of a new entry as the intake builds it, without copy and date.
QString NewRecord(const QString& name, const QString& source, const QString& dir,
                  const QString& finalDir) {
    return name + "<" + source + ">" + dir + "|" + finalDir + "*?";
}

}  // namespace

class DropTest : public EntriesTest {
  protected:
    void SelectBackupDir(const QString& dir) {
        const int i = Form().cboBackupDirList->findText(dir);
        ASSERT_GE(i, 0);
        Form().cboBackupDirList->setCurrentIndex(i);
    }
    // The value of a new entry's [BackupFile] key.
    static QString KeyValue(const QString& record) {
        QString key, rest;
        tb::SplitListRecord(record, key, rest);
        return rest;
    }
};

TEST_F(DropTest, FilesAndFoldersBecomeEntriesUnderTheMirrorLayout) {
    WriteFile("C:\\Data\\Docs\\a.txt");
    MakeDirs("C:\\Folder\\Sub");
    WriteFile("C:\\b.txt");
    ASSERT_TRUE(LoadRecords());

    Drop({"C:\\Data\\Docs\\a.txt", "C:\\Folder", "C:\\b.txt"});

    const QStringList expected = {
        NewRecord("a.txt", "C:\\Data\\Docs\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\Docs"),
        NewRecord("Folder", "C:\\Folder", "D:\\Backup", "D:\\Backup"),
        NewRecord("b.txt", "C:\\b.txt", "D:\\Backup", "D:\\Backup"),
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_TRUE(Boxes().empty());
    // Each key is in the settings file at once, under the entry's name.
    EXPECT_EQ(IniKeys(), (QStringList{"a.txt", "Folder", "b.txt"}));
    for (const QString& r : expected) {
        EXPECT_EQ(IniValue(r.left(r.indexOf('<'))), KeyValue(r));
    }
    EXPECT_EQ(Items(Form().cboFileList),
              (QStringList{"C:\\Data\\Docs\\a.txt", "C:\\Folder", "C:\\b.txt"}));
    // The last entry is selected; nothing was copied and the rows show it.
    EXPECT_EQ(Form().cboFileList->currentIndex(), 2);
    EXPECT_EQ(Form().lstHiddenList.currentRow(), 2);
    EXPECT_FALSE(Exists("D:\\Backup\\Data"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Form().txtBackupName[size_t(i)]->text(),
                  expected[i].left(expected[i].indexOf('<')));
        EXPECT_EQ(NameColour(i), Form().ModifiedNameColor);
    }
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // The mirror folder of a source under a backup folder, also a removable drive's root.
    const struct {
        const char* source;
        const char* dir;
        const char* mirror;
    } layout[] = {
        {"C:\\Data\\Docs\\a.txt", "D:\\Backup", "D:\\Backup\\Data\\Docs"},
        {"C:\\Data", "D:\\Backup", "D:\\Backup"},
        {"C:\\a.txt", "D:\\Backup", "D:\\Backup"},
        {"C:\\Data\\a.txt", "A:\\", "A:\\Data"},
        {"C:\\a.txt", "A:\\", "A:\\"},
    };
    for (const auto& l : layout) {
        EXPECT_EQ(Form().GetFinalBackupDir(l.source, l.dir), QString(l.mirror)) << l.source;
    }
}

TEST_F(DropTest, AnImmediateBackupCopiesNewEntriesAtOnce) {
    WriteFile("C:\\Data\\a.txt", "a");
    WriteFile("C:\\Tree\\x.txt", "x");
    WriteFile("C:\\Tree\\Sub\\y.txt", "y");
    Options options;
    options.immediate = true;
    ASSERT_TRUE(LoadRecords({}, options));

    Drop({"C:\\Data\\a.txt", "C:\\Tree"});

    ASSERT_EQ(Records().size(), 2);
    EXPECT_EQ(ReadFile("D:\\Backup\\Data\\a.txt"), "a");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\x.txt"), "x");
    EXPECT_EQ(ReadFile("D:\\Backup\\Tree\\Sub\\y.txt"), "y");
    QString name, source, dir, finalDir, path, date;
    tb::ParseListRecord(Record(0), name, source, dir, finalDir, path, date);
    EXPECT_EQ(path, "D:\\Backup\\Data\\a.txt");
    EXPECT_TRUE(tb::IsDate(date));
    tb::ParseListRecord(Record(1), name, source, dir, finalDir, path, date);
    EXPECT_EQ(path, "D:\\Backup\\Tree");
    EXPECT_TRUE(tb::IsDate(date));
    EXPECT_FALSE(Archived("C:\\Data\\a.txt"));
    EXPECT_EQ(NameColour(0), Form().NormalNameColor);
    EXPECT_EQ(NameColour(1), Form().NormalNameColor);
    // The key was written before the backup: it names no copy yet.
    EXPECT_EQ(IniValue("a.txt"), "<C:\\Data\\a.txt>D:\\Backup|D:\\Backup\\Data*?");
}

TEST_F(DropTest, TheListTakesAtMostAHundredEntries) {
    QStringList records;
    for (int i = 0; i < 98; ++i) {
        records << EntryRecord(QStringLiteral("f%1.txt").arg(i),
                               QStringLiteral("C:\\Data\\f%1.txt").arg(i));
    }
    QStringList drops;
    for (int i = 0; i < 5; ++i) {
        drops << QStringLiteral("C:\\New\\n%1.txt").arg(i);
        WriteFile(drops.back());
    }
    ASSERT_TRUE(LoadRecords(records));
    Form().SetIndex(5);
    const std::vector<Box> limit = {{Text(209) + "\r\n" + Text(210), vbCritical}};

    // The drop ends when the list is full: two are taken, the rest is not looked at.
    Drop(drops, Form().cboFileList);
    EXPECT_EQ(Records().size(), 100);
    EXPECT_TRUE(Record(98).startsWith("n0.txt<"));
    EXPECT_TRUE(Record(99).startsWith("n1.txt<"));
    EXPECT_EQ(Prompts(), limit);
    EXPECT_EQ(IniKeys().size(), 100);
    EXPECT_EQ(Form().cboFileList->currentIndex(), 5);  // the selection stays
    EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

    // A full list refuses the whole drop before the backup folder is looked at.
    ClearBoxes();
    Form().cboBackupDirList->setCurrentIndex(-1);
    Drop({drops[4]});
    EXPECT_EQ(Records().size(), 100);
    EXPECT_EQ(Prompts(), limit);
}

TEST_F(DropTest, RefusedPaths) {
    for (const char* f :
         {"C:\\Data\\dup.txt", "C:\\Data\\x.swp", "C:\\Data\\y.SWP", "C:\\Data\\z.swpx",
          "C:\\Recycled\\r.txt", "D:\\Recycled\\r.txt", "E:\\stick.txt", "F:\\net.txt",
          "G:\\disc.txt", "H:\\ram.txt", "D:\\Backup\\inside.txt"}) {
        WriteFile(f);
    }
    MakeDirs("D:\\Other");
    WriteFile("C:\\Outside\\x.txt");
    Options options;
    options.dirs << "D:\\Other";
    ASSERT_TRUE(LoadRecords({}, options));
    SelectBackupDir("D:\\Backup");

    const struct {
        const char* path;  // a drive path, or a host path under no drive ("/...")
        bool taken;
        int text;
        int icon;
    } cases[] = {
        {"D:\\Backup", false, 271, vbCritical},
        {"D:\\Backup\\inside.txt", false, 272, vbCritical},
        {"C:\\Recycled", false, 0, 0},
        {"C:\\Recycled\\r.txt", false, 0, 0},
        {"D:\\Recycled\\r.txt", true, 0, 0},
        {"C:\\Data\\x.swp", false, 0, 0},
        {"C:\\Data\\y.SWP", false, 0, 0},
        {"C:\\Data\\z.swpx", true, 0, 0},
        {"E:\\stick.txt", false, 259, vbCritical},
        {"C:\\", false, 260, vbCritical},
        {"G:\\", false, 262, vbCritical},
        {"G:\\disc.txt", true, 0, 0},
        {"F:\\net.txt", false, 197, vbCritical},
        {"H:\\ram.txt", false, 197, vbCritical},
        {"/outside", false, 0, 0},
    };
    for (const auto& c : cases) {
        const int before = Records().size();
        ClearBoxes();
        const QString path = QString::fromUtf8(c.path);
        if (path.startsWith('/')) {
            DropData(Form().picListWindow, FileList({"/tb-no-drive" + path + "/x.txt"}));
        } else {
            Drop({path});
        }
        EXPECT_EQ(Records().size(), before + (c.taken ? 1 : 0)) << c.path;
        const std::vector<Box> expected =
            c.text ? std::vector<Box>{{Text(c.text), c.icon}} : std::vector<Box>{};
        EXPECT_EQ(Prompts(), expected) << c.path;
    }

    // The same file twice in one drop: the second is already listed.
    ClearBoxes();
    const int before = Records().size();
    Drop({"C:\\Data\\dup.txt", "C:\\data\\DUP.TXT"});
    EXPECT_EQ(Records().size(), before + 1);
    EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(254) + "C:\\Data\\dup.txt", vbExclamation}}));
    // Under another backup folder it is an entry of its own (and needs a name of its own).
    ClearBoxes();
    SelectBackupDir("D:\\Other");
    Drop({"C:\\Data\\dup.txt"});
    EXPECT_EQ(Records().size(), before + 2);
    EXPECT_EQ(Records().back(), NewRecord(QStringLiteral("dup.txt") + Text(265),
                                          "C:\\Data\\dup.txt", "D:\\Other", "D:\\Other\\Data"));
}

TEST_F(DropTest, ANewEntryGetsANameNoOtherEntryHas) {
    for (const char* f :
         {"C:\\One\\a.txt", "C:\\Two\\a.txt", "C:\\Three\\a.txt", "C:\\Four\\A.TXT"}) {
        WriteFile(f);
    }
    const QString copy = Text(265);
    auto named = [&](const QString& name) {
        return Box{Text(266) + name + Text(267), vbExclamation};
    };
    // An entry named "a.txt-copy" stands before one named "a.txt".
    ASSERT_TRUE(LoadRecords({EntryRecord("a.txt" + copy, "C:\\Old\\a.txt" + copy),
                             EntryRecord("a.txt", "C:\\Old\\a.txt")}));
    const QString oldKey = IniValue("a.txt");

    Drop({"C:\\One\\a.txt"});
    EXPECT_EQ(Prompts(), (std::vector<Box>{named("a.txt" + copy), named("a.txt" + copy + copy)}));
    EXPECT_TRUE(Record(2).startsWith("a.txt" + copy + copy + "<C:\\One\\a.txt>"));
    EXPECT_EQ(Form().txtBackupName[2]->text(), "a.txt" + copy + copy);

    ClearBoxes();
    Drop({"C:\\Two\\a.txt", "C:\\Three\\a.txt", "C:\\Four\\A.TXT"});
    ASSERT_EQ(Records().size(), 6);
    const QString names[] = {"a.txt" + copy + copy + copy, "a.txt" + copy + copy + copy + copy,
                             "A.TXT" + copy + copy + copy + copy + copy};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Record(3 + i).startsWith(names[i] + "<")) << Record(3 + i).toStdString();
    }
    EXPECT_EQ(Prompts().size(), 3u + 4u + 5u);
    EXPECT_EQ(Prompts().back(), named(names[2]));

    // One key per entry, each under its final name; the clashing entry keeps its own.
    const QStringList keys = IniKeys();
    EXPECT_EQ(keys.size(), 6);
    EXPECT_EQ(IniValue("a.txt"), oldKey);
    for (const QString& n : names) {
        EXPECT_EQ(keys.count(n), 1) << n.toStdString();
    }
}

TEST_F(DropTest, OnlyAFileListIsTakenAndTheRowControlsTakeNoDrop) {
    WriteFile("C:\\Data\\a.txt");
    WriteFile("C:\\Data\\b.txt");
    ASSERT_TRUE(LoadRecords());
    QWidget* canvas = Form().picListWindow;

    // Text: refused with the no-drop pointer while it is dragged over; its drop takes nothing
    // and the pointer comes back when the drag leaves.
    for (QWidget* target : {canvas, static_cast<QWidget*>(Form().cboFileList)}) {
        auto* text = new QMimeData;
        text->setText("C:\\Data\\a.txt");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        EXPECT_FALSE(move.isAccepted());
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbNoDrop);
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);

        platform::SetMousePointer(&Form(), platform::vbHourglass);
        DropData(target, text);
        EXPECT_TRUE(Records().isEmpty());
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(platform::GetMousePointer(&Form()), platform::vbDefault);
    }

    // A file list is welcome on the free canvas and on the combo...
    Drop({"C:\\Data\\a.txt"});
    ASSERT_EQ(Records().size(), 1);
    QMimeData* files = FileList({Host("C:\\Data\\b.txt")});
    for (QWidget* target : {canvas, static_cast<QWidget*>(Form().cboFileList)}) {
        const QPoint at = target == canvas ? FreePlace() : QPoint(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }

    // ...but not on a row's name box or buttons: the drag reaches the canvas, which refuses it
    // there.
    for (QWidget* w :
         {static_cast<QWidget*>(Form().txtBackupName[0]),
          static_cast<QWidget*>(Form().cmdBackup[0]), static_cast<QWidget*>(Form().cmdDelete[0])}) {
        const QPoint over = w->rect().center();
        QDragEnterEvent enter(over, Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QDragMoveEvent move(over, Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        EXPECT_FALSE(move.isAccepted()) << w->objectName().toStdString();
        DropData(w, FileList({Host("C:\\Data\\b.txt")}), over);
        EXPECT_EQ(Records().size(), 1) << w->objectName().toStdString();
    }
    EXPECT_EQ(Form().txtBackupName[0]->text(), "a.txt");
    delete files;
}

TEST_F(DropTest, NamesAreMadeStorableAsSettingsKeys) {
    const char* hostNames[] = {"  lead.txt", "a=b.txt", "[x].txt", ";c.txt", "=="};
    const QStringList names = {"lead.txt", "a_b.txt", "_x].txt", "_c.txt", "__"};
    QStringList drops;
    for (const char* n : hostNames) {
        drops << QStringLiteral("C:\\Odd\\") + n;
        WriteFile(drops.back());
    }
    ASSERT_TRUE(LoadRecords());
    Drop(drops);
    ASSERT_EQ(Records().size(), 5);
    EXPECT_EQ(IniKeys(), names);
    EXPECT_EQ(tb::StorableEntryName("   "), "_");

    // What was written reads back as the same entries.
    const QStringList before = Records();
    Close();
    form_.reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(Records(), before);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Record(i).startsWith(names[i] + "<" + drops[i] + ">")) << i;
    }
}

TEST_F(DropTest, CopiesOfDifferentSourcesMayNotCoincide) {
    for (const char* f : {"C:\\Data\\a.txt", "D:\\Data\\a.txt", "D:\\Data\\Docs\\b.txt",
                          "C:\\Sub\\s.txt", "C:\\s.txt"}) {
        WriteFile(f);
    }
    Options options;
    options.dirs << "D:\\Backup\\Sub";
    ASSERT_TRUE(LoadRecords({EntryRecord("a.txt", "C:\\Data\\a.txt")}, options));
    SelectBackupDir("D:\\Backup");
    auto listed = [&](const QString& source) {
        return std::vector<Box>{{Text(254) + source, vbExclamation}};
    };

    // Another drive's file whose copy would be the same file, or the folder holding it.
    Drop({"D:\\Data\\a.txt"});
    EXPECT_EQ(Prompts(), listed("C:\\Data\\a.txt"));
    ClearBoxes();
    Drop({"D:\\Data"});
    EXPECT_EQ(Prompts(), listed("C:\\Data\\a.txt"));
    EXPECT_EQ(Records().size(), 1);

    // On the same drive under the same backup folder, nested sources share their copies.
    ClearBoxes();
    Drop({"C:\\Data", "D:\\Data\\Docs\\b.txt"});
    ASSERT_EQ(Records().size(), 2);
    EXPECT_TRUE(Record(1).startsWith("Data<C:\\Data>"));
    EXPECT_EQ(Prompts(), listed("C:\\Data"));  // D:\Data\Docs\b.txt would lie in its copy

    // Nested backup folders: C:\Sub\s.txt kept in D:\Backup and C:\s.txt kept in
    // D:\Backup\Sub would both be D:\Backup\Sub\s.txt.
    ClearBoxes();
    Drop({"C:\\Sub\\s.txt"});
    SelectBackupDir("D:\\Backup\\Sub");
    Drop({"C:\\s.txt"});
    EXPECT_EQ(Records().size(), 3);
    EXPECT_EQ(Prompts(), listed("C:\\Sub\\s.txt"));
}

TEST_F(DropTest, APathTheMirrorLayoutCannotPlaceIsRefused) {
    ASSERT_TRUE(LoadRecords());
    // An empty level: the mirror folder cannot be worked out, so no entry is made of it.
    for (const char* path : {"C:\\Data\\\\a.txt", "C:\\Data\\..\\..\\a.txt"}) {
        Form().GetDropFiles(path);
        EXPECT_TRUE(Records().isEmpty()) << path;
    }
    EXPECT_TRUE(IniKeys().isEmpty());
    EXPECT_TRUE(Boxes().empty());
}

// A dropped path is judged where it really lies, with the links of every level resolved, and
// taken in with the links above its last level resolved, so that its restore never meets a
// link on the way; a link to a file stays the entry's source (its content is backed up).
TEST_F(DropTest, APathThroughALinkIsJudgedWhereItReallyLies) {
    const QString outside = Root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile o(outside + "/file.txt");
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    }
    for (const char* f : {"F:\\share\\file.txt", "E:\\e.txt", "C:\\Real\\Docs\\a.txt",
                          "C:\\Real\\Docs\\b.txt", "C:\\Real\\x.txt", "C:\\Real\\y.txt"}) {
        WriteFile(f);
    }
    MakeDirs("C:\\Data");
    auto link = [&](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(target, Host(at))) << at.toStdString();
    };
    link(Root() + "/f", "C:\\Data\\net");                    // a remote drive's root
    link(outside, "C:\\Data\\nowhere");                      // a folder on no drive
    link(Host("E:\\e.txt"), "C:\\Data\\e.txt");              // a file on a removable drive
    link(Root() + "/d", "C:\\Data\\disk");                   // a fixed drive's root
    link(Host("C:\\Real"), "C:\\Data\\real");                // a folder of a fixed drive
    link(Host("C:\\Real\\Docs\\b.txt"), "C:\\Data\\b.txt");  // a file of a fixed drive
    link(Host("C:\\Real\\Docs\\b.txt"), "C:\\Real\\Docs\\alias.txt");
    ASSERT_TRUE(QFile::link(Host("C:\\Real"), outside + "/intoC"));
    ASSERT_TRUE(LoadRecords());

    const struct {
        const char* path;  // a drive path, or a host path ("/...") below the folder on no drive
        const char* taken;
        int text;
    } cases[] = {
        {"C:\\Data\\net\\share\\file.txt", nullptr, 197},
        {"C:\\Data\\nowhere\\file.txt", nullptr, 0},
        {"C:\\Data\\e.txt", nullptr, 259},
        {"C:\\Data\\disk", nullptr, 260},
        {"C:\\Data\\real\\Docs\\a.txt", "C:\\Real\\Docs\\a.txt", 0},
        {"C:\\Data\\real\\Docs\\alias.txt", "C:\\Real\\Docs\\alias.txt", 0},
        {"C:\\Data\\b.txt", "C:\\Data\\b.txt", 0},
        {"/intoC/x.txt", "C:\\Real\\x.txt", 0},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        for (const bool host : {true, false}) {
            SCOPED_TRACE(path.toStdString() + (host ? " dropped" : " as a drive path"));
            if (!host && path.startsWith('/')) {
                continue;
            }
            ClearBoxes();
            const int before = Records().size();
            if (path.startsWith('/')) {
                DropData(Form().picListWindow, FileList({outside + path}));
            } else if (host) {
                Drop({path});
            } else {
                Form().DropOperation(QStringList{path});
            }
            if (!c.taken) {
                const std::vector<Box> expected =
                    c.text ? std::vector<Box>{{Text(c.text), vbCritical}} : std::vector<Box>{};
                EXPECT_EQ(Prompts(), expected);
                EXPECT_EQ(Records().size(), before);
                continue;
            }
            if (host) {
                EXPECT_TRUE(Boxes().empty());
                ASSERT_EQ(Records().size(), before + 1);
                const QString source = QString::fromUtf8(c.taken);
                EXPECT_EQ(Records().back(),
                          NewRecord(tb::ExtractFileName(source), source, "D:\\Backup",
                                    tb::MirrorFolderOf(source, "D:\\Backup").Text()));
                EXPECT_EQ(tb::SourcePathFreeOfLinks(source),
                          !source.endsWith("b.txt") && !source.endsWith("alias.txt"));
            } else {
                // The second time it is listed already, under the path it was taken at.
                EXPECT_EQ(Records().size(), before);
                EXPECT_EQ(Prompts(), (std::vector<Box>{{Text(254) + c.taken, vbExclamation}}));
            }
        }
    }
    EXPECT_EQ(IniKeys(), (QStringList{"a.txt", "alias.txt", "b.txt", "x.txt"}));
}
