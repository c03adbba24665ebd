/*
 * Builds a fixed-size About dialog measured in twips. The constructor makes the logo, two text
 * labels, the mail picture and two buttons, then Form_Load fills in the texts, lays the labels out
 * from the logo's size and centres the dialog on the screen. Each resource load or text goes
 * through Step, so a missing picture or string leaves that part blank rather than stopping the
 * box. Clicks on the two pictures reach the link methods through the dialog's event filter.
 */
#include "mainwindow/frmAbout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "core/Globals.h"
#include "core/MessageIds.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/RuntimeError.h"
#include "platform/Shell.h"
#include "platform_ui/ControlTable.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"

#ifndef TB_HOMEPAGE_ADDRESS
#define TB_HOMEPAGE_ADDRESS ""
#endif
#ifndef TB_MAIL_ADDRESS
#define TB_MAIL_ADDRESS ""
#endif

namespace tb {
QString HomePageAddress = QStringLiteral(TB_HOMEPAGE_ADDRESS);
QString MailAddress = QStringLiteral(TB_MAIL_ADDRESS);
}  // namespace tb

using namespace tb;
using platform::Make;
using platform::SetTwipsGeometry;
using platform::SetTwipsLeft;
using platform::SetTwipsTop;
using platform::TwipsHeight;
using platform::TwipsLeft;
using platform::TwipsTop;
using platform::TwipsWidth;

namespace {

constexpr double kFormWidth = 4200;
constexpr double kFormHeight = 3360;

// Runs one step of the load; a failing step is skipped.
template <typename F>
void Step(F&& f) {
    Quiet(f);
}

// A label that takes the size of what it shows, keeping its place.
void SizeToContents(QLabel* l) {
    const QSize s = l->sizeHint();
    SetTwipsGeometry(l, TwipsLeft(l), TwipsTop(l), platform::ToTwips(s.width()),
                     platform::ToTwips(s.height()));
}

}  // namespace

frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmAbout"));
    // The size is fixed in twips, and Form_Load centres the logo with kFormWidth, so both depend
    // on this value.
    setFixedSize(platform::Tw(kFormWidth), platform::Tw(kFormHeight));
    QFont f(QStringLiteral("AR PL UMing TW"));
    f.setPixelSize(12);
    setFont(f);
    Step([&] { setWindowIcon(QIcon(LoadResPicture(QStringLiteral("app")))); });

    picLogo = Make<QLabel>(this, "picLogo");
    // Placed at a top of 228 twips with no size; SizeToContents gives it the picture's size, and
    // Form_Load moves it to the centre.
    SetTwipsGeometry(picLogo, 0, 228, 0, 0);
    Step([&] { picLogo->setPixmap(LoadResPicture(QStringLiteral("about"))); });
    SizeToContents(picLogo);
    lblVersion = Make<QLabel>(this, "lblVersion");
    lblVersion->setAttribute(Qt::WA_TranslucentBackground);
    lblRights = Make<QLabel>(this, "lblRights");
    lblRights->setAttribute(Qt::WA_TranslucentBackground);
    picEmail = Make<QLabel>(this, "picEmail");
    SetTwipsGeometry(picEmail, 270, 2715, 0, 0);
    Step([&] { picEmail->setPixmap(LoadResPicture(QStringLiteral("email"))); });
    SizeToContents(picEmail);
    // The program's own hand over both links, its hot spot at the tip of the finger.
    QCursor hand(Qt::PointingHandCursor);
    // If the resource fails to load, the Qt pointing hand chosen above stays.
    Step([&] { hand = QCursor(LoadResPicture(QStringLiteral("pointer")), 12, 1); });
    for (QLabel* pic : {picLogo, picEmail}) {
        pic->setCursor(hand);
        pic->installEventFilter(this);
    }

    // Slot 0 stays null so that indices 1 and 2 match the Cancel and OK roles and the texts table
    // in Form_Load.
    cmdSelection.assign(3, nullptr);
    for (int i = 1; i <= 2; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("cmdSelection_%1").arg(i));
        SetTwipsGeometry(b, i == 1 ? 1890 : 2970, 2775, 1005, 375);
        // Only OK becomes the default, so Enter presses OK; both buttons do nothing but close the
        // box.
        b->setAutoDefault(i == 2);
        connect(b, &QPushButton::clicked, this, [this] { close(); });
        cmdSelection[size_t(i)] = b;
    }
    cmdSelection[2]->setDefault(true);

    // Runs last, because it sizes and places the controls made above.
    Form_Load();
}

