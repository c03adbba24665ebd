#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "entries/EntriesFixture.h"
#include "entries/InTheFolder.h"
#include "platform/FolderTree.h"
#include "platform/Removals.h"
#include "platform/Shell.h"

// A folder entry of tens of thousands of small files: Cancel in the progress window of its first
// copy, and the windows painting during every folder operation.
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

constexpr int kPerFolder = 100;

QByteArray RelName(int f) {
    char name[40];
    std::snprintf(name, sizeof name, "/d%04d/f%06d.dat", f / kPerFolder, f);
    return name;
}

// `files` small files, a hundred to a folder.
bool MakeTree(const QByteArray& root, int files) {
    if (::mkdir(root.constData(), 0755) != 0) {
        return false;
    }
    for (int d = 0; d * kPerFolder < files; ++d) {
        char name[24];
        std::snprintf(name, sizeof name, "/d%04d", d);
        if (::mkdir((root + name).constData(), 0755) != 0) {
            return false;
        }
    }
    for (int f = 0; f < files; ++f) {
        const QByteArray path = root + RelName(f);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        const QByteArray body = QByteArray::number(f).repeated(1 + f % 40);
        const bool ok = ::write(fd, body.constData(), size_t(body.size())) == body.size();
        ::close(fd);
        if (!ok) {
            return false;
        }
    }
    return true;
}

int DropRecord(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F || type == FTW_D) {
        ::lremovexattr(path, "user.DOSATTRIB");
    }
    return 0;
}

// The files' attribute records (empty: none), in the tree's order.
std::vector<QByteArray> SourceBits(const QByteArray& root, int files) {
    std::vector<QByteArray> out(size_t(files) + 1);
    char buf[256];
    for (int f = 0; f <= files; ++f) {
        const QByteArray path = f < files ? root + RelName(f) : root;
        const ssize_t n = ::lgetxattr(path.constData(), "user.DOSATTRIB", buf, sizeof buf);
        out[size_t(f)] = n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    return out;
}

bool IsStagingItem(const QString& item) {
    const QString prefix = QStringLiteral("D:\\Backup\\Data\\~tbcopy-");
    return item.startsWith(prefix) && !item.mid(prefix.size()).contains(u'\\');
}

// What the shell did during one backup, as its progress window and step hook saw it.
struct Timeline {
    std::mutex mutex;
    std::optional<Clock::time_point> firstStep, flushStart, flushEnd, closed, cancel;
    std::optional<Clock::time_point> removalFirst, removalLast;
    std::atomic<int> copied{0};
    std::atomic<bool> cancelled{false};
    int asked = 0;
    int askedDuringFlush = 0;
    bool inFlush = false;
};

// The time this thread has waited for a processor, from the kernel's scheduler statistics.
qint64 RunQueueWaitNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// The gaps between the runs of a 10 ms timer on the UI thread; also each gap without the time the
// thread was ready but the kernel ran others (on a loaded machine that alone can exceed 100 ms).
class PaintGaps {
  public:
    PaintGaps() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 waited = RunQueueWaitNs();
            if (last_ >= 0) {
                longest_ = std::max(longest_, now - last_);
                longestOwn_ = std::max(longestOwn_, now - last_ - (waited - lastWaited_));
            }
            last_ = now;
            lastWaited_ = waited;
        });
        clock_.start();
        timer_.start(10);
    }
    // Ends the measurement: the time since the last run counts as a gap too, and nothing after
    // (the test's own checks) does.
    void Stop() {
        if (!timer_.isActive()) {
            return;
        }
        timer_.stop();
        if (last_ >= 0) {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            longestOwn_ = std::max(longestOwn_, now - last_ - (RunQueueWaitNs() - lastWaited_));
        }
    }
    double LongestMs() const { return double(longest_) / 1e6; }
    double LongestOwnMs() const { return double(longestOwn_) / 1e6; }
    // Whether the gaps say something about the program: on a machine already loaded beyond
    // twice its processors by others, the kernel's delays swamp it. The operations' own threads
    // do not count: the load is read before they start.
    static bool Judged() {
        double load = 0;
        return ::getloadavg(&load, 1) == 1 &&
               load < 2.0 * std::max(1u, std::thread::hardware_concurrency());
    }
    QString Text() const {
        return QStringLiteral("longest gap %1 ms (%2 ms without waits for a processor)")
            .arg(LongestMs(), 0, 'f', 1)
            .arg(LongestOwnMs(), 0, 'f', 1);
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastWaited_ = 0;
    qint64 longest_ = 0;
    qint64 longestOwn_ = 0;
};

}  // namespace

