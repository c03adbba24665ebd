/*
 * Shows a tree of folders to pick from, or hands the request to a script installed with
 * SetBrowseScript and shows nothing. Without a root drive path the tree is Desktop, with My
 * Computer and its drives below it beside the desktop folder's own folders; with one, that folder
 * alone is the root. A folder is listed only when its item is first expanded: LoadedRole keeps it
 * from being listed twice, and items made already filled carry it set. The result is the current
 * item's path and caption. My Computer gives an empty path.
 */
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Links.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

namespace platform {

namespace {

// A function-local static, so it exists before any call; while it holds a function,
// BrowseForFolder returns that function's answer and builds no dialog.
std::function<std::optional<BrowseResult>(const BrowseRequest&)>& ScriptStore() {
    static std::function<std::optional<BrowseResult>(const BrowseRequest&)> script;
    return script;
}

// Both roles are stored on column 0 of each item.
enum ItemRole : int {
    PathRole = Qt::UserRole,  // drive path; empty for My Computer
    LoadedRole,               // children listed
};

// Builds "kind (letter:)": a removable drive D, say, gives the removable caption followed by "
// (D:)". Kinds not matched here, including unknown ones, take the local-disk caption.
QString DriveName(const DriveInfo& d) {
    QString kind;
    switch (d.kind) {
        case DRIVE_REMOVABLE:
            kind = QStringLiteral("卸除式磁碟");
            break;
        case DRIVE_REMOTE:
            kind = QStringLiteral("網路磁碟機");
            break;
        case DRIVE_CDROM:
            kind = QStringLiteral("光碟機");
            break;
        case DRIVE_RAMDISK:
            kind = QStringLiteral("RAM 磁碟");
            break;
        default:
            kind = QStringLiteral("本機磁碟");
            break;
    }
    return QStringLiteral("%1 (%2:)").arg(kind, QString(d.letter));
}

// RAM disks and every unmatched kind share the hard-disk icon.
QStyle::StandardPixmap DriveIcon(int kind) {
    switch (kind) {
        case DRIVE_REMOVABLE:
            return QStyle::SP_DriveFDIcon;
        case DRIVE_REMOTE:
            return QStyle::SP_DriveNetIcon;
        case DRIVE_CDROM:
            return QStyle::SP_DriveCDIcon;
        default:
            return QStyle::SP_DriveHDIcon;
    }
}

// The browse dialog; folders are listed when their item is first expanded.
class BrowseDialog : public QDialog {
  public:
    // The itemExpanded connection is made before any item is added, so the setExpanded calls below
    // already go through Load.
    BrowseDialog(QWidget* owner, const BrowseRequest& request)
        : QDialog(owner), includeFiles_(request.includeFiles) {
        setWindowTitle(QStringLiteral("瀏覽資料夾"));
        setObjectName(QStringLiteral("BrowseForFolder"));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(request.title, this);
        label->setWordWrap(true);
        layout->addWidget(label);
        tree_ = new QTreeWidget(this);
        tree_->setObjectName(QStringLiteral("browseTree"));
        tree_->setHeaderHidden(true);
        layout->addWidget(tree_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("browseButtons"));
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("確定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(tree_, &QTreeWidget::itemExpanded, this,
                [this](QTreeWidgetItem* item) { Load(item); });
        // Tw turns the twip sizes into pixels, as in the window geometry code.
        resize(Tw(5400), Tw(6000));

        // An empty root path asks for the whole tree.
        if (request.rootDrivePath.isEmpty()) {
            BuildWholeTree();
        } else {
            QString root = request.rootDrivePath;
            // Trailing backslashes go, but never below three characters, so "C:\" stays whole
            // while "D:\Data\\" becomes "D:\Data", captioned "Data".
            while (root.size() > 3 && root.endsWith(QLatin1Char('\\'))) {
                root.chop(1);
            }
            QTreeWidgetItem* item = AddFolder(nullptr, root, root.section(QLatin1Char('\\'), -1));
            tree_->addTopLevelItem(item);
            // Expanding the root fires itemExpanded, which lists it through Load.
            item->setExpanded(true);
            tree_->setCurrentItem(item);
        }
    }

    // Gives nothing when no item is current; the desktop item's path is empty when its real place
    // could not be found.
    std::optional<BrowseResult> Chosen() const {
        const QTreeWidgetItem* item = tree_->currentItem();
        if (!item) {
            return std::nullopt;
        }
        return BrowseResult{item->data(0, PathRole).toString(), item->text(0)};
    }

  private:
    QIcon Icon(QStyle::StandardPixmap p) const { return style()->standardIcon(p); }

