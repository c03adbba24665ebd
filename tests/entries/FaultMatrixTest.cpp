#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "entries/EntriesFixture.h"
#include "entries/InTheFolder.h"
#include "platform/Shell.h"

// Every operation on an entry under every fault a user meets: a full disk, a file that cannot
// be read, a drive that goes away in the middle, and Cancel in the progress window. After each,
// the last good copy and the source are as they were, the record says what is on the disk, and
// the user was told. Faults are real where this machine allows (a tiny memory file system, a
// read-only bind mount, a drive folder that really goes, a file without read permission when
// not running as root), injected where it does not.

namespace {

using platform::vbCritical;
using platform::vbOK;

const QString kOldDate = QStringLiteral("2020/01/02 03:04:05");
constexpr int kTreeFiles = 16;

enum class Op { Backup, ReSync, Restore, Delete, Removal };
enum class Fault { DiskFull, Unreadable, Vanished, Cancel };

const char* OpName(Op op) {
    switch (op) {
        case Op::Backup:
            return "backup (file)";
        case Op::ReSync:
            return "re-sync (folder)";
        case Op::Restore:
            return "restore (file)";
        case Op::Delete:
            return "delete copy (folder)";
        case Op::Removal:
            return "remove entry (folder)";
    }
    return "";
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::DiskFull:
            return "disk full";
        case Fault::Unreadable:
            return "unreadable source";
        case Fault::Vanished:
            return "vanished drive";
        case Fault::Cancel:
            return "Cancel";
    }
    return "";
}

struct Mount {
    QByteArray at;
    bool mounted = false;
    void Unmount() {
        if (mounted) {
            ::umount2(at.constData(), MNT_DETACH);
            mounted = false;
        }
    }
};

// What a cell found, for the printed matrix.
struct CellReport {
    std::string how;   // how the fault was made
    std::string told;  // what the user was shown
    std::string verdict;
};

}  // namespace

class FaultMatrixTest : public EntriesTest {
  protected:
    void TearDown() override {
        Reset();
        EntriesTest::TearDown();
    }

    // Back to a clean machine between cells: windows closed, mounts gone, drives emptied.
    void Reset() {
        if (form_) {
            if (form_->Loaded() && !form_->Unloaded()) {
                form_->close();
            }
            form_.reset();
            QApplication::processEvents();
        }
        for (Mount& m : mounts_) {
            m.Unmount();
        }
        mounts_.clear();
        platform::SetShellStepHook({});
        tb::SetWalkFolderHook({});
        platform::ClearFaults();
        platform::SetShellUi(savedUi_);
        for (const char* sub : {"d", "d-pulled", "c/Data", "c/Tree", "data/Trash"}) {
            const QString p = Root() + "/" + sub;
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(p).removeRecursively();
        }
        QDir().mkpath(Root() + "/d");
        ClearBoxes();
    }