class LargeTreeTest : public EntriesTest {
  protected:
    static constexpr int kFiles = 40000;
    const QString kSource = QStringLiteral("C:\\Data\\Tree");
    const QString kMirror = QStringLiteral("D:\\Backup\\Data");
    const QString kCopy = QStringLiteral("D:\\Backup\\Data\\Tree");

    // The tree is made once for the program and moved into each test's drive and back.
    static QTemporaryDir* Store() {
        static QTemporaryDir dir;
        return &dir;
    }
    static QByteArray Stored(int files) {
        return QFile::encodeName(Store()->path()) + "/tree" + QByteArray::number(files);
    }

    void SetUp() override {
        EntriesTest::SetUp();
        platform::SetShellStepHook({});
        saved_ = platform::GetShellUi();
    }
    void TearDown() override {
        platform::SetShellStepHook({});
        platform::SetShellUi(saved_);
        if (lent_ > 0) {
            // As before any backup: no attribute records.
            const QByteArray at = SourceHost();
            ::nftw(at.constData(), DropRecord, 64, FTW_PHYS);
            ::rename(at.constData(), Stored(lent_).constData());
        }
        EntriesTest::TearDown();
    }

    QByteArray SourceHost() const { return QFile::encodeName(Host(kSource)); }

    // The tree of `files` files at the source.
    void LendTree(int files) {
        const QByteArray stored = Stored(files);
        struct stat st;
        if (::stat(stored.constData(), &st) != 0) {
            QElapsedTimer t;
            t.start();
            ASSERT_TRUE(MakeTree(stored, files));
            std::printf("made a tree of %d files in %.1f s\n", files, double(t.elapsed()) / 1000);
        }
        MakeDirs("C:\\Data");
        ASSERT_EQ(::rename(stored.constData(), SourceHost().constData()), 0);
        lent_ = files;
    }

    // The entry, unmarked or marked, without a copy.
    void LoadEntry(bool marked) {
        ASSERT_TRUE(LoadRecords({EntryRecord("Tree", kSource, "D:\\Backup", {}, {}, marked)}));
    }
    // Deletes for good (the staging folder of a cancelled copy is then removed file by file), or
    // to the trash.
    void DeleteForGood(bool forGood) {
        Form().optRecycle[forGood ? 1 : 0]->setChecked(true);
        ASSERT_EQ(tb::FileOpFlags, forGood ? 16 : 80);
    }

