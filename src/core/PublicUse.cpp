/*
 * Implements the shared helpers. The backup-list record is cut and joined at its five separators,
 * and the path helpers work on backslash-separated drive paths. The attribute helpers read the
 * bits, change one and write them back, swallowing platform errors. CreateFullPath walks a path
 * level by level, running each platform step through RunWithRetry. FileErrorText picks a message
 * and its buttons from an error number, and ShowFileError and ShowFilesFailed pass the rest to the
 * installed Prompts. Delay and RunWithEvents keep the UI thread's events flowing during waits,
 * each inside a HandlerScope.
 */
#include "core/PublicUse.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ConfigSave.h"
#include "core/Convert.h"
#include "core/DriveTable.h"
#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/Prompts.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/HandlerScope.h"
#include "platform/MsgBoxCodes.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"

namespace tb {

namespace {

// Positions of the five separators when the record is valid.
bool FindSeparators(const QString& record, qsizetype (&p)[5]) {
    // A record shorter than 12 characters is invalid even with all five separators in order:
    // "a<b>c|d*e?f" has 11 and fails.
    if (record.size() < 12) {
        return false;
    }
    static constexpr char16_t kSeparators[5] = {u'<', u'>', u'|', u'*', u'?'};
    qsizetype previous = 0;
    for (int i = 0; i < 5; ++i) {
        // Each search starts at index 0, so only first occurrences count. A ">" before the first
        // "<" makes p[1] <= p[0] and fails.
        p[i] = record.indexOf(QChar(kSeparators[i]));
        // For i == 0 only presence is checked, so an empty name (p[0] == 0) is allowed. From i = 1
        // on, each separator must lie strictly after the previous one.
        if (p[i] < 0 || (i > 0 && p[i] <= previous)) {
            return false;
        }
        previous = p[i];
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ParseListRecord(const QString& record, QString& strFileName, QString& strSourcePath,
                     QString& strBackupDir, QString& strFinalBackupDir, QString& strBackupPath,
                     QString& strBackupdate) {
    // All six outputs are emptied first, so an invalid record leaves nothing from the caller's
    // earlier values.
    strFileName.clear();
    strSourcePath.clear();
    strBackupDir.clear();
    strFinalBackupDir.clear();
    strBackupPath.clear();
    strBackupdate.clear();
    qsizetype p[5];
    if (!FindSeparators(record, p)) {
        return;
    }
    // Each field is the text strictly between two successive separators: "name<src>b|f*p?d" gives
    // name, src, b, f, p and d. The date takes everything after "?".
    strFileName = record.left(p[0]);
    strSourcePath = record.mid(p[0] + 1, p[1] - p[0] - 1);
    strBackupDir = record.mid(p[1] + 1, p[2] - p[1] - 1);
    strFinalBackupDir = record.mid(p[2] + 1, p[3] - p[2] - 1);
    strBackupPath = record.mid(p[3] + 1, p[4] - p[3] - 1);
    strBackupdate = record.mid(p[4] + 1);
}

void SplitListRecord(const QString& record, QString& key, QString& rest) {
    key.clear();
    rest.clear();
    qsizetype p[5];
    if (!FindSeparators(record, p)) {
        return;
    }
    key = record.left(p[0]);
    // rest starts at the "<" itself, so key + rest equals the original record.
    rest = record.mid(p[0]);
}

QString BuildListRecord(const QString& strFileName, const QString& strSourcePath,
                        const QString& strBackupDir, const QString& strFinalBackupDir,
                        const QString& strBackupPath, const QString& strBackupdate, bool marked) {
    // Fields are joined as given. A field holding a separator character yields a record that
    // ParseListRecord splits differently or rejects, since only first occurrences count.
    QString record = strFileName + u'<' + strSourcePath + u'>' + strBackupDir + u'|' +
                     strFinalBackupDir + u'*' + strBackupPath + u'?' + strBackupdate;
    if (marked) {
        record += ScheduleMark;
    }
    return record;
}

bool HasScheduleMark(const QString& record) {
    // Only the last character is checked, so any text ending in "@" counts, valid record or not.
    return record.endsWith(ScheduleMark);
}

// ---------------------------------------------------------------------------------------------

PathType GetPathType(const QString& path, quint32* attributes) {
    // A root or a folder written with its backslash never matches; save the search.
    if (path.isEmpty() || path.endsWith(u'\\')) {
        return PathMissing;
    }
    // One find-first look-up serves both the existence test and the attribute bits.
    platform::FindHandle search;
    platform::FindData found;
    if (!search.First(path, found)) {
        return PathMissing;
    }
    if (attributes != nullptr) {
        *attributes = found.attributes;
    }
    // Any found entry without the directory bit is reported as a file.
    return (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? PathFolder : PathFile;
}

QString ParentDirPath(const QString& path) {
    try {
        const qsizetype n = path.size();
        if (n == 2 && path[1] == u':') {
            return path + u'\\';
        }
        // A three-character path ending in a backslash is taken as a root and returned unchanged.
        // One without it, such as "C:a", falls through to the empty answer.
        if (n == 3 && path[2] == u'\\') {
            return path;
        }
        if (n >= 4) {
            const qsizetype last = path.lastIndexOf(u'\\');
            if (last >= 0) {
                QString head = path.left(last);
                // A head over three characters is a real folder. A shorter head is the drive part
                // or too short to be a parent.
                if (head.size() > 3) {
                    return head;
                }
                if (path[1] != u':') {
                    // A short head without a drive colon has no parent to give: "ab\c" has head
                    // "ab" and answers "".
                    return {};
                }
                return AddBackslash(head);
            }
        }
        return {};
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

QString ExtractFileName(const QString& path) {
    // Paths under four characters, such as "a\b", give no name even when they hold a backslash.
    if (path.size() < 4) {
        return {};
    }
    const qsizetype last = path.lastIndexOf(u'\\');
    return last < 0 ? QString() : path.mid(last + 1);
}

QString AddBackslash(const QString& text) {
    return text.endsWith(u'\\') ? text : text + u'\\';
}

QString TrimNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// ---------------------------------------------------------------------------------------------

void SetArchiveAttr(const QString& path) {
    try {
        const quint32 a = platform::GetAttributes(path);
        if (!(a & platform::FILE_ATTRIBUTE_ARCHIVE) && a < 32) {
            // Adding works as setting the bit here, because the bit was checked clear just above.
            platform::SetAttributes(path, a + platform::FILE_ATTRIBUTE_ARCHIVE);
        }
    } catch (const platform::RuntimeError&) {
    }
}

void ClearArchiveAttr(const QString& path) {
    try {
        const quint32 a = platform::GetAttributes(path);
        if (a & platform::FILE_ATTRIBUTE_ARCHIVE) {
            // Subtracting works as clearing here, because the bit is known to be set. The
            // read-only case below relies on the same reasoning.
            platform::SetAttributes(path, a - platform::FILE_ATTRIBUTE_ARCHIVE);
        }
    } catch (const platform::RuntimeError&) {
    }
}

void ClearReadOnlyAttr(const QString& path) {
    try {
        const quint32 a = platform::GetAttributes(path);
        if (a & platform::FILE_ATTRIBUTE_READONLY) {
            platform::SetAttributes(path, a - platform::FILE_ATTRIBUTE_READONLY);
        }
    } catch (const platform::RuntimeError&) {
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

QDateTime LocalFromNs(qint64 ns) {
    // Whole seconds, rounded towards the past also before 1970.
    qint64 secs = ns / 1000000000;
    // C++ division truncates towards zero, so a negative remainder means the quotient is one
    // second too late. For example, -1.5 s in nanoseconds gives -1, which is moved to -2.
    if (ns % 1000000000 < 0) {
        --secs;
    }
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime();
}

}  // namespace

void GetFileTimes(const QString& path, QDateTime& created, QDateTime& accessed,
                  QDateTime& written) {
    platform::FileTimes times;
    if (!platform::GetFileTimesUtc(path, times)) {
        // All three outputs get the same fixed UTC instant, converted to local time like the real
        // values so both compare alike.
        const QDateTime none = QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
        created = none;
        accessed = none;
        written = none;
        return;
    }
    created = LocalFromNs(times.createdNs);
    accessed = LocalFromNs(times.accessedNs);
    written = LocalFromNs(times.writtenNs);
}

QString FormatFileSize(double bytes) {
    // Anything under 1024, negative values included, is printed in bytes without scaling.
    if (bytes < 1024) {
        return NumberText(bytes) + QStringLiteral(" Bytes");
    }
    static const char* const kUnits[] = {"KB", "MB", "GB"};
    double value = bytes;
    for (int unit = 0;; ++unit) {
        // Each step divides the already rounded value, so rounding compounds. For example,
        // 1610612736 bytes gives 1572864 KB, then 1536 MB, then 1.5 GB.
        value = std::round(value / 1024 * 100) / 100;
        // GB is the last unit, so larger sizes stay in GB: 2^41 bytes shows as 2048 GB.
        if (value < 1024 || unit == 2) {
            return NumberText(value) + u' ' + QLatin1String(kUnits[unit]);
        }
    }
}

int LimitMonthDay(int year, int month, int day) {
    const QDate first(year, month, 1);
    // Building day 1 validates year and month together. Years outside 100..9999 are refused even
    // where QDate would accept them.
    if (year < 100 || year > 9999 || !first.isValid()) {
        return platform::Now().date().day();
    }
    // For example, (2024, 2, 31) gives 29 and (2023, 2, 31) gives 28. A day within the month's
    // length comes back as given.
    return std::min(first.daysInMonth(), day);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Runs one step of CreateFullPath, showing the file-error box for a run-time error and running
// the step again while the answer is Retry. False when the user gave up.
template <typename Step>
bool RunWithRetry(Step step) {
    return Proceed(StepPolicy{}, step);
}

QString WithoutTrailingBackslashes(QString path) {
    // Backslashes are stripped only while more than three characters remain, so a root keeps its
    // own. For example, "C:\a\\" becomes "C:\a".
    while (path.size() > 3 && path.endsWith(u'\\')) {
        path.chop(1);
    }
    return path;
}

}  // namespace

bool CreateFullPath(const QString& path) {
    try {
        // An existing folder needs no drive checks and no platform calls beyond the look-up.
        if (GetPathType(path) == PathFolder) {
            return true;
        }
        const DriveRule& rule = DriveRuleOf(DriveUse::MakeFolder, path);
        const bool root = IsRootFor(DriveUse::MakeFolder, path);
        // The drive rule decides the route. Probe lists the path through the retry loop first,
        // Accept goes straight to making levels, and anything else fails, as does a root on a
        // drive whose rule refuses roots.
        if (rule.then == DriveThen::Probe) {
            if (!RunWithRetry([&] { platform::ProbeListing(path); })) {
                return false;
            }
            // Once the probe has passed, a root has no levels left to make.
            if (root) {
                return true;
            }
        } else if (rule.then != DriveThen::Accept || (root && rule.refusesRoot)) {
            return false;
        }

        std::vector<qsizetype> slashes;
        // Scanning starts at index 1, so a leading backslash is not a level boundary. For example,
        // "C:\A\B" gives slashes at 2 and 4.
        for (qsizetype i = 1; i < path.size(); ++i) {
            if (path[i] == u'\\') {
                slashes.push_back(i);
            }
        }
        if (slashes.empty()) {
            // A path with no backslash after its first character has no levels to make.
            return false;
        }
        // working starts as the drive part through the first backslash, such as "C:\", and each
        // pass appends one level.
        QString working = path.left(slashes.front() + 1);
        for (size_t level = 0; level < slashes.size(); ++level) {
            const qsizetype begin = slashes[level] + 1;
            const qsizetype end =
                level + 1 < slashes.size() ? slashes[level + 1] : qsizetype(path.size());
            working += TrimBlanks(path.mid(begin, end - begin));
            // A level that already exists is skipped without calling MakeDirectory.
            if (GetPathType(working) != PathFolder) {
                bool made = false;
                const bool ok = RunWithRetry([&] {
                    try {
                        platform::MakeDirectory(working);
                        // made is set only when MakeDirectory returned, so the 0.2 s pause follows
                        // real creations and not the tolerated existing-folder error.
                        made = true;
                    } catch (const platform::RuntimeError& e) {
                        // 75 is what making an existing folder raises (also for an empty
                        // level after a doubled or trailing backslash): fine when the folder
                        // is there, a real failure when something else stands in its place.
                        if (e.number() != platform::errPathFileAccess ||
                            GetPathType(WithoutTrailingBackslashes(working)) != PathFolder) {
                            // The rethrow hands the error to RunWithRetry, which shows the box and
                            // repeats this step on Retry.
                            throw;
                        }
                    }
                });
                if (!ok) {
                    return false;
                }
                if (made) {
                    Delay(0.2);
                }
            }
            // No separator follows the last level, so the final check sees the whole path.
            if (level + 1 < slashes.size()) {
                working += u'\\';
            }
        }
        // Trailing backslashes are stripped before the final check, because GetPathType reports
        // any path ending in one as missing.
        return GetPathType(WithoutTrailingBackslashes(working)) == PathFolder;
    } catch (const platform::RuntimeError&) {
        // A RuntimeError from outside the retried steps, such as one from the drive checks, ends
        // with false.
        return false;
    }
}

namespace {

// The text of the file-error box for a run-time error number, and its buttons.
MessageId FileErrorText(int number, int& buttons) {
    // Unknown numbers keep the generic drive-error text with OK alone.
    MessageId text = MsgUnknownDriveError;
    buttons = platform::vbOKOnly;
    switch (number) {
        case platform::errBadFileNameOrNumber:
        case platform::errBadFileName:
            text = MsgAccessErrorCheckDevice;
            // Only these two cases and disk-not-ready set Retry and Cancel. Every other case keeps
            // OK alone.
            buttons = platform::vbRetryCancel;
            break;
        case platform::errFileNotFound:
            text = MsgFileNotFound;
            break;
        case platform::errBadFileMode:
            text = MsgBadFileMode;
            break;
        case platform::errFileAlreadyOpen:
            text = MsgFileAlreadyOpen;
            break;
        case platform::errDeviceIO:
            text = MsgDeviceIO;
            break;
        case platform::errFileAlreadyExists:
            text = MsgFileAlreadyExists;
            break;
        case platform::errDiskFull:
            text = MsgDiskFull;
            break;
        case platform::errInputPastEnd:
            text = MsgInputPastEnd;
            break;
        case platform::errDeviceUnavailable:
            text = MsgDeviceUnavailable;
            break;
        case platform::errPermissionDenied:
            text = MsgPermissionDenied;
            break;
        case platform::errDiskNotReady:
            text = MsgDiskNotReady;
            buttons = platform::vbRetryCancel;
            break;
        case platform::errPathFileAccess:
            text = MsgPathFileAccess;
            break;
        case platform::errPathNotFound:
            text = MsgPathNotFound;
            break;
        case platform::errCannotDeleteFile:
            text = MsgCannotDeleteFile;
            break;
        default:
            break;
    }
    return text;
}

}  // namespace

QString FileErrorText(int number) {
    int buttons = 0;
    return LoadResString(FileErrorText(number, buttons));
}

bool FileErrorOffersRetry(int number) {
    // Picking the message changes nothing else, so calling it again just for the buttons has no
    // side effect.
    int buttons = platform::vbOKOnly;
    FileErrorText(number, buttons);
    return buttons == platform::vbRetryCancel;
}

QString FileErrorTitle() {
    return LoadResString(MsgFileErrorTitle);
}

QString FilesFailedText(int number, int count, const QString& firstPath) {
    // The count line sits between the error text and the path, with the parts joined by CR LF.
    return FileErrorText(number) + QStringLiteral("\r\n") +
           QStringLiteral("共有 %1 個檔案未能完成，第一個是：").arg(count) +
           QStringLiteral("\r\n") + firstPath;
}

int ShowFileError(int number) {
    // The answer comes from whichever Prompts is installed. The default one answers Cancel or OK,
    // never Retry.
    return CurrentPrompts().FileError(number);
}

void ShowFilesFailed(int number, int count, const QString& firstPath) {
    CurrentPrompts().FilesFailed(number, count, firstPath);
}

void Delay(double seconds) {
    // The scope is held for the whole wait, including the events pumped inside it.
    platform::HandlerScope scope;
    if (platform::ClockFrozen()) {
        // Time stands still: a wait lets the pending events in once and moves nothing.
        platform::DoEvents();
        return;
    }
    const double start = platform::SecondsSinceMidnight();
    for (;;) {
        double now = platform::SecondsSinceMidnight();
        // Elapsed time uses the seconds-since-midnight clock. For example, start 86399.9 and a
        // reading of 0.2 give 86400.2 - 86399.9 = 0.3.
        if (now < start) {
            now += 86400;  // midnight has passed
        }
        // The test is strictly greater, so a reading equal to start, as with Delay(0) on an
        // unchanged clock, keeps waiting.
        if (now - start > seconds) {
            return;
        }
        // Without an application object there is no dispatcher, and the loop only sleeps 1 ms per
        // pass.
        QAbstractEventDispatcher* dispatcher =
            QCoreApplication::instance() ? QAbstractEventDispatcher::instance() : nullptr;
        // One pass over the pending events; rest a millisecond when there were none, so the
        // wait keeps the window alive without spinning a core.
        const bool busy = dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents);
        if (!busy) {
            QThread::msleep(1);
        }
    }
}

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Before the application exists, or on any other thread, this answers false.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void LetEventsIn() {
    // The 20 ms cap bounds each pass, so a waiting loop returns to its own check quickly.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void RunWithEvents(const std::function<void()>& work) {
    // Off the UI thread, or with no application, work runs on the caller's thread and no scope is
    // taken.
    if (!OnUiThread()) {
        work();
        return;
    }
    platform::HandlerScope scope;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    // The worker captures these locals by reference. They stay alive because join runs before the
    // function returns.
    std::thread worker([&] {
        work();
        std::lock_guard lock(mutex);
        // finished is written under the mutex, so the waiting predicate reads it consistently.
        finished = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    // wait_for answers true once finished is set, even if it was set before the wait. On each 20
    // ms timeout the lock is dropped while events run, so the worker can take it and finish.
    while (!changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) {
        lock.unlock();
        LetEventsIn();
        lock.lock();
    }
    lock.unlock();
    // join follows the loop, so by the return the thread has ended and the effects of work are
    // visible.
    worker.join();
}

// ---------------------------------------------------------------------------------------------

QString ReadConfigString(const QString& section, const QString& key) {
    try {
        // Only spaces are trimmed, and only after the read, so the returned value can be shorter
        // than the read limit.
        return TrimBlanks(platform::GetProfileString(section, key, QString(), 1024, ConfigFile));
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

QStringList ReadSectionKeys(const QString& section) {
    QStringList keys = platform::GetProfileKeys(section, 32767, ConfigFile);
    // removeAll drops every empty name from the platform list, not only the first.
    keys.removeAll(QString());
    return keys;
}

void ClearIniSection(const QString& section, const QString& file) {
    // The section is cleared through a ConfigSave on `file` and committed with CommitQuietly.
    // Nothing is reported back to the caller.
    ConfigSave save(file);
    save.ClearIniSection(section);
    save.CommitQuietly();
}

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 is stripped, so tabs stay: " a\t " gives "a\t".
    while (begin < end && text[begin] == u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == u' ') {
        --end;
    }
    // An all-space text makes begin meet end, which gives an empty result.
    return text.mid(begin, end - begin);
}

}  // namespace tb
