// What one row of the list shows: the colour of its name by the state of its entry, the icon
// of its copy, the Restore and Delete buttons, and the copy's date and path in the location
// pane.

#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>

#include "colours/ColorModel.h"
#include "core/DriveTable.h"
#include "core/PublicUse.h"
#include "mainwindow/frmMain.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

namespace {

// Copy paths this long or longer are shown shortened.
constexpr int kLongPath = 40;

// Sets the label's width, in twips, to the width its current text needs, so it has to run again
// after every change of the text.
void AutoSize(QLabel* label) {
    platform::SetTwipsWidth(label, platform::ToTwips(label->sizeHint().width()));
}

}  // namespace

// With captions on, the date and path are shown, and a path of 40 or more characters goes through
// CompressPath (39 characters stay whole). With captions off, both labels are emptied. Either way
// the tooltips keep the full date and path, which is where the Target-backup button reads the copy
// path back.
void frmMain::SetLocationLabels(const QString& date, const QString& path, bool captions) {
    if (captions) {
        lblBackupTime->setText(date);
        lblBackupPath->setText(path.size() < kLongPath ? path : CompressPath(path, QString()));
    } else {
        lblBackupTime->clear();
        lblBackupPath->clear();
    }
    lblBackupTime->setToolTip(date);
    lblBackupPath->setToolTip(path);
    SizeLocationLabels();
}

// While any LocationBatch is alive the resize only sets the pending flag, and the last batch to
// end does it once; outside a batch it resizes at once.
void frmMain::SizeLocationLabels() {
    if (locationBatches_ > 0) {
        locationSizePending_ = true;
        return;
    }
    locationSizePending_ = false;
    AutoSize(lblBackupTime);
    AutoSize(lblBackupPath);
}

// Batches nest: each one raises the counter, and sizing is deferred until every open batch has
// ended.
frmMain::LocationBatch::LocationBatch(frmMain& form) : form_(form) {
    ++form_.locationBatches_;
}

// Only the batch that brings the counter back to zero sizes the labels, and only if some call
// asked for it meanwhile, so refreshing many rows inside one batch sizes the pane once.
frmMain::LocationBatch::~LocationBatch() {
    if (--form_.locationBatches_ == 0 && form_.locationSizePending_) {
        form_.SizeLocationLabels();
    }
}

// The index has to fit both the row controls and the hidden list, since the two can differ in
// length.
void frmMain::SetBackup(int intIndex) {
    if (intIndex < 0 || intIndex >= RowCount() || intIndex >= lstHiddenList.count()) {
        return;
    }
    const size_t i = size_t(intIndex);
    try {
        const BackupEntry& entry = lstHiddenList.at(intIndex);
        const QString& name = entry.name;
        const QString& source = entry.source.Text();
        const QString& path = entry.path.Text();
        const DriveRule& look = DriveRuleOf(DriveUse::RowState, source);
        // Where the table does not look, the source counts as missing whatever lies there.
        const bool examined = look.then == DriveThen::Accept;
        // One look at the source gives its kind and its attributes.
        quint32 attributes = 0;
        // Attributes are filled only when the source is examined; otherwise they stay 0 and the
        // source counts as missing.
        const PathType sourceKind = examined ? GetPathType(source, &attributes) : PathMissing;
        const PathType copyKind = GetPathType(path);

        // Colour by case: a file source carrying the archive bit is Modified; without the bit and
        // with a file copy it is Normal. A folder source is Normal only with a folder copy and no
        // archive bit. Without the archive-bit rule, a present source is Normal only if the copy
        // exists and has a date. An unexamined or missing source keeps NoSourceNameColor.
        qint32 colour = NoSourceNameColor;
        if (examined && look.archiveBit) {
            if (sourceKind == PathFolder) {
                // A folder whose last backup was incomplete carries the archive bit.
                const bool whole = (attributes & platform::FILE_ATTRIBUTE_ARCHIVE) == 0;
                colour = copyKind == PathFolder && whole ? NormalNameColor : ModifiedNameColor;
            } else if (sourceKind == PathFile) {
                if (attributes & platform::FILE_ATTRIBUTE_ARCHIVE) {
                    colour = ModifiedNameColor;
                } else {
                    colour = copyKind == PathFile ? NormalNameColor : ModifiedNameColor;
                }
            }
        } else if (examined && sourceKind != PathMissing) {
            // No archive bit here: a copy without a date is one whose backup left items out.
            colour = copyKind == PathMissing || entry.date.isEmpty() ? ModifiedNameColor
                                                                     : NormalNameColor;
        }
        PaintForeColor(lblBackupName[i], colour);

        // No copy: the icon is hidden, Restore and Delete are off, and the captions are cleared
        // while the tooltips still carry the record's date field and path.
        if (copyKind == PathMissing) {
            picIcon[i]->clear();
            picIcon[i]->hide();
            txtBackupName[i]->setText(name);
            cmdRestore[i]->setEnabled(false);
            cmdDelete[i]->setEnabled(false);
            SetLocationLabels(entry.DateField(), path, false);  // the field as it stands
        } else {
            ShowCopyIcon(intIndex, path, copyKind);
            txtBackupName[i]->setText(name);
            cmdRestore[i]->setEnabled(true);
            cmdDelete[i]->setEnabled(true);
            SetLocationLabels(entry.date, path, true);
        }
    } catch (const platform::RuntimeError&) {
        // Whatever went wrong on the way, the row shows a source that cannot be reached.
        PaintForeColor(lblBackupName[i], NoSourceNameColor);
        picIcon[i]->clear();
        cmdRestore[i]->setEnabled(false);
        cmdDelete[i]->setEnabled(false);
        // Unlike SetLocationLabels, this leaves the tooltips as they were.
        lblBackupTime->clear();
        lblBackupPath->clear();
        SizeLocationLabels();
    }
}