frmAbout::~frmAbout() = default;

void frmAbout::Form_Load() {
    Step([&] { setWindowTitle(LoadResString(MsgAbout)); });
    Step([&] {
        lblVersion->setText(QStringLiteral("Version:") + VersionText);
        SizeToContents(lblVersion);
    });
    Step([&] {
        lblRights->setText(QStringLiteral("All rights reserved."));
        SizeToContents(lblRights);
    });
    // Worked numbers: a logo 3000 twips wide gets left (4200 - 3000) / 2 = 600; an 800-wide
    // version label under it gets left 600 + 1500 - 400 = 1700.
    const double picLeft = (kFormWidth - TwipsWidth(picLogo)) / 2;
    const double picTop = TwipsTop(picLogo);
    const double picWidth = TwipsWidth(picLogo);
    const double picHeight = TwipsHeight(picLogo);
    SetTwipsLeft(picLogo, picLeft);
    // One label height of space under the picture, both lines centred under it.
    SetTwipsTop(lblVersion, picTop + picHeight + TwipsHeight(lblVersion));
    SetTwipsLeft(lblVersion, picLeft + picWidth / 2 - TwipsWidth(lblVersion) / 2);
    // The rights line sits half its own height below the version line.
    SetTwipsTop(lblRights,
                TwipsTop(lblVersion) + TwipsHeight(lblVersion) + TwipsHeight(lblRights) / 2);
    SetTwipsLeft(lblRights, picLeft + picWidth / 2 - TwipsWidth(lblRights) / 2);

    picLogo->setToolTip(QStringLiteral("HomePage看看更新和特惠活動"));
    picEmail->setToolTip(QStringLiteral("e-mail"));
    // Row 0 is empty to match the unused button slot; each row holds a caption and a tooltip.
    const MessageId texts[3][2] = {
        {}, {MsgCancelButton, MsgCancelLeave}, {MsgOkButton, MsgOkLeave}};
    for (int i = 1; i <= 2; ++i) {
        Step([&] { cmdSelection[size_t(i)]->setText(LoadResString(texts[i][0])); });
        Step([&] { cmdSelection[size_t(i)]->setToolTip(LoadResString(texts[i][1])); });
    }

    Step([&] {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->availableGeometry();
            // Centres the box on the primary screen's free area: a 280-pixel-wide box on a
            // 1920-wide area starting at x 0 goes to x 820.
            move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
        }
    });
}

QString frmAbout::HomePageLink() {
    return HomePageAddress.trimmed();
}

QString frmAbout::MailLink() {
    const QString address = MailAddress.trimmed();
    // An empty setting gives an empty link, which picEmail_Click treats as nothing to open.
    if (address.isEmpty()) {
        return {};
    }
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=Tobrevin");
}

void frmAbout::picLogo_Click() {
    // The shell's answer is not looked at: a link that cannot open does nothing visible.
    const QString link = HomePageLink();
    if (!link.isEmpty()) {
        platform::OpenDocument(link);
    }
}

void frmAbout::picEmail_Click() {
    const QString link = MailLink();
    if (!link.isEmpty()) {
        platform::OpenDocument(link);
    }
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* pic = qobject_cast<QLabel*>(watched);
        if (pic != nullptr && me->button() == Qt::LeftButton &&
            pic->rect().contains(me->position().toPoint())) {
            if (pic == picLogo) {
                picLogo_Click();
            } else if (pic == picEmail) {
                picEmail_Click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
