#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include "entries/EntriesFixture.h"
#include "entries/FolderFixture.h"
#include "platform/Removals.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"

namespace {

// The journal of staging folders beside the settings file, as the tests read and write it.
QString JournalOf(const QString& hostProgramDir) {
    return hostProgramDir + "/TbDiscarded.txt";
}

QStringList JournalLines(const QString& hostProgramDir) {
    QFile f(JournalOf(hostProgramDir));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void AppendLine(const QString& hostProgramDir, const QString& line) {
    QFile f(JournalOf(hostProgramDir));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write((line + u'\n').toUtf8());
}

// The line a first copy leaves for a folder it made.
QString MadeLine(const QString& drivePath, const QString& host) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(host).constData(), &st), 0) << host.toStdString();
    return QStringLiteral("%1?made?%2?%3?1")
        .arg(drivePath)
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino));
}

// The last line of each path in the journal.
QMap<QString, QString> LastLines(const QString& hostProgramDir) {
    QMap<QString, QString> last;
    for (const QString& line : JournalLines(hostProgramDir)) {
        last[line.section(u'?', 0, 0)] = line;
    }
    return last;
}

class StagingTest : public EntriesTest {
  protected:
    QString Made(const QString& drivePath) const { return MadeLine(drivePath, Host(drivePath)); }
    void Journal(const QString& line) const { AppendLine(HostProgramDir(), line); }
    QStringList Lines() const { return JournalLines(HostProgramDir()); }
};

// At the start the journal decides, whether the folder's entry is still listed or not: a
// folder the program made goes (but on a drive that is not ready, whose line stays), and
// nothing else does: another folder at the path of one that went, a link there, a folder whose
// line says it was never made, or given back, and a folder of the look of ours that no line
// names.
TEST_F(StagingTest, TheNextStartRemovesWhatAKillLeftAndNothingElse) {
    const QString listed = "D:\\Backup\\Data\\~tbcopy-00000000000000a1";
    const QString unlisted = "D:\\Backup\\Gone\\~tbcopy-00000000000000a2";
    const QString emptyNew = "D:\\Backup\\Gone\\~tbcopy-00000000000000a3";
    const QString fullNew = "D:\\Backup\\Gone\\~tbcopy-00000000000000a4";
    const QString ended = "D:\\Backup\\Gone\\~tbcopy-00000000000000a5";
    const QString replaced = "D:\\Backup\\Gone\\~tbcopy-00000000000000a6";
    const QString linked = "D:\\Backup\\Gone\\~tbcopy-00000000000000a7";
    const QString notReady = "E:\\Backup\\Data\\~tbcopy-00000000000000a8";
    const QString unjournaled = "D:\\Backup\\Gone\\~tbcopy-00000000000000a9";
    for (const QString& folder : {listed, unlisted, notReady}) {
        WriteFile(folder + "\\Docs\\half.txt", "half");
        Journal(folder + "?new");
        Journal(Made(folder));
    }
    MakeDirs(emptyNew);
    Journal(emptyNew + "?new");
    WriteFile(fullNew + "\\mine.txt", "mine");
    Journal(fullNew + "?new");
    WriteFile(ended + "\\mine.txt", "mine");
    Journal(Made(ended));
    Journal(ended + "?end");
    // Ours went, and someone made another folder at its path.
    MakeDirs(replaced);
    Journal(Made(replaced));
    ASSERT_TRUE(QDir().rename(Host(replaced), Root() + "/ours"));
    WriteFile(replaced + "\\mine.txt", "mine");
    ASSERT_TRUE(QDir(Root() + "/ours").removeRecursively());
    // A link at the path of ours, to a folder recorded as ours.
    WriteFile("D:\\Elsewhere\\mine.txt", "mine");
    Journal(linked + Made("D:\\Elsewhere").mid(QStringLiteral("D:\\Elsewhere").size()));
    ASSERT_TRUE(QFile::link(Host("D:\\Elsewhere"), Host(linked)));
    WriteFile(unjournaled + "\\mine.txt", "mine");
    // A line cut short by a kill.
    Journal("D:\\Backup\\Gone\\~tbcopy-00000000000000aa|ma");

    const QString notReadyLine = Made(notReady);
    const QString e = QDir(Root()).filePath("e");
    ASSERT_TRUE(QDir().rename(e, e + "-away"));
    const QStringList records{EntryRecord("Docs", "C:\\Data\\Docs")};
    ASSERT_TRUE(LoadRecords(records));
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(30000));
    ASSERT_TRUE(QDir().rename(e + "-away", e));

    for (const QString& gone : {listed, unlisted, emptyNew}) {
        EXPECT_FALSE(QFileInfo::exists(Host(gone))) << gone.toStdString();
    }
    for (const QString& kept :
         {fullNew, ended, replaced, QStringLiteral("D:\\Elsewhere"), unjournaled}) {
        EXPECT_EQ(ReadFile(kept + "\\mine.txt"), "mine") << kept.toStdString();
    }
    EXPECT_TRUE(QFileInfo(Host(linked)).isSymLink());
    EXPECT_EQ(ReadFile(notReady + "\\Docs\\half.txt"), "half");
    EXPECT_EQ(Records(), records);
    // The lines of the removals just queued stay until a start finds their folders gone, and so
    // does the one of the drive that was not ready.
    ASSERT_EQ(Lines().size(), 3) << Lines().join(u' ').toStdString();
    EXPECT_TRUE(Lines()[0].startsWith(listed + "?made?"));
    EXPECT_TRUE(Lines()[1].startsWith(unlisted + "?made?"));
    EXPECT_EQ(Lines()[2], notReadyLine);

    // The drive is back: the next start finishes it.
    Close();
    ASSERT_TRUE(LoadRecords(records));
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(30000));
    EXPECT_FALSE(QFileInfo::exists(Host(notReady)));
    EXPECT_EQ(Lines(), QStringList{notReadyLine});
    Close();
    ASSERT_TRUE(LoadRecords(records));
    EXPECT_EQ(Lines(), QStringList{});
    for (const QString& kept : {fullNew, ended, replaced, unjournaled}) {
        EXPECT_EQ(ReadFile(kept + "\\mine.txt"), "mine") << kept.toStdString();
    }
}