    // Scripts the progress window and the step hook for one backup into `t`. The user presses
    // Cancel when `cancelNow` says so (asked at each look of the progress window); the flush
    // waits for the Cancel when `holdFlush` is set.
    void Script(const std::shared_ptr<Timeline>& t, std::function<bool(const Timeline&)> cancelNow,
                bool holdFlush = false, std::chrono::microseconds perItem = {}) {
        platform::ShellUi ui;
        ui.progressCancelled = [t, cancelNow](const QString&) {
            std::lock_guard lock(t->mutex);
            ++t->asked;
            t->askedDuringFlush += t->inFlush ? 1 : 0;
            if (!t->cancel && cancelNow && cancelNow(*t)) {
                t->cancel = Clock::now();
                t->cancelled = true;
            }
            return t->cancel.has_value();
        };
        ui.closeProgress = [t] {
            std::lock_guard lock(t->mutex);
            t->closed = Clock::now();
        };
        platform::SetShellUi(ui);
        // The removal of what the cancelled copy made, on a thread of its own.
        platform::SetBackgroundRemovalHook([t](const QByteArray&) {
            const auto now = Clock::now();
            std::lock_guard lock(t->mutex);
            if (!t->removalFirst) {
                t->removalFirst = now;
            }
            t->removalLast = now;
        });
        platform::SetShellItemHook([t, holdFlush, perItem](const QString& item) {
            const auto now = Clock::now();
            bool hold = false;
            {
                std::lock_guard lock(t->mutex);
                if (!t->firstStep) {
                    t->firstStep = now;
                }
                if (IsStagingItem(item)) {
                    if (!t->flushStart) {
                        t->flushStart = now;
                        t->inFlush = true;
                        hold = holdFlush;
                    } else {
                        t->flushEnd = now;
                        t->inFlush = false;
                    }
                } else {
                    ++t->copied;
                }
            }
            if (hold) {
                const auto until = Clock::now() + std::chrono::seconds(10);
                while (!t->cancelled && Clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (!IsStagingItem(item) && perItem.count() > 0) {
                std::this_thread::sleep_for(perItem);
            }
        });
    }

    // The time from the Cancel to the backup's answer at `answered`, everything counted but the
    // rest of a flush that was under way (it cannot be interrupted): that is `*flushWaited`.
    static double CancelToEnd(const Timeline& t, Clock::time_point answered,
                              double* flushWaited = nullptr) {
        Clock::time_point from = *t.cancel;
        double waited = 0;
        if (t.flushStart && t.flushEnd && *t.flushStart <= from && from <= *t.flushEnd) {
            waited = Seconds(from, *t.flushEnd);
            from = *t.flushEnd;
        }
        if (flushWaited != nullptr) {
            *flushWaited = waited;
        }
        return Seconds(from, answered);
    }

    // The removal of the staging folder, which goes on after the answer, has ended.
    static bool RemovalEnded(const Timeline& t) {
        return platform::WaitForBackgroundRemovals(120000) && t.removalFirst.has_value();
    }

    Clock::time_point ClickBackup() {
        Form().cmdBackup[0]->click();
        const auto answered = Clock::now();
        QApplication::processEvents();
        return answered;
    }

    // Nothing of a cancelled first copy is left, and nothing else changed.
    void ExpectNothingLeft(const std::vector<QByteArray>& bitsBefore, int files) {
        EXPECT_FALSE(Exists(kCopy));
        EXPECT_EQ(
            QDir(Host(kMirror))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{});
        EXPECT_EQ(Record(0), EntryRecord("Tree", kSource, "D:\\Backup"));
        EXPECT_TRUE(SourceBits(SourceHost(), files) == bitsBefore) << "the source's bits changed";
    }

    int lent_ = 0;
    platform::ShellUi saved_;
};

// Cancel at the first showing of the progress window, halfway through the files and during the
// flush: each answers within half a second of the Cancel (the rest of a flush under way apart),
// the staging folder then goes off the UI thread, never to the trash whatever the delete
// setting, and nothing is left: no copy, no staging folder, the record as it was without its
// mark, and the source's bits untouched.
TEST_F(LargeTreeTest, ACancelledFirstCopyOf40000FilesEndsSoonAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(LendTree(kFiles));
    ASSERT_NO_FATAL_FAILURE(LoadEntry(true));
    const std::vector<QByteArray> bits = SourceBits(SourceHost(), kFiles);
    // The walk is slowed to some seconds where the moment must come before the copy's end.
    const struct {
        const char* moment;
        std::function<bool(const Timeline&)> cancelNow;
        bool holdFlush;
        int perItemUs;
        bool forGood;
    } cases[] = {
        {"at the first showing", [](const Timeline&) { return true; }, false, 60, false},
        {"halfway through the files", [](const Timeline& t) { return t.copied >= kFiles / 2; },
         false, 60, false},
        {"during the flush", [](const Timeline& t) { return t.inFlush; }, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        ASSERT_NO_FATAL_FAILURE(DeleteForGood(c.forGood));
        QDir(Root() + "/data/Trash").removeRecursively();
        auto t = std::make_shared<Timeline>();
        Script(t, c.cancelNow, c.holdFlush, std::chrono::microseconds(c.perItemUs));
        const auto answered = ClickBackup();
        platform::SetShellStepHook({});
        ASSERT_TRUE(t->cancel.has_value()) << "the moment never came";
        double flushWaited = 0;
        const double took = CancelToEnd(*t, answered, &flushWaited);
        ASSERT_TRUE(RemovalEnded(*t)) << "the staging folder was not removed";
        std::printf(
            "cancel %s: answered %.3f s after it (a flush under way waited %.3f s), the "
            "removal took %.3f s after\n",
            c.moment, took, flushWaited, Seconds(*t->removalFirst, *t->removalLast));
        EXPECT_LT(took, 0.5);
        if (std::string(c.moment) == "halfway through the files") {
            EXPECT_LT(t->copied.load(), kFiles);
        }
        ExpectNothingLeft(bits, kFiles);
        EXPECT_EQ(QDir(Root() + "/data/Trash/files")
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{});
    }
}

// A close of the main window right after a cancelled first copy ends the program within a
// second, the removal of the staging folder cut short. The next start finishes it silently and
// touches nothing it did not record: a folder of a staging name that no removal recorded, a
// recorded one outside the records' mirror folders, and a recorded one on a drive that is not
// ready, whose line stays for a later start.
TEST_F(LargeTreeTest, AClosedProgramLeavesTheRemovalToTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(LendTree(kFiles));
    const QString other = EntryRecord("Other", "C:\\Data\\Other", "E:\\Backup");
    const QStringList records{EntryRecord("Tree", kSource, "D:\\Backup"), other};
    EntriesTest::Options options;
    options.dirs << QStringLiteral("E:\\Backup");
    ASSERT_TRUE(LoadRecords(records, options));
    ASSERT_NO_FATAL_FAILURE(DeleteForGood(true));
    auto t = std::make_shared<Timeline>();
    Script(
        t, [](const Timeline&) { return true; }, false, std::chrono::microseconds(60));
    // The removal slowed so that the close surely comes before its end.
    platform::SetBackgroundRemovalHook(
        [](const QByteArray&) { std::this_thread::sleep_for(std::chrono::microseconds(500)); });
    ClickBackup();
    platform::SetShellStepHook({});
    ASSERT_TRUE(t->cancel.has_value()) << "the moment never came";
    const auto closing = Clock::now();
    Close();
    ASSERT_TRUE(Form().Unloaded());
    platform::StopBackgroundRemovals();  // as the program's end does
    const double ended = Seconds(closing, Clock::now());
    std::printf("the close and the end of the removal took %.3f s\n", ended);
    EXPECT_LT(ended, 1.0);
    const auto items = [&](const QString& folder) {
        return QDir(Host(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList cut = items(kMirror);
    ASSERT_EQ(cut.size(), 1) << "the removal was not cut short";
    ASSERT_TRUE(platform::tree::IsStagingName(cut[0])) << cut[0].toStdString();
    EXPECT_EQ(items(Root() + "/data/Trash"), QStringList{});

    // What the next start must leave alone.
    const QString unrecorded = kMirror + "\\~tbcopy-00000000000000aa";
    const QString outside = "D:\\Other\\~tbcopy-00000000000000bb";
    const QString notReady = "E:\\Backup\\Data\\~tbcopy-00000000000000cc";
    for (const QString& folder : {unrecorded, outside, notReady}) {
        WriteFile(folder + "\\kept.txt", "kept");
    }
    const QString list = HostProgramDir() + "/TbDiscarded.txt";
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write((outside + "\n" + notReady + "\n").toUtf8());
    f.close();
    const QString e = QDir(Root()).filePath("e");
    ASSERT_TRUE(QDir().rename(e, e + "-away"));
    ASSERT_TRUE(LoadRecords(records));  // E:\\Backup not made again
    EXPECT_TRUE(platform::WaitForBackgroundRemovals(120000));
    EXPECT_EQ(Records(), records);
    ASSERT_TRUE(QDir().rename(e + "-away", e));
    EXPECT_EQ(items(kMirror), QStringList{"~tbcopy-00000000000000aa"});
    for (const QString& folder : {unrecorded, outside, notReady}) {
        EXPECT_EQ(ReadFile(folder + "\\kept.txt"), "kept") << folder.toStdString();
    }
    EXPECT_EQ(items(Root() + "/data/Trash"), QStringList{});
    // The line of the drive that was not ready stays, and that of the removal just finished
    // (with the folder's identity) until a start finds its folder gone; the one outside the
    // mirror folders, of a run that recorded no identity, goes.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(kMirror + "\\" + cut[0] + "?made?")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], notReady);
    EXPECT_EQ(lines[2], QString());
}

// The windows keep painting through a first copy, a re-sync and a restore of 40,000 files: the
// longest gap between two runs of a 10 ms timer stays under 100 ms. The first copy runs with its
// flush under the progress window, which shows once both have run a second.
TEST_F(LargeTreeTest, FolderOperationsOf40000FilesKeepTheWindowsPainting) {
    ASSERT_NO_FATAL_FAILURE(LendTree(kFiles));
    ASSERT_NO_FATAL_FAILURE(LoadEntry(false));
    const bool judged = PaintGaps::Judged();
    if (!judged) {
        std::printf("the machine is loaded beyond twice its processors: gaps shown, not judged\n");
    }
    {
        auto t = std::make_shared<Timeline>();
        Script(t, {});
        PaintGaps gaps;
        ClickBackup();
        platform::SetShellStepHook({});
        ASSERT_EQ(Form().lstHiddenList.at(0).path, kCopy);
        ASSERT_TRUE(t->firstStep && t->flushEnd);
        const double copyAndFlush = Seconds(*t->firstStep, *t->flushEnd);
        std::printf("first copy: copy and flush %.2f s, progress window asked %d times, %s\n",
                    copyAndFlush, t->asked, qPrintable(gaps.Text()));
        EXPECT_TRUE(!judged || gaps.LongestOwnMs() < 100);
        if (copyAndFlush > 1.1) {
            EXPECT_GT(t->asked, 0);
        }
    }
    // 1 % of the files changed at the source, then 1 % of the copy. Other processes on a busy
    // machine can hold the thread for a moment too (the disk, the allocator): a gap over the
    // bound is measured again, up to three times, and a program that holds the thread fails all.
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        const QByteArray text = "changed " + QByteArray::number(attempt);
        for (int f = 0; f < kFiles; f += 100) {
            WriteFile(kSource + QString::fromLatin1(RelName(f)).replace(u'/', u'\\'), text);
        }
        PaintGaps gaps;
        ClickBackup();
        std::printf("re-sync: %s\n", qPrintable(gaps.Text()));
        EXPECT_EQ(ReadFile(kCopy + "\\d0399\\f039900.dat"), text);
        if (!judged || gaps.LongestOwnMs() < 100 || attempt == kTries) {
            EXPECT_TRUE(!judged || gaps.LongestOwnMs() < 100);
            break;
        }
    }
    for (int attempt = 1;; ++attempt) {
        const QByteArray text = "from the copy " + QByteArray::number(attempt);
        for (int f = 50; f < kFiles; f += 100) {
            WriteFile(kCopy + QString::fromLatin1(RelName(f)).replace(u'/', u'\\'), text);
        }
        PaintGaps gaps;
        platform::MsgBoxScript::Answer(platform::vbOK);
        ASSERT_TRUE(Form().cmdRestore[0]->isEnabled());
        Form().cmdRestore[0]->click();
        std::printf("restore: %s\n", qPrintable(gaps.Text()));
        EXPECT_EQ(ReadFile(kSource + "\\d0399\\f039950.dat"), text);
        if (!judged || gaps.LongestOwnMs() < 100 || attempt == kTries) {
            EXPECT_TRUE(!judged || gaps.LongestOwnMs() < 100);
            break;
        }
    }
}

// A close of the main window that arrives while a folder operation waits (the flush of a first
// copy, with its progress window up; the walks of a re-sync and a restore) is taken in at once
// and carried out when the operation's handler has returned.
TEST_F(LargeTreeTest, ACloseDuringAFolderOperationWaitsForItsEnd) {
    const struct {
        const char* operation;
        bool firstCopy;
        bool restore;
    } cases[] = {
        {"first copy", true, false},
        {"re-sync", false, false},
        {"restore", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        WriteFile(kSource + "\\a.txt", "a");
        WriteFile(kSource + "\\Sub\\b.txt", "b");
        if (c.firstCopy) {
            ASSERT_NO_FATAL_FAILURE(LoadEntry(false));
        } else {
            WriteFile(kCopy + "\\a.txt", "old a");
            WriteFile(kCopy + "\\Sub\\b.txt", "old b");
            ASSERT_TRUE(LoadRecords(
                {EntryRecord("Tree", kSource, "D:\\Backup", kCopy, "2024/01/02 03:04:05")}));
        }
        frmMain* form = &Form();
        auto closeTaken = std::make_shared<std::atomic<int>>(0);  // 1 taken and held, 2 done
        auto sent = std::make_shared<std::atomic<bool>>(false);
        // Sent from the operation's own thread while it waits, as a user's close comes.
        auto sendClose = [form, closeTaken, sent] {
            if (sent->exchange(true)) {
                return;
            }
            QMetaObject::invokeMethod(
                form,
                [form, closeTaken] {
                    form->close();
                    *closeTaken = form->Unloaded() ? 2 : 1;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        };
        auto t = std::make_shared<Timeline>();
        if (c.firstCopy) {
            Script(t, {});
            platform::SetShellItemHook([sendClose](const QString& item) {
                if (IsStagingItem(item)) {
                    sendClose();
                }
            });
        } else {
            tb::SetWalkFolderHook([sendClose](const QString&) { sendClose(); });
        }
        if (c.restore) {
            platform::MsgBoxScript::Answer(platform::vbOK);
            Form().cmdRestore[0]->click();
        } else {
            Form().cmdBackup[0]->click();
        }
        tb::SetWalkFolderHook({});
        platform::SetShellStepHook({});
        EXPECT_EQ(closeTaken->load(), 1) << "the close was not taken in during the operation";
        if (c.firstCopy) {
            EXPECT_GT(t->asked, 0) << "no progress window while the close came";
            EXPECT_EQ(Form().lstHiddenList.at(0).path, kCopy);
        }
        EXPECT_FALSE(Form().Unloaded());
        QApplication::processEvents();
        EXPECT_TRUE(Form().Unloaded());
        form_.reset();
        QDir(Host(kMirror)).removeRecursively();
    }
}

// The longer run: TB_CANCEL_RUNS cancels (20 at least) at random moments of the first copy of
// 200,000 files, each checked as above; TB_CANCEL_SEED repeats a run's moments. A slow answer
// does not stop the run: it fails at the end naming every slow cancel. Prints the longest time
// from a Cancel to the end, and the longest paint gaps of a whole first copy and of the cancelled
// ones, each measured only while the backup runs.
TEST_F(LargeTreeTest, RandomCancelsOfAFirstCopyOf200000Files) {
    const int runs = qEnvironmentVariableIntValue("TB_CANCEL_RUNS");
    if (runs <= 0) {
        GTEST_SKIP() << "the longer run: set TB_CANCEL_RUNS";
    }
    constexpr int kLarge = 200000;
    constexpr double kBound = 0.5;
    const unsigned seed = qEnvironmentVariableIsSet("TB_CANCEL_SEED")
                              ? qEnvironmentVariable("TB_CANCEL_SEED").toUInt()
                              : std::random_device{}();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, into a file too
    std::printf("TB_CANCEL_SEED=%u\n", seed);
    std::mt19937 random(seed);
    ASSERT_NO_FATAL_FAILURE(LendTree(kLarge));
    ASSERT_NO_FATAL_FAILURE(LoadEntry(false));
    ASSERT_NO_FATAL_FAILURE(DeleteForGood(false));
    const std::vector<QByteArray> bits = SourceBits(SourceHost(), kLarge);
    const tb::BackupEntry fresh = Form().lstHiddenList.at(0);
    auto reset = [&] {
        QDir(Host(kCopy)).removeRecursively();
        QDir(Root() + "/data/Trash").removeRecursively();
        ::nftw(SourceHost().constData(), DropRecord, 64, FTW_PHYS);
        Form().lstHiddenList.replace(0, fresh);
        Form().SetBackup(0);
    };
    auto failures = [] {
        const testing::TestResult* result =
            testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            n += result->GetTestPartResult(i).failed() ? 1 : 0;
        }
        return n;
    };

    // A whole first copy, for its length and its paint gaps.
    double total = 0;
    {
        auto t = std::make_shared<Timeline>();
        Script(t, {});
        PaintGaps gaps;
        const auto start = Clock::now();
        ClickBackup();
        gaps.Stop();
        ASSERT_EQ(Form().lstHiddenList.at(0).path, kCopy);
        ASSERT_TRUE(t->firstStep && t->flushStart && t->flushEnd);
        total = Seconds(*t->firstStep, *t->flushEnd);
        std::printf("whole first copy: %.2f s (copy %.2f s, flush %.2f s), the backup %.2f s, %s\n",
                    total, Seconds(*t->firstStep, *t->flushStart),
                    Seconds(*t->flushStart, *t->flushEnd), Seconds(start, Clock::now()),
                    qPrintable(gaps.Text()));
        EXPECT_TRUE(!PaintGaps::Judged() || gaps.LongestOwnMs() < 100);
        reset();
    }

    // The slow cancels: the moment drawn, whether it fell in the flush, and the time taken.
    struct Slow {
        int cancel;
        double at;
        bool inFlush;
        double took;
    };
    std::vector<Slow> slow;
    // Each moment is a share of the length of a whole copy as the machine runs it now: when a
    // copy ends before its moment, the next ones are drawn within that copy's length (a first
    // copy measured on a busy machine would put every moment after the end of later copies).
    std::uniform_real_distribution<double> share(0.0, 1.0);
    double longest = 0;
    double longestFlushWaited = 0;
    double longestGap = 0;
    double longestOwnGap = 0;
    int cancels = 0;
    for (int attempt = 0; cancels < std::max(20, runs) && attempt < 4 * std::max(20, runs);
         ++attempt) {
        const double at = 1.0 + share(random) * (std::max(1.1, total) - 1.0);
        auto t = std::make_shared<Timeline>();
        Script(t, [at](const Timeline& tl) {
            return tl.firstStep && Seconds(*tl.firstStep, Clock::now()) >= at;
        });
        PaintGaps gaps;
        const auto answered = ClickBackup();
        gaps.Stop();
        platform::SetShellStepHook({});
        longestGap = std::max(longestGap, gaps.LongestMs());
        longestOwnGap = std::max(longestOwnGap, gaps.LongestOwnMs());
        if (!t->cancel) {
            if (t->firstStep && t->flushEnd) {
                total = Seconds(*t->firstStep, *t->flushEnd);
            }
            std::printf("  %.2f s: the copy ended first, at %.2f s\n", at, total);
            reset();
            continue;
        }
        ++cancels;
        const bool inFlush = t->flushStart && *t->flushStart <= *t->cancel &&
                             (!t->flushEnd || *t->cancel <= *t->flushEnd);
        double flushWaited = 0;
        const double took = CancelToEnd(*t, answered, &flushWaited);
        longest = std::max(longest, took);
        longestFlushWaited = std::max(longestFlushWaited, flushWaited);
        const bool removed = RemovalEnded(*t);
        if (took >= kBound) {
            slow.push_back({cancels, at, inFlush, took});
        }
        std::printf(
            "  cancel %d at %.2f s (%s): answered %.3f s after it%s (flush waited %.3f s); "
            "removal after it %.2f s; %s\n",
            cancels, Seconds(*t->firstStep, *t->cancel), inFlush ? "flush" : "copy", took,
            took >= kBound ? " (slow)" : "", flushWaited,
            t->removalFirst ? Seconds(*t->removalFirst, *t->removalLast) : 0.0,
            qPrintable(gaps.Text()));
        // What a cancel leaves behind would change the runs after it: the run stops there.
        const int before = failures();
        EXPECT_TRUE(removed) << "the staging folder was not removed";
        ExpectNothingLeft(bits, kLarge);
        EXPECT_EQ(QDir(Root() + "/data/Trash")
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{})
            << "the staging folder went to the trash";
        if (failures() > before) {
            ADD_FAILURE() << "TB_CANCEL_SEED=" << seed << ": cancel " << cancels << " at " << at
                          << " s left something behind; the run stops there";
            break;
        }
        QDir(Root() + "/data/Trash").removeRecursively();
    }
    std::printf(
        "%d cancels: the longest from a Cancel to the end %.3f s, %zu of them %.1f s or more; the "
        "longest flush under way waited for %.3f s; the longest paint gap of a cancelled copy "
        "%.1f ms (%.1f ms without waits for a processor)\n",
        cancels, longest, slow.size(), kBound, longestFlushWaited, longestGap, longestOwnGap);
    EXPECT_GE(cancels, 20);
    if (!slow.empty()) {
        QString named;
        for (const Slow& s : slow) {
            named += QStringLiteral("\n  cancel %1 at %2 s (%3): %4 s")
                         .arg(s.cancel)
                         .arg(s.at, 0, 'f', 2)
                         .arg(s.inFlush ? QStringLiteral("flush") : QStringLiteral("copy"))
                         .arg(s.took, 0, 'f', 3);
        }
        ADD_FAILURE() << "TB_CANCEL_SEED=" << seed << ": " << slow.size() << " of " << cancels
                      << " cancels answered " << kBound
                      << " s or more after the Cancel:" << named.toStdString();
    }
}
