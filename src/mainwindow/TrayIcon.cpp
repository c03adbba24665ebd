// The tray icon: hiding the main window behind it, the icon's mouse, and coming back.

#include "mainwindow/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/Globals.h"
#include "mainwindow/frmMain.h"
#include "platform_ui/Ui.h"

namespace {

constexpr int kTipLength = 64;
// How often a hidden window asks whether the tray it hides behind is still there.
constexpr int kTrayCheckMs = 1000;

std::unique_ptr<TrayIcon>& TrayObject() {
    static std::unique_ptr<TrayIcon> tray;
    return tray;
}

}  // namespace

TrayIcon::TrayIcon() : tip_(QStringLiteral("Tobrevin")) {
    ownerForm_ = MainForm();
    iconHandle_ = ownerForm_ ? ownerForm_->windowIcon() : QApplication::windowIcon();
}

TrayIcon::~TrayIcon() {
    DelTrayIcon();
}

void TrayIcon::SetIcon(const QIcon& vNewValue) {
    iconHandle_ = vNewValue;
}

void TrayIcon::AddTrayIcon(QWidget* para_form) {
    if (icon_) {
        // An icon left from an earlier add goes first.
        DelTrayIcon();
    }
    ownerForm_ = para_form;
    if (!para_form) {
        return;
    }
    if (!platform::SystemTrayAvailable()) {
        // No tray to come back from: an icon on the taskbar instead of a window nobody can reach.
        para_form->showMinimized();
        return;
    }
    QIcon picture = iconHandle_;
    if (picture.isNull()) {
        picture = para_form->windowIcon();
    }
    auto* icon = new QSystemTrayIcon(picture, qApp);
    icon->setObjectName(QStringLiteral("TrayIcon"));
    icon->setToolTip(tip_.left(kTipLength));
    if (auto* form = qobject_cast<frmMain*>(para_form)) {
        icon->setContextMenu(form->mnuSelection);
    }
    QObject::connect(icon, &QSystemTrayIcon::activated, icon, &TrayActivated);
    // The desktop gives no word when its tray goes (the panel ends or crashes): ask while
    // hidden, and bring the window back rather than leave it where nobody can reach it.
    auto* check = new QTimer(icon);
    QObject::connect(check, &QTimer::timeout, icon, [this] { CheckTrayStillThere(); });
    check->start(kTrayCheckMs);
    icon->show();
    icon_ = icon;
    para_form->hide();
    tb::InTray = true;
}

void TrayIcon::CheckTrayStillThere() {
    if (!icon_ || platform::SystemTrayAvailable()) {
        return;
    }
    QPointer<QWidget> form = ownerForm_;
    DelTrayIcon();
    if (form) {
        form->showMinimized();
    }
}

void TrayIcon::DelTrayIcon() {
    if (QSystemTrayIcon* icon = icon_) {
        icon_ = nullptr;
        QObject::disconnect(icon, &QSystemTrayIcon::activated, nullptr, nullptr);
        icon->setContextMenu(nullptr);
        icon->hide();
        // Later: this may run inside the icon's own click.
        icon->deleteLater();
    }
    tb::InTray = false;
    ownerForm_ = nullptr;
}

void TrayIcon::SetTrayTips(const QString& strTips) {
    if (icon_) {
        icon_->setToolTip(strTips.left(kTipLength));
    }
}

void TrayIcon::SetTrayIcon(const QIcon& lngHandle) {
    if (icon_ && !lngHandle.isNull()) {
        icon_->setIcon(lngHandle);
    }
}

TrayIcon& Tray() {
    std::unique_ptr<TrayIcon>& tray = TrayObject();
    if (!tray) {
        tray = std::make_unique<TrayIcon>();
    }
    return *tray;
}

void ReleaseTray() {
    TrayObject().reset();
}

void RestoreFromTray() {
    if (frmMain* form = MainForm()) {
        form->show();
        form->raise();
        form->activateWindow();
    }
    Tray().DelTrayIcon();
}

void TrayActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            if (tb::InTray) {
                platform::HandlerScope scope;
                RestoreFromTray();
            }
            break;
        default:
            // The right button's menu is the one attached to the icon; the desktop opens it.
            break;
    }
}