// What a kill left while the program ran on goes with the delete of the entry's copy and with
// the entry's removal, on the removals' thread; a folder of the look of ours that no line names
// stays.
TEST_F(StagingTest, TheDeleteOfACopyAndTheEntrysRemovalRemoveWhatAKillLeft) {
    WriteFile("D:\\Backup\\Data\\Docs\\a.txt", "a");
    const QStringList records{EntryRecord("Docs", "C:\\Data\\Docs", "D:\\Backup",
                                          "D:\\Backup\\Data\\Docs", "2024/01/02 03:04:05")};
    WriteFile("C:\\Data\\Docs\\a.txt", "a");
    ASSERT_TRUE(LoadRecords(records));
    const QString unjournaled = "D:\\Backup\\Data\\~tbcopy-00000000000000b0";
    WriteFile(unjournaled + "\\mine.txt", "mine");

    const QString first = "D:\\Backup\\Data\\~tbcopy-00000000000000b1";
    WriteFile(first + "\\Docs\\half.txt", "half");
    Journal(Made(first));
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdDelete[0]->click();
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(30000));
    EXPECT_FALSE(Exists("D:\\Backup\\Data\\Docs"));
    EXPECT_FALSE(QFileInfo::exists(Host(first)));
    EXPECT_EQ(ReadFile(unjournaled + "\\mine.txt"), "mine");

    const QString second = "D:\\Backup\\Data\\~tbcopy-00000000000000b2";
    WriteFile(second + "\\Docs\\half.txt", "half");
    Journal(Made(second));
    Form().SetIndex(0);
    platform::MsgBoxScript::Answer(platform::vbOK);
    Form().cmdRemoveOne->click();
    ASSERT_TRUE(platform::WaitForBackgroundRemovals(30000));
    EXPECT_EQ(Form().lstHiddenList.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(Host(second)));
    EXPECT_EQ(ReadFile(unjournaled + "\\mine.txt"), "mine");
}

class StagingFolderTest : public FolderTest {
  protected:
    QMap<QString, QString> Last() const { return LastLines(HostProgramDir()); }
};

// A first copy's staging folder is in the journal with its device and inode while the copy
// runs, and its line is withdrawn once the copy is in place; a name found taken is withdrawn
// at once, and the copy goes on under another.
TEST_F(StagingFolderTest, AFirstCopysStagingFolderIsJournaledWhileItIsThere) {
    WriteFile(kSource + "\\a.txt", "a");
    WriteFile(kSource + "\\Sub\\b.txt", "b");
    MakeDirs(kMirror);
    QStringList during;
    platform::SetShellStepHook([&] {
        if (!during.isEmpty()) {
            return;
        }
        for (const QString& name :
             QDir(Host(kMirror)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = kMirror + "\\" + name;
            during << Last().value(path) + " " + MadeLine(path, Host(path));
        }
    });
    platform::InjectFault("mkdir", EEXIST, 1);
    const tb::FolderBackupOutcome done = Backup();
    platform::SetShellStepHook({});
    platform::ClearFaults();
    ASSERT_EQ(done, tb::FolderBackupOutcome::DoneCopyExists);
    ASSERT_EQ(during.size(), 1);
    EXPECT_EQ(during[0].section(u' ', 0, 0), during[0].section(u' ', 1, 1));
    EXPECT_EQ(Names(kMirror), QStringList{"Docs"});
    const QMap<QString, QString> last = Last();
    ASSERT_EQ(last.size(), 2);  // the name found taken and the one used
    for (const QString& line : last) {
        EXPECT_TRUE(line.endsWith("?end")) << line.toStdString();
    }
}

}  // namespace
