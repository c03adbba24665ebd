#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// The shared helpers of the program: the backup-list record, path kinds, attributes, file
// times and sizes, calendar days, folder creation, the file-error box, waiting, and reading the
// settings file.
//
// Procedures that trap their own errors answer "", false, a default or nothing; the others
// (GetPathType, ExtractFileName, AddBackslash, TrimNull, GetFileTimes, FormatFileSize,
// ShowFileError, ReadSectionKeys, ClearIniSection) let a platform::RuntimeError pass.
namespace tb {

// --- The backup-list record ---
//
//   strFileName "<" strSourcePath ">" strBackupDir "|" strFinalBackupDir "*" strBackupPath "?"
//   strBackupdate ["@"]
//
// A record is valid when it has at least 12 characters and the first occurrences of the five
// separators stand in that order. The trailing mark belongs to strBackupdate as parsed.
constexpr QChar ScheduleMark = u'@';

// The six fields of a valid record; six empty texts for an invalid one. Never raises.
void ParseListRecord(const QString& record, QString& strFileName, QString& strSourcePath,
                     QString& strBackupDir, QString& strFinalBackupDir, QString& strBackupPath,
                     QString& strBackupdate);
// The name (the [BackupFile] key) and the rest from the first "<" on; two empty texts for an
// invalid record. Never raises.
void SplitListRecord(const QString& record, QString& key, QString& rest);
// Puts a record together from its fields, with the mark appended when `marked`.
QString BuildListRecord(const QString& strFileName, const QString& strSourcePath,
                        const QString& strBackupDir, const QString& strFinalBackupDir,
                        const QString& strBackupPath, const QString& strBackupdate,
                        bool marked = false);
// True when the record carries the schedule mark (ends in "@").
bool HasScheduleMark(const QString& record);

// --- Paths ---

enum PathType : qint16 { PathMissing = 0, PathFolder = 1, PathFile = 2 };

// What lies at a path: 0 for nothing, a drive root, an empty path or any path ending in a
// backslash; 1 for a folder; 2 for anything else. A path with * or ? in its last level answers
// for its first match. `attributes`, when given, takes the attribute bits of what was found (it
// is left alone when nothing was), from the same look-up.
PathType GetPathType(const QString& path, quint32* attributes = nullptr);
// The folder part of a path: C:\Data\a.txt -> C:\Data, C:\a -> C:\, C:\Data\ -> C:\Data,
// C: -> C:\, C:\ -> C:\; "" when there is none.
QString ParentDirPath(const QString& path);
// The text after the last backslash; "" for fewer than 4 characters or no backslash.
QString ExtractFileName(const QString& path);
// The text with a backslash appended unless it already ends in one.
QString AddBackslash(const QString& text);
// The text before its first NUL character.
QString TrimNull(const QString& text);
// The text without spaces at either end (other blanks are part of names).
QString TrimBlanks(const QString& text);

// --- Attributes (errors leave the attributes as they were, silently) ---

// Sets the archive bit when it is clear and the attribute value is below 32.
void SetArchiveAttr(const QString& path);
void ClearArchiveAttr(const QString& path);
void ClearReadOnlyAttr(const QString& path);

// --- Times, sizes, days ---

// Creation, last-access and last-write times in local time, whole seconds. An item that cannot
// be examined (missing, or on a drive that is not ready) gives 1 January 1601 for all three;
// callers treat a year before 1800 as no date.
void GetFileTimes(const QString& path, QDateTime& created, QDateTime& accessed, QDateTime& written);
// "512 Bytes", "1.5 KB", "1 MB", "2.25 GB": each step divides by 1024 and rounds to hundredths.
QString FormatFileSize(double bytes);
// The day, capped to the length of that month of that year; today's day of the month when the
// year or month is out of range.
int LimitMonthDay(int year, int month, int day);

// --- Folder creation, the file-error box, waiting ---

// Makes a folder and every missing folder above it, level by level (blanks around a level's
// name are dropped), waiting 0.2 s after each level made. Only on fixed and removable drives,
// never a fixed drive's root; a removable drive is probed first, so a drive that is not ready
// raises the file-error box (Retry repeats the failing step). True when the folder exists at
// the end. Never raises.
bool CreateFullPath(const QString& path);

// The one box for file and device errors: text 381 to 395 by run-time error number, title 396,
// critical icon; Retry and Cancel for 52, 64 and 71, OK for the rest. Answers the button
// pressed (vbRetry 4, vbCancel 2, vbOK 1).
int ShowFileError(int number);
// The same box, OK only, once at the end of a folder backup or restore in which files could
// not be copied: the text for the first failure's error, how many failed and the first one's
// path.
void ShowFilesFailed(int number, int count, const QString& firstPath);
// The text that box shows for a run-time error number (the reason alone, no buttons), whether
// it offers Retry and Cancel (else OK alone), and its title, text 396.
QString FileErrorText(int number);
bool FileErrorOffersRetry(int number);
QString FileErrorTitle();
// The text of the box after a folder backup or restore with failed files.
QString FilesFailedText(int number, int count, const QString& firstPath);

// Waits more than `seconds` seconds on the program clock, letting window events run (a close of
// the main window arriving meanwhile waits until the outermost handler is done).
void Delay(double seconds);

// True on the UI thread of a running application, where a long wait must let window events in.
bool OnUiThread();
// One pass over the pending window events (at most 20 ms of them).
void LetEventsIn();
// Runs `work` on a thread of its own while the UI thread keeps its window events running (at
// least every 20 ms), inside a handler scope (a close waits for the handler, a schedule tick
// does nothing); off the UI thread it runs in place. `work` must not raise.
void RunWithEvents(const std::function<void()>& work);

// --- The settings file (ConfigFile) ---

// One value, without blanks at its ends, at most 1023 characters; "" when missing or on error.
QString ReadConfigString(const QString& section, const QString& key);
// The key names of a section, in file order.
QStringList ReadSectionKeys(const QString& section);
// Deletes a whole section when it holds any key line; a bare header is left in place.
void ClearIniSection(const QString& section, const QString& file);

}  // namespace tb
