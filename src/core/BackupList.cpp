/*
 * Converts between an entry's parsed fields and its record text, and keeps the ordered list of at
 * most kMaxEntries entries together with a selected row. Each change to the entries first moves
 * the selection index so it still names the same entry (or -1 when that entry is gone), then emits
 * its own signal followed by changed(). Reading or replacing a missing index throws run-time error
 * 340, while inserting, removing or moving with a bad index does nothing.
 */
#include "core/BackupList.h"

#include <algorithm>

#include "core/PublicUse.h"
#include "platform/RuntimeError.h"

namespace tb {

BackupEntry BackupEntry::FromRecord(const QString& record) {
    BackupEntry e;
    QString source;
    QString dir;
    QString finalDir;
    QString path;
    ParseListRecord(record, e.name, source, dir, finalDir, path, e.date);
    e.source = std::move(source);
    e.dir = std::move(dir);
    e.finalDir = std::move(finalDir);
    e.path = std::move(path);
    // The mark is kept out of `date` and held in `marked`; chop(1) removes exactly one character,
    // the mark.
    if (e.date.endsWith(ScheduleMark)) {
        e.date.chop(1);
        e.marked = true;
    }
    return e;
}

QString BackupEntry::Record() const {
    return BuildListRecord(name, source.Text(), dir.Text(), finalDir.Text(), path.Text(), date,
                           marked);
}

QString BackupEntry::Rest() const {
    // Record() always begins with the name, so cutting name.size() characters leaves the text from
    // "<" on; for the name "Docs" that is mid(4).
    return Record().mid(name.size());
}

QString BackupEntry::DateField() const {
    return marked ? date + ScheduleMark : date;
}

BackupEntry BackupEntry::WithoutCopy(bool keepMark) const {
    BackupEntry e = *this;
    // A default EntryPath is the empty path, meaning no copy.
    e.path = EntryPath();
    e.date.clear();
    e.marked = keepMark && marked;
    return e;
}

BackupList::BackupList(QObject* parent) : QObject(parent) {}

const BackupEntry& BackupList::at(int i) const {
    if (!contains(i)) {
        throw platform::RuntimeError(platform::errControlArrayElement);
    }
    return entries_[size_t(i)];
}

int BackupList::append(const BackupEntry& entry) {
    const int i = count();
    return insert(i, entry) ? i : -1;
}

bool BackupList::insert(int i, const BackupEntry& entry) {
    if (isFull() || i < 0 || i > count()) {
        return false;
    }
    entries_.insert(entries_.begin() + i, entry);
    // An insert at or before the selection pushes the selected entry down one: with row 2
    // selected, an insert at 2 makes it row 3.
    if (current_ >= i) {
        ++current_;
    }
    Q_EMIT inserted(i);
    Q_EMIT changed();
    return true;
}

void BackupList::replace(int i, const BackupEntry& entry) {
    if (!contains(i)) {
        throw platform::RuntimeError(platform::errControlArrayElement);
    }
    entries_[size_t(i)] = entry;
    Q_EMIT replaced(i);
    Q_EMIT changed();
}

void BackupList::removeAt(int i) {
    if (!contains(i)) {
        return;
    }
    entries_.erase(entries_.begin() + i);
    if (current_ == i) {
        current_ = -1;
    } else if (current_ > i) {
        --current_;
    }
    Q_EMIT removed(i);  // NOLINT(readability-misleading-indentation): Q_EMIT expands to nothing
    Q_EMIT changed();
}

void BackupList::move(int from, int to) {
    if (!contains(from) || !contains(to) || from == to) {
        return;
    }
    const auto first = entries_.begin();
    if (from < to) {
        // With from 1 and to 3, [a,b,c,d] becomes [a,c,d,b], so a selection in 2..3 moves up one.
        std::rotate(first + from, first + from + 1, first + to + 1);
    } else {
        // With from 3 and to 1, [a,b,c,d] becomes [a,d,b,c], so a selection in 1..2 moves down
        // one.
        std::rotate(first + to, first + from, first + from + 1);
    }
    if (current_ == from) {
        current_ = to;
    } else if (from < to && current_ > from && current_ <= to) {
        --current_;
    } else if (to < from && current_ >= to && current_ < from) {
        ++current_;
    }
    // NOLINTNEXTLINE(readability-misleading-indentation): Q_EMIT expands to nothing
    Q_EMIT moved(from, to);
    Q_EMIT changed();
}

void BackupList::clear() {
    assign({});
}

void BackupList::assign(std::vector<BackupEntry> entries) {
    // Entries beyond the limit are dropped without any signal of their own.
    if (entries.size() > size_t(kMaxEntries)) {
        entries.resize(size_t(kMaxEntries));
    }
    entries_ = std::move(entries);
    // The old index could name a different entry now, so nothing stays selected.
    current_ = -1;
    Q_EMIT reset();
    Q_EMIT changed();
}

void BackupList::setCurrentRow(int i) {
    current_ = contains(i) ? i : -1;
}

}  // namespace tb
