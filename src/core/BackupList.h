#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/EntryPath.h"

// The backup list: the entries in list order (the order of the rows, of [BackupFile] and of the
// schedule dialog), each held as its parsed fields. The record text is made only where it is
// needed (the settings file, a record shown as text).
namespace tb {

// One entry of the backup list.
struct BackupEntry {
    QString name;         // the display name, unique without regard to case; the [BackupFile] key
    EntryPath source;     // the source file or folder
    EntryPath dir;        // the backup folder chosen when the entry was taken in
    EntryPath finalDir;   // the mirror folder under the backup folder
    EntryPath path;       // the copy; empty while there is none
    QString date;         // the last backup's date and time, without the schedule mark
    bool marked = false;  // the schedule mark: backed up by the scheduled run

    // The fields of a record; all empty (and no mark) for an invalid one. The mark is the
    // record's last character "@". Each path is parsed here, once; its text stays as read.
    static BackupEntry FromRecord(const QString& record);
    // The record text: name "<" source ">" dir "|" finalDir "*" path "?" date, then "@" when
    // marked.
    QString Record() const;
    // The [BackupFile] value: the record from its "<" on.
    QString Rest() const;
    // The record's last field as it reads in the text: the date, then "@" when marked.
    QString DateField() const;
    // The same entry without a copy (no copy path, no date); the mark as `keepMark` says.
    BackupEntry WithoutCopy(bool keepMark) const;

    bool operator==(const BackupEntry&) const = default;
};

class BackupList : public QObject {
    Q_OBJECT

  public:
    // The most entries the list holds.
    static constexpr int kMaxEntries = 100;

    explicit BackupList(QObject* parent = nullptr);

    int count() const { return int(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    bool isFull() const { return count() >= kMaxEntries; }
    bool contains(int i) const { return i >= 0 && i < count(); }

    // Entry i; run-time error 340 (no such element) when there is none.
    const BackupEntry& at(int i) const;
    // Entry i's record text; run-time error 340 when there is none.
    QString Record(int i) const { return at(i).Record(); }

    // Adds an entry at the end; answers its index, or -1 (nothing added) when the list is full.
    int append(const BackupEntry& entry);
    // Adds an entry before index i (0 to count); false when the list is full or i is out of
    // range.
    bool insert(int i, const BackupEntry& entry);
    // Entry i takes the new fields; run-time error 340 when there is no entry i.
    void replace(int i, const BackupEntry& entry);
    // Takes entry i out; nothing happens when there is none.
    void removeAt(int i);
    // Entry `from` goes to index `to`, the entries between moving up or down by one; nothing
    // happens unless both are valid indexes.
    void move(int from, int to);
    void clear();
    // The list becomes `entries` (the first kMaxEntries of them), nothing selected.
    void assign(std::vector<BackupEntry> entries);

    // The selected entry; -1 for none. Setting an index that names no entry selects none. The
    // selection follows its entry when entries are added, removed or moved; taking the
    // selected entry out selects none.
    int currentRow() const { return current_; }
    void setCurrentRow(int i);

  Q_SIGNALS:
    // Entry i was added.
    void inserted(int i);
    // The entry at i was taken out.
    void removed(int i);
    // Entry i took new fields.
    void replaced(int i);
    // The entry at `from` now stands at `to`.
    void moved(int from, int to);
    // The whole list changed (cleared or assigned).
    void reset();
    // After each of the above.
    void changed();

  private:
    std::vector<BackupEntry> entries_;
    int current_ = -1;
};

}  // namespace tb
