#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QString>

#include "core/MainWindowLink.h"
#include "core/PublicUse.h"
#include "platform/RuntimeError.h"

// The records of the entry list as the restore and delete operations read and rewrite them.
namespace tb::entries {

struct EntryFields {
    QString name, source, dir, finalDir, path, date;
};

// The record item of entry i; run-time error 340 when there is none.
inline QListWidgetItem* EntryItem(MainWindowLink& f, int i) {
    QListWidgetItem* item = i >= 0 ? f.lstHiddenList->item(i) : nullptr;
    if (item == nullptr) {
        throw platform::RuntimeError(platform::errControlArrayElement);
    }
    return item;
}

inline EntryFields ReadEntry(MainWindowLink& f, int i) {
    EntryFields e;
    ParseListRecord(EntryItem(f, i)->text(), e.name, e.source, e.dir, e.finalDir, e.path, e.date);
    return e;
}

// The record of entry i without a copy: fields 1-4 as given, then "*?", and the schedule mark
// when the record carries it now.
inline void ClearCopyFromRecord(MainWindowLink& f, int i, const QString& strFileName,
                                const QString& strSourcePath, const QString& strBackupDir,
                                const QString& strFinalBackupDir) {
    QListWidgetItem* item = EntryItem(f, i);
    item->setText(BuildListRecord(strFileName, strSourcePath, strBackupDir, strFinalBackupDir,
                                  QString(), QString(), HasScheduleMark(item->text())));
}

// A row button's first steps: the entry is selected in both lists, then a short wait. Each
// step runs through `step` (the caller's error policy). False when the entry is gone.
template <typename StepFn>
bool SelectForRowButton(MainWindowLink& f, int Index, StepFn&& step) {
    step([&] { f.lstHiddenList->setCurrentRow(Index); });
    step([&] { f.cboFileList->setCurrentIndex(Index); });
    step([&] { Delay(0.2); });
    return f.lstHiddenList->item(Index) != nullptr;
}

// True when row i exists and its name box shows the name (without regard to case).
inline bool RowShows(MainWindowLink& f, int i, const QString& name) {
    return i >= 0 && i < int(f.txtBackupName.size()) &&
           f.txtBackupName[size_t(i)]->text().compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace tb::entries