    // A tiny memory file system over a host folder; false where mounts are refused.
    bool MountTmpfs(const QString& hostFolder, const char* size) {
        QDir().mkpath(hostFolder);
        Mount m{QFile::encodeName(hostFolder)};
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", m.at.constData(), "tmpfs", 0, options.constData()) != 0) {
            return false;
        }
        m.mounted = true;
        mounts_.push_back(m);
        return true;
    }
    // The folder again, read-only, over itself.
    bool MountReadOnly(const QString& hostFolder) {
        Mount m{QFile::encodeName(hostFolder)};
        if (::mount(m.at.constData(), m.at.constData(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
        m.mounted = true;
        mounts_.push_back(m);
        return ::mount(nullptr, m.at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr) == 0;
    }
    // Fills a file system until it takes no more.
    static void Fill(const QString& hostFolder) {
        QFile f(hostFolder + "/filler");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray chunk(4096, 'z');
        while (f.write(chunk) == chunk.size() && f.flush()) {
        }
    }

    void Click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        QApplication::processEvents();
    }

    // The user presses Cancel in the progress window as soon as it shows.
    static void CancelInProgressWindow(int stepMs) {
        platform::SetShellStepHook(
            [stepMs] { std::this_thread::sleep_for(std::chrono::milliseconds(stepMs)); });
        auto asked = std::make_shared<bool>(false);
        platform::GetShellUi().progressCancelled = [asked](const QString&) {
            return !std::exchange(*asked, true);
        };
    }
    // The drive folder goes away once the shell has begun.
    void PullDriveInShell() {
        const QString d = Root() + "/d";
        auto pulled = std::make_shared<std::atomic<bool>>(false);
        platform::SetShellStepHook([d, pulled] {
            if (!pulled->exchange(true)) {
                QDir().rename(d, d + "-pulled");
            }
        });
    }

    // The content at a drive path, or at the place its pulled drive went to.
    QByteArray CopyContent(const QString& drivePath, bool pulled) const {
        if (!pulled) {
            return ReadFile(drivePath);
        }
        QFile f(Root() + "/d-pulled" + drivePath.mid(2).replace('\\', '/'));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int CopyTreeFiles(const QString& drivePath, bool pulled) const {
        const QString host =
            pulled ? Root() + "/d-pulled" + QString(drivePath.mid(2)).replace('\\', '/')
                   : Host(drivePath);
        return int(QDir(host).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    }

    CellReport RunCell(Op op, Fault fault);

    std::vector<Mount> mounts_;
    platform::ShellUi savedUi_ = platform::GetShellUi();
};

CellReport FaultMatrixTest::RunCell(Op op, Fault fault) {
    CellReport report;
    const bool asRoot = ::geteuid() == 0;
    const bool fileEntry = op == Op::Backup || op == Op::Restore;
    const QString src = fileEntry ? QStringLiteral("C:\\Data\\f.txt") : QStringLiteral("C:\\Tree");
    const QString copy =
        fileEntry ? QStringLiteral("D:\\Backup\\Data\\f.txt") : QStringLiteral("D:\\Backup\\Tree");
    const QString name = fileEntry ? QStringLiteral("f.txt") : QStringLiteral("Tree");
    const QByteArray big(96 * 1024, 'n');
    // The source as it is now: changed since its backup for a backup, a re-sync, a delete.
    const QByteArray sourceNow = fault == Fault::DiskFull ? big : QByteArray("source, changed");
    const QByteArray good = "good copy";

    if (fault == Fault::DiskFull) {
        const QString at = op == Op::Restore ? Root() + "/c/Data" : Root() + "/d";
        if (!MountTmpfs(at, "256k")) {
            report.verdict = "not built";
            report.how = std::string("mount refused: ") + std::strerror(errno);
            return report;
        }
        report.how = op == Op::Restore ? "tmpfs under the source" : "tmpfs as the backup drive";
    }

    // The entry, its last good copy and its source.
    QString record;
    if (fileEntry) {
        WriteFile(src, op == Op::Restore ? QByteArray("source, damaged") : sourceNow);
        WriteFile(copy, op == Op::Restore && fault == Fault::DiskFull ? big : good);
    } else {
        for (int i = 0; i < kTreeFiles; ++i) {
            WriteFile(QStringLiteral("%1\\f%2.txt").arg(src).arg(i, 2, 10, QChar('0')),
                      op == Op::ReSync ? sourceNow : QByteArray("source"));
            WriteFile(QStringLiteral("%1\\f%2.txt").arg(copy).arg(i, 2, 10, QChar('0')), good);
        }
        if (op == Op::ReSync) {
            // A second folder level, for the drive to go between folders.
            WriteFile(src + "\\Sub\\s.txt", sourceNow);
            WriteFile(copy + "\\Sub\\s.txt", good);
        }
    }
    if (op != Op::Backup && op != Op::ReSync) {
        if (fileEntry) {
            tb::ClearArchiveAttr(src);
        }
    }
    record = EntryRecord(name, src, "D:\\Backup", copy, kOldDate, true);
    const QByteArray sourceBefore = fileEntry ? ReadFile(src) : ReadFile(src + "\\f00.txt");
    const QByteArray copyBefore = fileEntry ? ReadFile(copy) : ReadFile(copy + "\\f00.txt");
    if (!LoadRecords({record})) {
        ADD_FAILURE() << "the window did not load";
        return report;
    }
    platform::InstallShellUi();
    platform::GetShellUi().closeProgress = {};
    // Deletes go to the trash, but a cancelled one must stop part-way: for good.
    const bool forGood = fault == Fault::Cancel;
    Form().optRecycle[forGood ? 1 : 0]->setChecked(true);

    bool pulled = false;
    switch (fault) {
        case Fault::DiskFull:
            Fill(op == Op::Restore ? Root() + "/c/Data" : Root() + "/d");
            break;
        case Fault::Unreadable:
            if (op == Op::Delete || op == Op::Removal) {
                // The copy cannot be touched: its drive is mounted read-only.
                if (MountReadOnly(Root() + "/d")) {
                    report.how = "read-only bind mount";
                } else {
                    report.how = "injected trash/unlink EACCES (mount refused)";
                    platform::InjectFault("trash", EACCES, 100);
                    platform::InjectFault("unlink", EACCES, 100);
                }
            } else {
                const QString read = op == Op::Restore ? copy : fileEntry ? src : src + "\\f03.txt";
                ::chmod(QFile::encodeName(Host(read)).constData(), 0);
                if (asRoot) {
                    // Permission bits do not stop root's reads.
                    platform::InjectFault("copy", EACCES);
                    report.how = "mode 000 + injected EACCES (root)";
                } else {
                    report.how = "mode 000";
                }
            }
            break;
        case Fault::Vanished:
            if (op == Op::ReSync) {
                const QString d = Root() + "/d";
                auto folders = std::make_shared<std::atomic<int>>(0);
                tb::SetWalkFolderHook([d, folders](const QString&) {
                    if ((*folders)++ == 1) {
                        QDir().rename(d, d + "-pulled");
                    }
                });
                report.how = "drive folder renamed between folders";
            } else {
                PullDriveInShell();
                report.how = "drive folder renamed in the shell";
            }
            pulled = true;
            break;
        case Fault::Cancel:
            if (op == Op::ReSync) {
                report.verdict = "not built";
                report.how = "a re-sync has no progress window";
                return report;
            }
            CancelInProgressWindow(fileEntry ? 1300 : 150);
            report.how =
                fileEntry ? "Cancel after 1 s of one file" : "Cancel after 1 s of 16 files";
            break;
    }

    ClearBoxes();
    switch (op) {
        case Op::Backup:
        case Op::ReSync:
            Click(Form().cmdBackup[0]);
            break;
        case Op::Restore:
            platform::MsgBoxScript::Answer(vbOK);
            Click(Form().cmdRestore[0]);
            break;
        case Op::Delete:
            platform::MsgBoxScript::Answer(vbOK);
            Click(Form().cmdDelete[0]);
            break;
        case Op::Removal:
            Form().SetIndex(0);
            platform::MsgBoxScript::Answer(vbOK);
            Form().cmdRemoveOne->click();
            QApplication::processEvents();
            break;
    }
    platform::SetShellStepHook({});
    tb::SetWalkFolderHook({});
    platform::ClearFaults();
    for (Mount& m : mounts_) {
        if (fault == Fault::Unreadable) {
            m.Unmount();  // the read-only mount: read what lies below it
        }
    }

    // What the user was shown, questions aside.
    QStringList shown;
    for (const platform::ShownBox& b : Boxes()) {
        if ((b.style & 0x70) != platform::vbQuestion) {
            shown << b.prompt.left(18).simplified();
        }
    }
    report.told = shown.isEmpty() ? "nothing" : shown.join(" / ").toStdString();
    if (fault != Fault::Cancel) {
        EXPECT_FALSE(shown.isEmpty()) << "the user was not told";
        for (const platform::ShownBox& b : Boxes()) {
            if ((b.style & 0x70) != platform::vbQuestion) {
                EXPECT_EQ(b.style & 0x70, vbCritical) << b.prompt.toStdString();
            }
        }
    }

    // The source is as it was (a restore that failed leaves it untouched too).
    EXPECT_EQ(fileEntry ? ReadFile(src) : ReadFile(src + "\\f00.txt"), sourceBefore)
        << "the source changed";

    // The record says what is on the disk.
    const QString unmarked = EntryRecord(name, src, "D:\\Backup", copy, kOldDate, false);
    const QString cleared = EntryRecord(name, src, "D:\\Backup", {}, {}, true);
    if (op == Op::Removal) {
        EXPECT_EQ(Form().lstHiddenList.count(), 0) << "the entry was not removed";
    } else if (op == Op::Delete) {
        // The record names the copy while anything of it is at its place: a delete that failed
        // part-way put what it left back there.
        const QString host =
            pulled ? Root() + "/d-pulled" + QString(copy.mid(2)).replace('\\', '/') : Host(copy);
        EXPECT_EQ(Record(0), QFileInfo::exists(host) ? record : cleared);
    } else if (op == Op::Backup) {
        // A backup that failed keeps naming the last good copy; the entry leaves the schedule.
        EXPECT_EQ(Record(0), unmarked);
    } else {
        EXPECT_EQ(Record(0), record);
    }

    // The last good copy is whole, or (after a cancelled delete) no record names it any more.
    if (fileEntry) {
        EXPECT_EQ(CopyContent(copy, pulled), copyBefore) << "the last good copy changed";
    } else {
        const int files = CopyTreeFiles(copy, pulled);
        // A stopped delete's remains, back at the copy path, wait for the next backup below.
        const bool named = op != Op::Removal && Record(0) != cleared &&
                           !(op == Op::Delete && fault == Fault::Cancel);
        if (op == Op::ReSync || named) {
            EXPECT_EQ(files, kTreeFiles) << "the record names a copy that is no longer whole";
        }
        for (int i = 0; i < kTreeFiles; ++i) {
            const QByteArray c = CopyContent(
                QStringLiteral("%1\\f%2.txt").arg(copy).arg(i, 2, 10, QChar('0')), pulled);
            EXPECT_TRUE(c.isEmpty() || c == copyBefore || (op == Op::ReSync && c == sourceNow))
                << "a torn copy of file " << i;
        }
    }
    if (op == Op::Delete && fault == Fault::Cancel) {
        // What the stopped delete left is made whole by the entry's next backup.
        Click(Form().cmdBackup[0]);
        EXPECT_EQ(QDir(Host("D:\\Backup"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Tree"});
        EXPECT_EQ(CopyTreeFiles(copy, false), kTreeFiles);
        EXPECT_TRUE(Record(0).contains(copy + u'?')) << Record(0).toStdString();
    }
    if (pulled) {
        QDir().rename(Root() + "/d-pulled", Root() + "/d");
    }
    return report;
}

TEST_F(FaultMatrixTest, EveryOperationUnderEveryFaultKeepsTheCopyTheSourceAndTheTruth) {
    const Op ops[] = {Op::Backup, Op::ReSync, Op::Restore, Op::Delete, Op::Removal};
    const Fault faults[] = {Fault::DiskFull, Fault::Unreadable, Fault::Vanished, Fault::Cancel};
    std::vector<std::vector<CellReport>> matrix;
    for (Op op : ops) {
        matrix.emplace_back();
        for (Fault fault : faults) {
            Reset();
            SCOPED_TRACE(std::string(OpName(op)) + " under " + FaultName(fault));
            const int before = ::testing::UnitTest::GetInstance()
                                   ->current_test_info()
                                   ->result()
                                   ->total_part_count();
            CellReport report = RunCell(op, fault);
            const int after = ::testing::UnitTest::GetInstance()
                                  ->current_test_info()
                                  ->result()
                                  ->total_part_count();
            if (report.verdict.empty()) {
                report.verdict = after == before ? "ok" : "FAILED";
            }
            matrix.back().push_back(report);
        }
    }

    std::string table =
        "\n| operation | disk full | unreadable source | vanished drive | Cancel |\n"
        "|---|---|---|---|---|\n";
    for (size_t r = 0; r < matrix.size(); ++r) {
        table += std::string("| ") + OpName(ops[r]) + " |";
        for (const CellReport& c : matrix[r]) {
            table += " " + c.verdict + ": " + c.how;
            if (!c.told.empty()) {
                table += "; told: " + c.told;
            }
            table += " |";
        }
        table += "\n";
    }
    std::printf("%s\n", table.c_str());
    std::fflush(stdout);
}
