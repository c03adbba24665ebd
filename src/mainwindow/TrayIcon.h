#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QWidget;

// The icon in the desktop's notification area behind which the main window hides. All of the
// tray's state lives here and in tb::InTray, which is true exactly while the window is hidden
// behind the icon.
class TrayIcon {
  public:
    // Tip "Tobrevin", the picture of the main window's icon.
    TrayIcon();
    // Takes the icon down (DelTrayIcon).
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The tooltip given when the icon is put up; a new one shows from the next AddTrayIcon.
    const QString& Tip() const { return tip_; }
    void SetTip(const QString& tip) { tip_ = tip; }
    // The picture given when the icon is put up; the icon shown now keeps its picture.
    void SetIcon(const QIcon& vNewValue);

    // Puts the icon up (an icon left from before goes first), its right-button menu the form's
    // mnuSelection, and hides the form; InTray is true afterwards. Where the desktop has no
    // tray the form is minimised instead and InTray stays false, so the window can always come
    // back.
    void AddTrayIcon(QWidget* para_form);
    // Takes the icon down; InTray is false afterwards. Harmless when no icon is up.
    void DelTrayIcon();
    // The tooltip of the icon that is up (at most 64 characters).
    void SetTrayTips(const QString& strTips);
    // The picture of the icon that is up; a null icon does nothing. The picture given at the
    // next AddTrayIcon stays the owner's.
    void SetTrayIcon(const QIcon& lngHandle);

    // While the icon is up, a tray that has gone brings the form back, minimised, with the
    // icon taken down.
    void CheckTrayStillThere();

    // The icon that is up, or null.
    QSystemTrayIcon* SystemTrayIcon() const { return icon_; }
    QWidget* OwnerForm() const { return ownerForm_; }

  private:
    QString tip_;
    QIcon iconHandle_;
    QPointer<QWidget> ownerForm_;
    QPointer<QSystemTrayIcon> icon_;
};

// The one tray object, made on its first use.
TrayIcon& Tray();
// Ends the tray object (its icon goes down first); the next use makes a new one.
void ReleaseTray();

// Shows the main window again and takes the icon down.
void RestoreFromTray();
// What the icon's mouse does: a left click brings the window back; the right button opens the
// menu attached to the icon (the desktop shows it); everything else is left alone.
void TrayActivated(QSystemTrayIcon::ActivationReason reason);