// An empty path or a row without an icon box does nothing; a runtime error while looking at the
// copy shows the standby picture.
void frmMain::GetIcon(int intIndex, const QString& strBackupPathL) {
    if (strBackupPathL.isEmpty() || intIndex < 0 || intIndex >= int(picIcon.size())) {
        return;
    }
    try {
        ShowCopyIcon(intIndex, strBackupPathL, GetPathType(strBackupPathL));
    } catch (const platform::RuntimeError&) {
        ShowStandbyIcon(intIndex);
    }
}

// The box is shown first; a missing copy or an icon that cannot be found falls back to Image1's
// picture, otherwise the icon is drawn at 16 by 16.
void frmMain::ShowCopyIcon(int intIndex, const QString& path, int kind) {
    QLabel* box = picIcon[size_t(intIndex)];
    box->show();
    const QIcon icon = kind == PathMissing ? QIcon() : IconForCopy(path, kind);
    if (icon.isNull()) {
        ShowStandbyIcon(intIndex);
        return;
    }
    DisplayIcon(icon, 16, intIndex);
}

void frmMain::ShowStandbyIcon(int intIndex) {
    QLabel* box = picIcon[size_t(intIndex)];
    box->setPixmap(Image1->pixmap());
    box->show();
}

// For a file the type comes from the text after the last backslash, e.g. "D:\Saves\notes.txt"
// gives "notes.txt"; no match falls back to octet-stream. The cache key is the type name, so every
// copy of one type shares a single lookup. The order is theme icon, then generic theme icon, then
// the provider's plain folder or file icon.
QIcon frmMain::IconForCopy(const QString& path, int kind) {
    // By type, from the name alone: a redraw of every row must not read the copies.
    static const QMimeDatabase db;
    QMimeType type;
    if (kind == PathFolder) {
        type = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        const QString name = path.mid(path.lastIndexOf(u'\\') + 1);
        const QList<QMimeType> types = db.mimeTypesForFileName(name);
        type = types.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream"))
                               : types.first();
    }
    const QString key = type.isValid() ? type.name() : QString::number(kind);
    const auto cached = iconCache_.constFind(key);
    if (cached != iconCache_.cend()) {
        return *cached;
    }
    QIcon icon;
    if (type.isValid()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) {
            icon = QIcon::fromTheme(type.genericIconName());
        }
    }
    if (icon.isNull()) {
        static const QFileIconProvider provider;
        icon = provider.icon(kind == PathFolder ? QAbstractFileIconProvider::Folder
                                                : QAbstractFileIconProvider::File);
    }
    iconCache_.insert(key, icon);
    return icon;
}

void frmMain::DisplayIcon(const QIcon& icon, int size, int intIndex) {
    try {
        QLabel* box = picIcon.at(size_t(intIndex));
        // Cleared first, so a pixmap that cannot be made leaves the box empty rather than showing
        // the previous row's icon.
        box->clear();
        const QPixmap picture = icon.pixmap(QSize(size, size));
        if (!picture.isNull()) {
            box->setPixmap(picture);
        }
        box->update();
    } catch (const platform::RuntimeError&) {
    }
}

// Keeps the drive part, the first and the last folder, and turns each folder between them into
// "..". For "C:\Users\me\Documents\Work\file.txt" the backslashes after the first character sit at
// 2, 8, 11, 21 and 26, and the result is "C:\Users\..\..\Work\file.txt". A path with no backslash,
// or one ending in a backslash or blanks, comes back unchanged.
QString frmMain::CompressPath(const QString& strFullPath, const QString& /*strBackupDir*/) {
    try {
        std::vector<qsizetype> slashes;
        for (qsizetype i = 1; i < strFullPath.size(); ++i) {
            if (strFullPath[i] == u'\\') {
                slashes.push_back(i);
            }
        }
        if (slashes.empty()) {
            return strFullPath;
        }
        QString result = strFullPath.left(slashes.front() + 1);
        const size_t folders = slashes.size() - 1;
        for (size_t k = 0; k < folders; ++k) {
            if (k == 0 || k + 1 == folders) {
                const qsizetype begin = slashes[k] + 1;
                result += TrimBlanks(strFullPath.mid(begin, slashes[k + 1] - begin));
            } else {
                result += QStringLiteral("..");
            }
            result += u'\\';
        }
        const QString last = TrimBlanks(strFullPath.mid(slashes.back() + 1));
        if (last.isEmpty()) {
            return strFullPath;
        }
        return result + last;
    } catch (const platform::RuntimeError&) {
        return strFullPath;
    }
}
