#pragma once

#include <QString>

#include "core/MainWindowLink.h"
#include "core/PublicUse.h"
#include "platform/RuntimeError.h"

// The records of the entry list as the restore and delete operations read and rewrite them.
namespace tb::entries {

// An entry's fields as an operation reads them: its paths as parsed when the entry was made.
struct EntryFields {
    QString name;
    EntryPath source, dir, finalDir, path;
    QString date;
};

// The fields of entry i, the last one as the record reads (the date, then the schedule mark);
// run-time error 340 when there is no entry i.
inline EntryFields ReadEntry(MainWindowLink& f, int i) {
    const BackupEntry& e = f.lstHiddenList.at(i);
    return EntryFields{e.name, e.source, e.dir, e.finalDir, e.path, e.DateField()};
}

// The record of entry i without a copy: fields 1-4 as given, no copy path and no date, and the
// schedule mark when the record carries it now.
inline void ClearCopyFromRecord(MainWindowLink& f, int i, const QString& strFileName,
                                const EntryPath& strSourcePath, const EntryPath& strBackupDir,
                                const EntryPath& strFinalBackupDir) {
    const bool marked = f.lstHiddenList.at(i).marked;
    f.lstHiddenList.replace(i, BackupEntry{strFileName, strSourcePath, strBackupDir,
                                           strFinalBackupDir, EntryPath(), QString(), marked});
}

// A row button's first steps: the entry is selected in both lists, then a short wait. Each
// step runs through `step` (the caller's error policy). False when the entry is gone.
template <typename StepFn>
bool SelectForRowButton(MainWindowLink& f, int Index, StepFn&& step) {
    step([&] { f.lstHiddenList.setCurrentRow(Index); });
    step([&] { f.SelectSource(Index); });
    step([&] { Delay(0.2); });
    return f.lstHiddenList.contains(Index);
}

// True when row i exists and its name box shows the name (without regard to case).
inline bool RowShows(MainWindowLink& f, int i, const QString& name) {
    const std::optional<QString> shown = f.RowName(i);
    return shown && shown->compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace tb::entries
