/*
 * Builds the splash: a frameless splash window holding the program's picture, with a version label
 * over it. The constructor creates both labels and calls Form_Load. Form_Load loads the picture
 * and sizes the window to it, places the version text, then positions the window on the primary
 * screen.
 */
#include "app/frmLogo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "core/Globals.h"
#include "core/Resources.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

using namespace tb;

frmLogo::frmLogo()
    // Not kept above other windows: a box shown while it is up must not hide behind it.
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("frmLogo");
    // Closing deletes the widget, which is why Start holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    picLogo = new QLabel(this);
    picLogo->setObjectName("picLogo");
    picLogo->setAutoFillBackground(true);
    picLogo->setBackgroundRole(QPalette::Window);
    lblVersion = new QLabel(picLogo);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setAttribute(Qt::WA_TranslucentBackground);
    Form_Load();
}

void frmLogo::Form_Load() {
    try {
        // A picture that fails to load is ignored: the label stays without a picture and the
        // splash still shows.
        picLogo->setPixmap(LoadResPicture(QStringLiteral("splash")));
    } catch (const platform::RuntimeError&) {
    }
    picLogo->adjustSize();
    picLogo->move(0, 0);
    resize(picLogo->size());

    lblVersion->setText(QStringLiteral("V") + VersionText);
    QFont f = lblVersion->font();
    f.setPixelSize(14);
    f.setBold(true);
    lblVersion->setFont(f);
    lblVersion->adjustSize();
    // Two thirds of its own height below the vertical centre, centred across.
    const int top = (picLogo->height() - lblVersion->height()) / 2 + lblVersion->height() * 2 / 3;
    const int left = (picLogo->width() - lblVersion->width()) / 2;
    lblVersion->move(left, top);

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        // Centred across and a third of the way down: a 1080-high screen and a 300-high splash
        // give an offset of (1080-300)/3 = 260. With no screen the window keeps its default
        // position.
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 3);
    }
}
