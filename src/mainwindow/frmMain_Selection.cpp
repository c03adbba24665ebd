// The selected entry: the common index of the hidden list and the source-path combo, the
// location pane and the properties pane that show it, and the buttons that act on it.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>

#include "backupdirs/BackupDirList.h"
#include "backupdirs/FileManager.h"
#include "colours/ColorModel.h"
#include "core/Convert.h"
#include "core/MessageIds.h"
#include "core/PublicUse.h"
#include "core/Resources.h"
#include "entries/InTheFolder.h"
#include "mainwindow/frmMain.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// A text of the table, or nothing when it is missing (the label then shows what follows).
QString Text(MessageId id) {
    try {
        return LoadResString(id);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

void AutoSize(QLabel* label) {
    platform::SetTwipsWidth(label, platform::ToTwips(label->sizeHint().width()));
}

// The shell's name of a file's or folder's type, from its name alone.
QString TypeName(const platform::FindData& found) {
    static const QMimeDatabase db;
    QMimeType type;
    if (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
        type = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        const QList<QMimeType> types = db.mimeTypesForFileName(found.name);
        type = types.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream"))
                               : types.first();
    }
    const QString comment = type.isValid() ? type.comment() : QString();
    return comment.isEmpty() ? Text(MsgUnknown) : comment.toLower();
}

// A moment of the file system (nanoseconds since 1970, UTC) in local time, whole seconds.
QDateTime LocalTime(qint64 ns) {
    qint64 secs = ns / 1000000000;
    if (ns % 1000000000 < 0) {
        --secs;
    }
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime();
}

// A date of the pane; a year before 1800 is what a time that cannot be read gives.
QString PaneDate(const QDateTime& moment) {
    return moment.date().year() < 1800 ? Text(MsgUnknown) : DateTimeText(moment);
}

}  // namespace

void frmMain::SetIndex(int intIndex) {
    const int n = lstHiddenList.count();
    try {
        const int i = intIndex < n - 1 ? intIndex : n - 1;
        if (i < -1 || i >= cboFileList->count()) {
            throw platform::RuntimeError(platform::errInvalidPropertyValue);  // no such index
        }
        lstHiddenList.setCurrentRow(i);
        // A change of the index runs the combo's Click, which shows the entry.
        cboFileList->setCurrentIndex(i);
        if (i < 0) {
            return;
        }
        if (IsActiveForm() && i < RowCount() && !cmdBackup[size_t(i)]->isHidden()) {
            cmdBackup[size_t(i)]->setFocus(Qt::OtherFocusReason);
        }
    } catch (const platform::RuntimeError&) {
        const int first = n > 0 && cboFileList->count() > 0 ? 0 : -1;
        lstHiddenList.setCurrentRow(first);
        cboFileList->setCurrentIndex(first);
    }
}

void frmMain::cboFileList_Click() {
    const int index = cboFileList->currentIndex();
    if (index == -1) {
        return;
    }
    if (cboFileList->count() == 0) {
        cboFileList->setToolTip(Text(MsgFileList));
        return;
    }
    try {
        const QString source = cboFileList->currentText();
        cboFileList->setToolTip(source);
        if (lstHiddenList.count() != cboFileList->count()) {
            // The views have drifted from the list: build them again, nothing selected.
            platform::SetMousePointer(this, platform::vbHourglass);
            RefreshAllList();
            RefreshControls();
            for (int i = 0; i < lstHiddenList.count(); ++i) {
                SetBackup(i);
            }
            SetIndex(-1);
            platform::SetMousePointer(this, platform::vbDefault);
            return;
        }
        lstHiddenList.setCurrentRow(index);
        // Picked by the user (the combo or its open list has the focus): bring the row into view.
        const QWidget* focus = QApplication::focusWidget();
        const QAbstractItemView* popup = cboFileList->view();
        if (focus &&
            (focus == cboFileList || focus == popup || (popup && popup->isAncestorOf(focus)))) {
            MoveScrollBar(index);
        }
        SetBackup(index);

        const BackupEntry entry = lstHiddenList.at(index);
        // Shown from the record whether or not the copy is there.
        SetLocationLabels(entry.date, entry.path.Text(), true);
        SelectEntryBackupDir(*this, entry.dir.Text(), true);
        FillProperties(source);
    } catch (const platform::RuntimeError&) {
        platform::SetMousePointer(this, platform::vbDefault);
    }
}

void frmMain::EmptyProperties() {
    lblName->setText(Text(MsgNameLabel));
    lblType->setText(Text(MsgTypeLabel));
    lblSize->setText(Text(MsgSizeLabel));
    lblCreateDate->setText(Text(MsgCreatedLabel));
    lblModifiedDate->setText(Text(MsgModifiedLabel));
    lblBackupTime->clear();
    lblBackupPath->clear();
    AutoSize(lblBackupTime);
    AutoSize(lblBackupPath);
}

void frmMain::FillProperties(const QString& path) {
    const int run = ++propertiesRun_;
    platform::SetMousePointer(this, platform::vbHourglass);
    platform::FindHandle search;
    try {
        platform::FindData found;
        if (!search.First(path, found)) {
            platform::SetMousePointer(this, platform::vbDefault);
            search.Close();
            EmptyProperties();
            return;
        }
        lblName->setText(Text(MsgNameLabel) + TrimNull(found.name));
        const QString type = TypeName(found);
        if (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            FolderJob job;
            job.Mode = WalkCount;
            job.SourcePath = path;
            job.CurrentDir = path;
            job.BackupDir = cboBackupDirList->currentText();  // not used by the count
            WalkFolderTree(job);
            if (run != propertiesRun_) {
                search.Close();
                return;  // the pane shows a later choice now
            }
            lblType->setText(Text(MsgTypeLabel) + type);
            lblSize->setText(Text(MsgSizeLabel) + FormatFileSize(job.TotalBytes));
            lblCreateDate->setText(Text(MsgCreatedLabel) +
                                   DateTimeText(LocalTime(found.lastWriteNs)));
            lblModifiedDate->setText(Text(MsgContains) + QString::number(job.FileCount) +
                                     Text(MsgCountWord) + Text(MsgFiles) + QStringLiteral(" , ") +
                                     QString::number(job.FolderCount) + Text(MsgCountWord) +
                                     Text(MsgFolders));
        } else {
            QDateTime created;
            QDateTime accessed;
            QDateTime written;
            GetFileTimes(path, created, accessed, written);
            lblType->setText(Text(MsgTypeLabel) + type);
            lblSize->setText(Text(MsgSizeLabel) + FormatFileSize(double(found.size)));
            lblCreateDate->setText(Text(MsgCreatedLabel) + PaneDate(created));
            // An unreadable last-write time says so too, rather than showing the year 1601.
            lblModifiedDate->setText(Text(MsgModifiedLabel) + PaneDate(written));
        }
        search.Close();
        platform::SetMousePointer(this, platform::vbDefault);
    } catch (const platform::RuntimeError&) {
        EmptyProperties();
        search.Close();
        platform::SetMousePointer(this, platform::vbDefault);
    }
}

void frmMain::txtBackupName_Click(int index) {
    if (index < 0 || index >= int(txtBackupName.size())) {
        return;
    }
    QLineEdit* box = txtBackupName[size_t(index)];
    // Being edited: the box takes the desktop's window colour.
    PaintBackColor(box, SystemColor(COLOR_WINDOW));
    box->setToolTip(box->text());
    if (index >= lstHiddenList.count()) {
        return;
    }
    SelectEntryBackupDir(*this, lstHiddenList.at(index).dir.Text(), false);
}

void frmMain::txtBackupName_GotFocus(int index) {
    // Cleared first, so the entry is shown afresh even when it was selected already.
    cboFileList->setCurrentIndex(-1);
    lstHiddenList.setCurrentRow(index);
    cboFileList->setCurrentIndex(index);
    Delay(0.2);
}

void frmMain::cmdProperties_Click() {
    try {
        const QString path = cboFileList->currentText();
        if (cboFileList->count() > 0 && path.size() > 2 && GetPathType(path) != PathMissing) {
            ShowPropertiesInFileManager(path, this);
        }
    } catch (const platform::RuntimeError&) {
    }
}

void frmMain::cmdTargetSource_Click() {
    try {
        const QString path = cboFileList->currentText();
        if (cboFileList->count() > 0 && path.size() > 2 && GetPathType(path) != PathMissing) {
            ShowInFileManager(path);
        }
    } catch (const platform::RuntimeError&) {
    }
}

void frmMain::cmdTargetBackup_Click() {
    try {
        // The full copy path of the entry shown is the tooltip of its label.
        const QString path = lblBackupPath->toolTip();
        if (path.size() > 2 && GetPathType(path) != PathMissing) {
            ShowInFileManager(path);
        }
    } catch (const platform::RuntimeError&) {
    }
}
