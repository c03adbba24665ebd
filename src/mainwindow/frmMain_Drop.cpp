// Files and folders dragged from the file manager onto the list canvas or the source-path
// combo. The drop is accepted at once and taken in afterwards, from the event loop, so that the
// intake's message boxes never hold up the file manager's drag.

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <algorithm>

#include "mainwindow/frmMain.h"
#include "platform/Links.h"
#include "platform_ui/Ui.h"

namespace {

// True when the dragged data holds a file list: at least one local file.
bool HasFileList(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& u) { return u.isLocalFile(); });
}

// The dropped files as drive paths, in the order of the drop, each named where it lies with the
// links on its way resolved; an empty text for a file under no drive (the intake refuses it
// silently). Nothing without a file list.
std::optional<QStringList> DroppedFiles(const QMimeData* data) {
    if (!HasFileList(data)) {
        return std::nullopt;
    }
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            const auto path = platform::RealPlaceOfHost(url.toLocalFile(), true);
            files.append(path ? path->Text() : QString());
        }
    }
    return files;
}

// The drag and drop events of the two drop targets.
class DropTarget : public QObject {
  public:
    explicit DropTarget(frmMain* form) : QObject(form), form_(form) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // The entry is always taken, so that the moves and the leave of the drag come
                // here too; the moves say where a drop is welcome.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                const bool files = HasFileList(drag->mimeData());
                if (!files) {
                    platform::SetMousePointer(form_, platform::vbNoDrop);
                    noDropShown_ = true;
                }
                // The enter is always taken; a move only where a drop is welcome.
                const bool welcome =
                    event->type() == QEvent::DragEnter ||
                    (files && !OverRowControl(watched, drag->position().toPoint()));
                if (welcome) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::DragLeave:
                if (noDropShown_) {
                    noDropShown_ = false;
                    platform::SetMousePointer(form_, platform::vbDefault);
                }
                return true;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                noDropShown_ = false;
                if (OverRowControl(watched, drop->position().toPoint())) {
                    drop->ignore();
                    return true;
                }
                std::optional<QStringList> files = DroppedFiles(drop->mimeData());
                if (files) {
                    drop->acceptProposedAction();
                }
                QPointer<frmMain> form(form_);
                QMetaObject::invokeMethod(
                    form_,
                    [form, files = std::move(files)] {
                        if (form && form->Loaded() && !form->Unloaded()) {
                            platform::HandlerScope scope;
                            form->DropOperation(files);
                        }
                    },
                    Qt::QueuedConnection);
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

  private:
    // The canvas takes drops only on its free area and on the rows' name labels; the row
    // controls themselves take none.
    bool OverRowControl(QObject* watched, const QPoint& position) const {
        if (watched != form_->picListWindow) {
            return false;
        }
        QWidget* child = form_->picListWindow->childAt(position);
        if (!child) {
            return false;
        }
        const auto& labels = form_->lblBackupName;
        return std::find(labels.cbegin(), labels.cend(), child) == labels.cend();
    }

    frmMain* form_;
    bool noDropShown_ = false;
};

}  // namespace

void frmMain::InstallDropTargets() {
    auto* target = new DropTarget(this);
    for (QWidget* w : {picListWindow, static_cast<QWidget*>(cboFileList)}) {
        w->setAcceptDrops(true);
        w->installEventFilter(target);
    }
}
