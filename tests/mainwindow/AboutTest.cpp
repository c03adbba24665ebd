/*
 * Tests the About box as the main window opens it: its texts and layout for each version, its two
 * links, and every way out of it. LinkCatcher takes over the desktop's URL handling for four
 * schemes, so a link click is recorded instead of launching anything. WithBox queues its checks on
 * a zero timer before opening the box, because opening blocks in the box's modal wait and the
 * timer fires inside it. SetUp keeps the two address globals, and TearDown puts them back and
 * clears the dialog factories and the forced tray state, so one test's changes do not reach the
 * next.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <functional>

#include "app/Start.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "mainwindow/DialogGate.h"
#include "mainwindow/frmAbout.h"
#include "platform_ui/Twips.h"
#include "platform_ui/Ui.h"
#include "support/ListFixture.h"

using namespace tb;

namespace {

// Catches every address the desktop would be asked to open.
class LinkCatcher : public QObject {
    Q_OBJECT
  public:
    // While registered, a QDesktopServices::openUrl call for any of these schemes invokes the slot
    // named "open" on this object, so that string must match the slot's name.
    LinkCatcher() {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Unregistering keeps later openUrl calls from reaching a destroyed catcher.
    ~LinkCatcher() override {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    // Each caught URL in the order it was opened; the link test checks both the count and the
    // order.
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

  private:
    static constexpr const char* kSchemes[] = {"file", "http", "https", "mailto"};
};

}  // namespace

// The About box, opened from the main window over a real settings file.
class AboutTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        RegisterWindows();
        savedHome_ = HomePageAddress;
        savedMail_ = MailAddress;
    }
    void TearDown() override {
        HomePageAddress = savedHome_;
        MailAddress = savedMail_;
        DialogGate::SetFactory(DialogKind::ColorSet, {});
        DialogGate::SetFactory(DialogKind::About, {});
        DialogGate::SetFactory(DialogKind::Modify, {});
        ListTest::TearDown();
        platform::ForceSystemTrayAvailable(std::nullopt);
    }

    // Null when no About window is open, or when the window found is not an frmAbout.
    frmAbout* Open() { return qobject_cast<frmAbout*>(Form().Dialogs().Window(DialogKind::About)); }

    // Opens the box with `open` and runs `f` inside its modal wait; whatever `f` leaves open is
    // closed afterwards. Answers whether `f` closed it.
    bool WithBox(const std::function<void()>& open, const std::function<void(frmAbout&)>& f) {
        bool closed = false;
        // Queued before open() because open() does not return until the modal box is closed; the
        // checks run inside that wait, while the box exists.
        QTimer::singleShot(0, qApp, [&] {
            frmAbout* box = Open();
            if (!box) {
                ADD_FAILURE() << "no About box";
                return;
            }
            f(*box);
            // Lets a close that f started finish before closed is measured.
            QApplication::processEvents();
            closed = Open() == nullptr;
            // Closing any box f left open lets open() return instead of hanging the test.
            if (Open()) {
                Open()->close();
            }
        });
        open();
        // Once open() has returned, the box must be gone whichever way it was closed.
        EXPECT_EQ(Open(), nullptr);
        return closed;
    }
    bool WithBox(const std::function<void(frmAbout&)>& f) {
        // The default opener is toolbar button 9 of the main window.
        return WithBox([this] { Form().Toolbar1Buttons[9]->trigger(); }, f);
    }

    QString savedHome_, savedMail_;
};

TEST_F(AboutTest, TheBoxShowsTheVersionTheRightsLineAndItsTexts) {
    ASSERT_TRUE(LoadWith(Numbered(1)));
    // Two versions show that the label follows VersionText, e.g. "1.0.4" gives "Version:1.0.4"
    // with no space.
    for (const char* version : {"1.0.4", "2.13.0"}) {
        SCOPED_TRACE(version);
        VersionText = QString::fromLatin1(version);
        WithBox([&](frmAbout& box) {
            EXPECT_EQ(box.windowTitle(), LoadResString(tb::MessageId(291)));
            EXPECT_EQ(box.lblVersion->text(), QStringLiteral("Version:") + version);
            // One English line that reserves the rights and names nobody.
            const QString rights = box.lblRights->text();
            EXPECT_TRUE(rights.contains("All rights reserved", Qt::CaseInsensitive))
                << rights.toStdString();
            EXPECT_FALSE(rights.contains('\n'));
            for (QChar ch : rights) {
                EXPECT_LT(ch.unicode(), 128);
            }
            EXPECT_EQ(box.picLogo->toolTip(), "HomePage看看更新和特惠活動");
            EXPECT_EQ(box.picEmail->toolTip(), "e-mail");
            EXPECT_EQ(box.cmdSelection[1]->text(), LoadResString(tb::MessageId(296)));
            EXPECT_EQ(box.cmdSelection[1]->toolTip(), LoadResString(tb::MessageId(297)));
            EXPECT_EQ(box.cmdSelection[2]->text(), LoadResString(tb::MessageId(298)));
            EXPECT_EQ(box.cmdSelection[2]->toolTip(), LoadResString(tb::MessageId(299)));
            EXPECT_TRUE(box.isModal());
            // Both links show the program's own pointer.
            EXPECT_EQ(box.picLogo->cursor().shape(), Qt::BitmapCursor);
            EXPECT_EQ(box.picEmail->cursor().shape(), Qt::BitmapCursor);

            // The logo centred across, both lines centred under it, a label's height between.
            using namespace platform;
            // The logo's centre must land at 2100 twips, half of 4200; the version line's top is
            // the logo's bottom plus one label height, which leaves a gap of that height.
            const double centre = TwipsLeft(box.picLogo) + TwipsWidth(box.picLogo) / 2;
            EXPECT_DOUBLE_EQ(centre, 4200 / 2.0);
            EXPECT_GT(TwipsWidth(box.lblVersion), 0);
            EXPECT_DOUBLE_EQ(TwipsLeft(box.lblVersion) + TwipsWidth(box.lblVersion) / 2, centre);
            EXPECT_DOUBLE_EQ(TwipsLeft(box.lblRights) + TwipsWidth(box.lblRights) / 2, centre);
            EXPECT_DOUBLE_EQ(
                TwipsTop(box.lblVersion),
                TwipsTop(box.picLogo) + TwipsHeight(box.picLogo) + TwipsHeight(box.lblVersion));
            EXPECT_GT(TwipsTop(box.lblRights), TwipsTop(box.lblVersion));
        });
    }
}

TEST_F(AboutTest, TheLinksOpenTheirAddressesAndDoNothingWhileTheyAreEmpty) {
    ASSERT_TRUE(LoadWith(Numbered(1)));
    // The catcher lives across both boxes, so the first box's clicks would show up in the final
    // count.
    LinkCatcher catcher;

    // The build names no addresses: neither link opens anything, not even an empty mail.
    ASSERT_TRUE(HomePageAddress.isEmpty());
    ASSERT_TRUE(MailAddress.isEmpty());
    WithBox([&](frmAbout& box) {
        QTest::mouseClick(box.picLogo, Qt::LeftButton);
        QTest::mouseClick(box.picEmail, Qt::LeftButton);
        // With empty addresses a click opens nothing and leaves the box up.
        EXPECT_TRUE(box.isVisible());
    });
    EXPECT_TRUE(catcher.opened.isEmpty());

    HomePageAddress = "https://example.org/tobrevin/";
    MailAddress = "ann@example.org";
    EXPECT_EQ(frmAbout::HomePageLink(), "https://example.org/tobrevin/");
    // The mail link adds the mailto scheme and a subject to the bare address.
    EXPECT_EQ(frmAbout::MailLink(), "mailto:ann@example.org?subject=Tobrevin");
    WithBox([&](frmAbout& box) {
        // A right click must not open the link; only a left click does.
        QTest::mouseClick(box.picLogo, Qt::RightButton);
        EXPECT_TRUE(catcher.opened.isEmpty());
        QTest::mouseClick(box.picLogo, Qt::LeftButton);
        QTest::mouseClick(box.picEmail, Qt::LeftButton);
        // Opening a link leaves the box open.
        EXPECT_TRUE(box.isVisible());
    });
    // Exactly two openings: the logo's home page first, then the mail link.
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl("https://example.org/tobrevin/"));
    EXPECT_EQ(catcher.opened[1], QUrl("mailto:ann@example.org?subject=Tobrevin"));
}

// How the box is closed, from where it is opened, and the timer's state before it opened.
struct CloseCase {
    const char* what;
    // Indexes cmdSelection directly, so 1 and 2 are the only button values; 0 closes through
    // close() instead.
    int button;  // 1 or 2; 0 for the caption's close box
    bool fromTray;
    bool timerOn;
};

TEST_F(AboutTest, EveryWayOutClosesTheBoxAndGivesTheTimerItsStateBack) {
    const CloseCase cases[] = {
        {"cancel, timer on", 1, false, true},    {"OK, timer on", 2, false, true},
        {"close box, timer on", 0, false, true}, {"cancel, timer off", 1, false, false},
        {"OK, timer off", 2, false, false},      {"close box, timer off", 0, false, false},
        {"tray menu, timer on", 2, true, true},
    };
    // Forcing the tray available lets the minimize button send the window to the tray for the
    // tray-menu case.
    platform::ForceSystemTrayAvailable(true);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads a new window, so the timer state and tray state of one case do not carry
        // into the next.
        ASSERT_TRUE(LoadWith(Numbered(1)));
        if (c.fromTray) {
            Form().cmdMinimize->click();
            ASSERT_TRUE(InTray);
        }
        if (c.timerOn) {
            Form().Timer1->start();
        } else {
            Form().Timer1->stop();
        }
        const QByteArray before = Ini();
        // Starts true so that, if the checks never run, the expectation that the timer stopped
        // fails.
        bool timerDuring = true;
        const auto open = [&] {
            if (c.fromTray) {
                Form().mnuAbout->trigger();
            } else {
                Form().Toolbar1Buttons[9]->trigger();
            }
        };
        EXPECT_TRUE(WithBox(open, [&](frmAbout& box) {
            timerDuring = Form().Timer1->isActive();
            if (c.button) {
                QTest::mouseClick(box.cmdSelection[size_t(c.button)], Qt::LeftButton);
            } else {
                box.close();
            }
        }));
        // The timer must be stopped while the box is up and then return to the state it had
        // before.
        EXPECT_FALSE(timerDuring);
        EXPECT_EQ(Form().Timer1->isActive(), c.timerOn);
        // Nothing is read from or written to the settings file.
        EXPECT_EQ(Ini(), before);
        Close();
        // Drops the window so the next case starts from a new one.
        form_.reset();
    }
}

#include "AboutTest.moc"
