#include <signal.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "core/Globals.h"
#include "core/PublicUse.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/FolderTree.h"
#include "platform/Profile.h"
#include "support/LoopFs.h"

namespace {

// Prints a crash run's result line and keeps it in the file the test command prints, since
// ctest shows the output of a passing test to no one. The test command removes the file before
// the tests; the crash tests run side by side, so each adds its line to it.
void Report(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    QFile result(QStringLiteral(TB_CRASH_RESULT));
    if (result.open(QIODevice::WriteOnly | QIODevice::Append)) {
        result.write(line);
    }
}

// A child saves a 100-entry list in a loop and is killed with SIGKILL at a random moment, again
// and again. After each kill the settings file must be exactly the one before the save that
// was running or the one after it. TB_CRASH_KILLS sets the number of kills (200 by default).
// The children come from the helper's saver factory, one fork each (see SaveChild.cpp).
class SaveCrashTest : public MainWindowTest {
  protected:
    QString Child() const { return QStringLiteral(TB_SAVE_CHILD); }

    // Starts the child; false when it did not come up.
    bool Start(QProcess& p, const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Root() + "/childrun");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A killed child's sanitizer has nothing to say; a leak report at a normal end is noise.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(Child(), QStringList{HostProgramDir()} + extra);
        return p.waitForStarted(10000);
    }

    QByteArray RunOnce() {
        QProcess p;
        EXPECT_TRUE(Start(p, {"once"}));
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return Ini();
    }

    // Reads the factory's output into `out` until one of `ends` comes; answers it, or 0 when
    // nothing came for a minute.
    static char ReadUntil(QProcess& p, QByteArray& out, const char* ends) {
        for (;;) {
            for (const char* e = ends; *e != 0; ++e) {
                if (out.contains(*e)) {
                    return *e;
                }
            }
            if (!p.waitForReadyRead(60000)) {
                return 0;
            }
            out += p.readAllStandardOutput();
        }
    }