    // Desktop and My Computer are marked loaded because their children are added here, at once;
    // expanding them later must not list anything again.
    void BuildWholeTree() {
        // Desktop, with My Computer and the desktop folder's own folders below it.
        QString desktopPath;
        const QString desktopHost =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Listed at its real place: no level of a listing is ever a link followed.
        if (!desktopHost.isEmpty()) {
            // When no real place is found the desktop path stays empty and the desktop shows no
            // folders of its own.
            if (auto d = RealPlaceOfHost(desktopHost)) {
                desktopPath = d->Text();
            }
        }
        auto* desktop = new QTreeWidgetItem(QStringList{QStringLiteral("桌面")});
        desktop->setIcon(0, Icon(QStyle::SP_DesktopIcon));
        desktop->setData(0, PathRole, desktopPath);
        desktop->setData(0, LoadedRole, true);
        tree_->addTopLevelItem(desktop);

        auto* computer = new QTreeWidgetItem(desktop, QStringList{QStringLiteral("我的電腦")});
        computer->setIcon(0, Icon(QStyle::SP_ComputerIcon));
        computer->setData(0, PathRole, QString());
        computer->setData(0, LoadedRole, true);
        // Each drive is added unlisted, so it is read only when the user expands it; a drive that
        // is not ready costs nothing until then.
        for (const DriveInfo& d : DriveMap::Drives()) {
            QTreeWidgetItem* drive =
                AddFolder(computer, QString(d.letter) + QStringLiteral(":\\"), DriveName(d));
            drive->setIcon(0, Icon(DriveIcon(d.kind)));
        }
        if (!desktopPath.isEmpty()) {
            AddChildren(desktop, desktopPath);
        }
        desktop->setExpanded(true);
        computer->setExpanded(true);
        tree_->setCurrentItem(desktop);
    }

    // With a null parent the item is left unattached and the caller adds it as a top-level item.
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& path, const QString& name) {
        auto* item = parent ? new QTreeWidgetItem(parent, QStringList{name})
                            : new QTreeWidgetItem(QStringList{name});
        item->setIcon(0, Icon(QStyle::SP_DirIcon));
        item->setData(0, PathRole, path);
        item->setData(0, LoadedRole, false);
        // Shows the expander until the folder is listed.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        return item;
    }

    // The flag is set before listing, so a folder whose listing failed or was empty is not read
    // again on the next expansion.
    void Load(QTreeWidgetItem* item) {
        if (item->data(0, LoadedRole).toBool()) {
            return;
        }
        item->setData(0, LoadedRole, true);
        AddChildren(item, item->data(0, PathRole).toString());
        // After listing, a folder that turned out empty loses its expander.
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }

    // Lists one folder into the item: folders first, then files when asked for, each group in the
    // order the find returns them. The prefix gets one backslash only: "C:" and "C:\" both search
    // "C:\*".
    void AddChildren(QTreeWidgetItem* item, const QString& folder) {
        std::vector<FindData> folders;
        std::vector<FindData> files;
        FindHandle find;
        FindData fd;
        const QString prefix = folder.endsWith(QLatin1Char('\\')) ? folder : folder + '\\';
        bool ok = false;
        try {
            ok = find.First(prefix + '*', fd);
        } catch (const RuntimeError&) {
            ok = false;  // a drive that is not ready shows no folders
        }
        // A failed First leaves ok false and the loop never runs, so the item simply gets no
        // children.
        for (; ok; ok = find.Next(fd)) {
            if (fd.name == QLatin1String(".") || fd.name == QLatin1String("..")) {
                continue;
            }
            // A reparse point is never made an expandable folder, even when it is a directory, so
            // no listing follows a link; with includeFiles it shows as a leaf instead.
            const bool link = (fd.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((fd.attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
                folders.push_back(fd);
            } else if (includeFiles_) {
                files.push_back(fd);
            }
        }
        for (const FindData& f : folders) {
            AddFolder(item, prefix + f.name, f.name);
        }
        // Files are leaves marked loaded, so expanding them never lists anything.
        for (const FindData& f : files) {
            auto* leaf = new QTreeWidgetItem(item, QStringList{f.name});
            leaf->setIcon(0, Icon(QStyle::SP_FileIcon));
            leaf->setData(0, PathRole, prefix + f.name);
            leaf->setData(0, LoadedRole, true);
        }
    }

    // Copied from the request: whether files and links appear as leaves beside folders.
    bool includeFiles_;
    QTreeWidget* tree_ = nullptr;
};

}  // namespace

// The owner falls back to the active window. Cancel gives nothing, and so does OK when no item is
// current.
std::optional<BrowseResult> BrowseForFolder(QWidget* owner, const BrowseRequest& request) {
    HandlerScope scope;
    if (const auto& script = ScriptStore()) {
        return script(request);
    }
    BrowseDialog dialog(owner ? owner : QApplication::activeWindow(), request);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Chosen();
}

// Passing an empty function restores the real dialog.
void SetBrowseScript(std::function<std::optional<BrowseResult>(const BrowseRequest&)> script) {
    ScriptStore() = std::move(script);
}

}  // namespace platform