    int Leftovers() const {
        int n = 0;
        for (const QString& name :
             QDir(HostProgramDir()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            n += name.startsWith(".TbConfig.ini.tmp") ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SaveCrashTest, KilledAtRandomTheFileIsOldOrNew) {
    ASSERT_TRUE(QDir().mkpath(Root() + "/childrun"));
    QFile::setPermissions(Root() + "/childrun",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The list as the program writes it, with each of the two dates.
    QByteArray ini = "[BackupFile]\n";
    for (int i = 0; i < 100; ++i) {
        ini += QStringLiteral(
                   "f%1.txt=<C:\\Data\\f%1.txt>D:\\Backup|D:\\Backup\\Data*D:\\Backup\\"
                   "Data\\f%1.txt?2024/01/02 03:04:05\n")
                   .arg(i)
                   .toUtf8();
    }
    WriteIni(ini);
    const QByteArray first = RunOnce();
    const QByteArray second = RunOnce();
    ASSERT_EQ(RunOnce(), first) << "a save is not a function of the list";
    ASSERT_NE(first, second);
    const QByteArray states[2] = {second, first};  // first date, second date

    const int kills = qEnvironmentVariableIntValue("TB_CRASH_KILLS") > 0
                          ? qEnvironmentVariableIntValue("TB_CRASH_KILLS")
                          : 200;
    const unsigned seed = qEnvironmentVariableIsSet("TB_CRASH_SEED")
                              ? qEnvironmentVariable("TB_CRASH_SEED").toUInt()
                              : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 100000);

    QProcess factory;
    ASSERT_TRUE(Start(factory, {"serve"}));
    int old = 0, fresh = 0, broken = 0, leftovers = 0, saves = 0;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < kills; ++k) {
        const QByteArray before = Ini();
        const int base = before == states[0] ? 0 : 1;
        ASSERT_EQ(before, states[base]);
        factory.write("s");
        ASSERT_TRUE(factory.waitForBytesWritten(60000));
        QByteArray out;
        ASSERT_EQ(ReadUntil(factory, out, "RX"), 'R') << "the child did not load: " << out.data();
        const qsizetype p = out.indexOf('P'), n = out.indexOf('\n');
        ASSERT_TRUE(p >= 0 && n > p) << out.data();
        const pid_t pid = pid_t(out.mid(p + 1, n - p - 1).toInt());
        ASSERT_GT(pid, 0) << out.data();
        QThread::usleep(unsigned(delayUs(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_EQ(ReadUntil(factory, out, "KX"), 'K') << "the child ended before the kill";
        const int done = int(out.count('.'));
        saves += done;
        // After `done` saves the file holds the list with date (base + done) % 2; the save that
        // was running when the kill came would have made the other.
        const QByteArray after = Ini();
        leftovers += Leftovers();
        if (after == states[(base + done) % 2]) {
            ++old;
        } else if (after == states[(base + done + 1) % 2]) {
            ++fresh;
        } else {
            ++broken;
            const QStringList keys = platform::GetProfileKeys("BackupFile", 32767, tb::ConfigFile);
            ADD_FAILURE() << "kill " << k << " after " << done << " saves: the file holds "
                          << keys.size() << " of 100 entries";
            WriteIni(states[0]);
        }
    }
    const QByteArray line =
        QString::asprintf(
            "[ crash    ] kills %d, old %d, new %d, broken %d; %d saves finished; %d temporary "
            "files left by kills; %.1f s; seed %u\n",
            kills, old, fresh, broken, saves, leftovers, clock.elapsed() / 1000.0, seed)
            .toUtf8();
    Report(line);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(old + fresh, kills);

    factory.closeWriteChannel();
    EXPECT_TRUE(factory.waitForFinished(60000));
    EXPECT_EQ(factory.exitCode(), 0);

    // The next start removes what the killed saves left.
    RunOnce();
    EXPECT_EQ(Leftovers(), 0);
}

// A child restores a folder entry of many small files and a few of 1 MiB, links among them
// where the file system has links, again and again, and is killed with SIGKILL at a random
// moment. After each kill and the next start, the source folder holds no temporary file of ours,
// every file in it is whole (as it was or as its copy is), and files of ours' look that the
// program did not make are still there. TB_RESTORE_KILLS sets the number of kills (15 by
// default).
class RestoreCrashTest : public SaveCrashTest {
  protected:
    // A FAT file system at `at`: the kernel's FAT or exFAT where it has one, else exFAT in user
    // space (which has no unnamed files). False where none can be had; why() then says why.
    bool MountFat(const QString& at, QString* why) {
        for (const LoopFs::Kind kind : {LoopFs::Vfat, LoopFs::ExfatKernel, LoopFs::ExfatFuse}) {
            if (fat_.Mount(kind, Root() + "/images", at, 64)) {
                return true;
            }
            *why += QString::fromUtf8(LoopFs::Name(kind)) + ": " + fat_.Why() + "; ";
        }
        return false;
    }
    // The source drive `letter` (C:, or E: over a FAT file system) takes the restores.
    void KillRestores(QChar letter, bool links, const char* what) {
        ASSERT_TRUE(QDir().mkpath(Root() + "/childrun"));
        QFile::setPermissions(Root() + "/childrun",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString tree = QString(letter) + ":\\Tree";
        WriteIni("[BackupDir]\nDir0=D:\\Backup\n[BackupFile]\nTree=<" + tree.toUtf8() +
                 ">D:\\Backup|D:\\Backup*D:\\Backup\\Tree?2024/01/02 03:04:05\n");
        constexpr int kSmall = 1500, kLarge = 10;
        std::vector<QString> names;
        for (int i = 0; i < kSmall + kLarge; ++i) {
            names.push_back(QStringLiteral("d%1/f%2.dat").arg(i % 30).arg(i));
        }
        auto copyOf = [&](int i) {
            const QByteArray head = "copy " + QByteArray::number(i) + ' ';
            return i < kSmall ? head.repeated(40) : head.repeated((1 << 20) / head.size());
        };
        auto oldOf = [&](int i) { return "old " + QByteArray::number(i) + '\n'; };
        const QString copy = Host("D:\\Backup\\Tree"), source = Host(tree);
        auto write = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        for (int i = 0; i < int(names.size()); ++i) {
            write(copy + '/' + names[size_t(i)], copyOf(i));
            write(source + '/' + names[size_t(i)], oldOf(i));
        }
        for (const QString& top : {copy, source}) {
            ASSERT_TRUE(!links || QFile::link("d1", top + "/link"));
        }
        // Names of ours' look that a user gave to files and links of their own.
        const QStringList decoys = {".tb-0123456789abcdef.tmp", "d2/.tb-fedcba9876543210.lnk",
                                    ".tb-00ff00ff00ff00ff.tmp"};
        write(source + '/' + decoys[0], "mine");
        if (links) {
            ASSERT_TRUE(QFile::link("f1.dat", source + '/' + decoys[1]));
        } else {
            write(source + '/' + decoys[1], "a user's too");
        }
        write(source + '/' + decoys[2], "");

        auto ours = [&] {
            QStringList found;
            QDirIterator it(source,
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString rel = QDir(source).relativeFilePath(path);
                if (it.fileName().startsWith(".tb-") && !decoys.contains(rel)) {
                    found << rel;
                }
            }
            return found;
        };
        auto startOnce = [&] {
            QProcess p;
            EXPECT_TRUE(Start(p, {"start"}));
            EXPECT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0);
        };

        const int kills = qEnvironmentVariableIntValue("TB_RESTORE_KILLS") > 0
                              ? qEnvironmentVariableIntValue("TB_RESTORE_KILLS")
                              : 15;
        const unsigned seed = qEnvironmentVariableIsSet("TB_CRASH_SEED")
                                  ? qEnvironmentVariable("TB_CRASH_SEED").toUInt()
                                  : std::random_device{}();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delayUs(0, 1500000);
        QProcess factory;
        ASSERT_TRUE(Start(factory, {"serve"}));
        int seen = 0, killsWithTemporaries = 0, remaining = 0, restored = 0, broken = 0,
            restores = 0;
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < kills; ++k) {
            // Some files turned back to their old text, some gone: restores replace and make.
            for (int i = k % 7; i < int(names.size()); i += 7) {
                write(source + '/' + names[size_t(i)], oldOf(i));
            }
            for (int i = k % 11; i < int(names.size()); i += 11) {
                QFile::remove(source + '/' + names[size_t(i)]);
            }
            factory.write("r");
            ASSERT_TRUE(factory.waitForBytesWritten(60000));
            QByteArray out;
            ASSERT_EQ(ReadUntil(factory, out, "RX"), 'R')
                << "the child did not load: " << out.data();
            const qsizetype p = out.indexOf('P'), n = out.indexOf('\n');
            ASSERT_TRUE(p >= 0 && n > p) << out.data();
            const pid_t pid = pid_t(out.mid(p + 1, n - p - 1).toInt());
            QThread::usleep(unsigned(delayUs(random)));
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            ASSERT_EQ(ReadUntil(factory, out, "KX"), 'K') << "the child ended before the kill";
            restores += int(out.count('.'));
            const int left = int(ours().size());
            seen += left;
            killsWithTemporaries += left > 0 ? 1 : 0;

            startOnce();
            const QStringList after = ours();
            remaining += int(after.size());
            EXPECT_TRUE(after.isEmpty()) << "kill " << k << ": " << after.join(", ").toStdString();
            for (int i = 0; i < int(names.size()); ++i) {
                QFile f(source + '/' + names[size_t(i)]);
                if (!f.exists()) {
                    continue;  // not restored yet
                }
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                if (bytes == copyOf(i)) {
                    ++restored;
                } else if (bytes != oldOf(i)) {
                    ++broken;
                    ADD_FAILURE() << "kill " << k << ": " << names[size_t(i)].toStdString()
                                  << " holds " << bytes.size() << " bytes";
                }
            }
            if (links) {
                EXPECT_EQ(QFile::symLinkTarget(source + "/link"), source + "/d1");
            }
        }
        EXPECT_EQ(ReadFile(tree + "\\" + decoys[0]), "mine");
        EXPECT_EQ(QFileInfo(source + '/' + decoys[1]).isSymLink(), links);
        EXPECT_TRUE(QFileInfo::exists(source + '/' + decoys[2]));
        EXPECT_GT(restored, 0) << "no restore got anywhere";
        const QByteArray line =
            QString::asprintf(
                "[ crash    ] restore kills on %s %d: %d temporary files of ours seen after %d "
                "kills, %d "
                "after the next start; %d files broken; %d whole restores; %.1f s; seed %u\n",
                what, kills, seen, killsWithTemporaries, remaining, broken, restores,
                clock.elapsed() / 1000.0, seed)
                .toUtf8();
        Report(line);
        factory.closeWriteChannel();
        EXPECT_TRUE(factory.waitForFinished(60000));
    }

    LoopFs fat_;
};

TEST_F(RestoreCrashTest, KilledAtRandomItLeavesNothingOfOursInTheSource) {
    KillRestores(u'C', true, "C:");
}

// Where the file system has no unnamed files, every file bears a journaled temporary name.
TEST_F(RestoreCrashTest, OnFatKilledAtRandomItLeavesNothingOfOursInTheSource) {
    // The stick's letter, where Host() puts E:, as a fixed drive: a source may lie there.
    const QString fat = Root() + "/e";
    QString why;
    if (!MountFat(fat, &why)) {
        GTEST_SKIP() << "no FAT file system can be mounted here: " << why.toStdString();
    }
    MapDrive(u'E', "fixed", fat);
    KillRestores(u'E', false, "FAT");
}

// A child backs up a folder entry and deletes its copy for good, again and again, so that a kill
// comes in a first copy, a re-sync of a copy that the kill before left, or the delete of a copy,
// and is killed with SIGKILL at a random moment. After each kill, and the next start with the
// entry still listed or removed through its button first, the mirror folder holds no staging
// folder of ours; folders that only look like ours stay, and so does one put at the very path of
// a folder of ours where the file system keeps inode numbers. TB_STAGING_KILLS sets the number
// of kills (5 by default).
class StagingCrashTest : public SaveCrashTest {
  protected:
    void KillFirstCopies(const char* what, bool inodesKept) {
        ASSERT_TRUE(QDir().mkpath(Root() + "/childrun"));
        QFile::setPermissions(Root() + "/childrun",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray ini =
            "[BackupDir]\nDir0=E:\\Backup\n[BackupFile]\n"
            "Tree=<C:\\Data\\Tree>E:\\Backup|E:\\Backup\\Data*?\n";
        auto write = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        const QString source = Host("C:\\Data\\Tree");
        for (int i = 0; i < 600; ++i) {
            write(source + QStringLiteral("/d%1/f%2.dat").arg(i % 20).arg(i),
                  QByteArray(2048, char('a' + i % 26)));
        }
        for (int i = 0; i < 3; ++i) {
            write(source + QStringLiteral("/big%1.dat").arg(i), QByteArray(1 << 20, 'b'));
        }
        const QString mirror = Host("E:\\Backup\\Data");
        ASSERT_TRUE(QDir().mkpath(mirror));
        // A user's folders with the look of our staging folders.
        QStringList decoys = {"~tbcopy-0123456789abcdef", "~tbcopy-fedcba9876543210"};
        for (const QString& d : decoys) {
            write(mirror + '/' + d + "/mine.txt", "mine");
        }
        auto ours = [&] {
            QStringList found;
            for (const QString& name :
                 QDir(mirror).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (platform::tree::IsStagingName(name) && !decoys.contains(name)) {
                    found << name;
                }
            }
            return found;
        };
        auto runOnce = [&](const char* mode) {
            QProcess p;
            EXPECT_TRUE(Start(p, {mode}));
            EXPECT_TRUE(p.waitForFinished(120000));
            EXPECT_EQ(p.exitCode(), 0) << mode;
        };

        const int kills = qEnvironmentVariableIntValue("TB_STAGING_KILLS") > 0
                              ? qEnvironmentVariableIntValue("TB_STAGING_KILLS")
                              : 5;
        const unsigned seed = qEnvironmentVariableIsSet("TB_CRASH_SEED")
                                  ? qEnvironmentVariable("TB_CRASH_SEED").toUInt()
                                  : std::random_device{}();
        std::mt19937 random(seed);
        QProcess factory;
        ASSERT_TRUE(Start(factory, {"serve"}));
        // A child that backs up and deletes, killed once `until` says so; its pid and output.
        auto child = [&](QByteArray& out, const std::function<bool(const QByteArray&)>& until) {
            WriteIni(ini);
            factory.write("b");
            ASSERT_TRUE(factory.waitForBytesWritten(60000));
            ASSERT_EQ(ReadUntil(factory, out, "RX"), 'R')
                << "the child did not load: " << out.data();
            const qsizetype p = out.indexOf('P'), n = out.indexOf('\n');
            ASSERT_TRUE(p >= 0 && n > p) << out.data();
            const pid_t pid = pid_t(out.mid(p + 1, n - p - 1).toInt());
            QElapsedTimer waited;
            waited.start();
            while (!until(out) && waited.elapsed() < 120000) {
                factory.waitForReadyRead(1);
                out += factory.readAllStandardOutput();
            }
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            ASSERT_EQ(ReadUntil(factory, out, "KX"), 'K') << "the child ended before the kill";
        };
        // One round of a backup and a delete, timed, sets the span of the random moments.
        QByteArray round;
        QElapsedTimer roundClock;
        ASSERT_NO_FATAL_FAILURE(child(round, [&](const QByteArray& out) {
            if (!roundClock.isValid()) {
                roundClock.start();
            }
            return out.contains('d');
        }));
        const qint64 spanUs = roundClock.nsecsElapsed() / 1000 * 11 / 10;
        runOnce("start");
        std::uniform_int_distribution<qint64> delayUs(0, spanUs);

        int seen = 0, killsWithStaging = 0, remaining = 0, backups = 0, deletes = 0, removals = 0;
        bool replaced = false;
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < kills; ++k) {
            QByteArray out;
            if (k == 0) {
                // The first kill comes while a staging folder of ours holds part of a copy.
                ASSERT_NO_FATAL_FAILURE(child(out, [&](const QByteArray&) {
                    for (const QString& name : ours()) {
                        if (!QDir(mirror + '/' + name).isEmpty()) {
                            return true;
                        }
                    }
                    return false;
                }));
            } else {
                const qint64 delay = delayUs(random);
                QElapsedTimer since;
                ASSERT_NO_FATAL_FAILURE(child(out, [&](const QByteArray&) {
                    if (!since.isValid()) {
                        since.start();
                    }
                    return since.nsecsElapsed() / 1000 >= delay;
                }));
            }
            backups += int(out.count('.'));
            deletes += int(out.count('d'));
            const QStringList left = ours();
            seen += int(left.size());
            killsWithStaging += left.isEmpty() ? 0 : 1;

            // Where inode numbers tell a folder, another one at the path of ours is left alone.
            if (inodesKept && !replaced) {
                for (const QString& name : left) {
                    if (QDir(mirror + '/' + name).isEmpty()) {
                        continue;
                    }
                    ASSERT_TRUE(QDir().rename(mirror + '/' + name, Root() + "/away"));
                    write(mirror + '/' + name + "/mine.txt", "mine");
                    decoys << name;
                    replaced = true;
                    break;
                }
            }
            if (k % 2 == 1) {
                runOnce("remove");
                EXPECT_FALSE(Ini().contains("Tree=")) << "kill " << k << ": not removed";
                ++removals;
            }
            runOnce("start");
            const QStringList after = ours();
            remaining += int(after.size());
            EXPECT_TRUE(after.isEmpty()) << "kill " << k << ": " << after.join(", ").toStdString();
            for (const QString& d : decoys) {
                EXPECT_EQ(ReadFile("E:\\Backup\\Data\\" + d + "\\mine.txt"), "mine")
                    << "kill " << k << ": " << d.toStdString();
            }
            QDir(Root() + "/away").removeRecursively();
        }
        EXPECT_GT(seen, 0) << "no kill left a staging folder";
        if (inodesKept) {
            EXPECT_TRUE(replaced) << "no kill left a folder of ours to put another in its place";
        }
        const QByteArray line =
            QString::asprintf(
                "[ crash    ] first-copy kills on %s %d: %d staging folders of ours seen after "
                "%d kills, %d after the next start (the entry removed before it after %d "
                "kills); %d backups and %d deletes finished; round %.2f s; %.1f s; seed %u\n",
                what, kills, seen, killsWithStaging, remaining, removals, backups, deletes,
                double(spanUs) / 1.1e6, clock.elapsed() / 1000.0, seed)
                .toUtf8();
        Report(line);
        factory.closeWriteChannel();
        EXPECT_TRUE(factory.waitForFinished(60000));
    }
};

// The backup drive is the stick E:, here a folder of the tests' own disk.
TEST_F(StagingCrashTest, OnTheTestsDiskKilledFirstCopiesLeaveNothingOfOurs) {
    KillFirstCopies("the tests' disk", true);
}

// The stick is exFAT or NTFS in user space, whose numbers are not taken to tell a folder.
TEST_F(StagingCrashTest, OnExfatInUserSpaceKilledFirstCopiesLeaveNothingOfOurs) {
    LoopFs stick;
    if (!stick.Mount(LoopFs::ExfatFuse, Root() + "/images", Root() + "/e", 64)) {
        GTEST_SKIP() << stick.Why().toStdString();
    }
    KillFirstCopies(LoopFs::Name(LoopFs::ExfatFuse), false);
}

TEST_F(StagingCrashTest, OnNtfsInUserSpaceKilledFirstCopiesLeaveNothingOfOurs) {
    LoopFs stick;
    if (!stick.Mount(LoopFs::Ntfs3g, Root() + "/images", Root() + "/e", 64)) {
        GTEST_SKIP() << stick.Why().toStdString();
    }
    KillFirstCopies(LoopFs::Name(LoopFs::Ntfs3g), false);
}

}  // namespace
