#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/Start.h"
#include "colours/ColorModel.h"
#include "colours/frmColorSet.h"
#include "core/Globals.h"
#include "mainwindow/DialogGate.h"
#include "platform/Profile.h"
#include "platform_ui/Ui.h"
#include "support/ListFixture.h"

using namespace tb;

namespace {

const char* const kKeys[] = {"BackColor",   "NormalColor",  "ModifiedColor", "NoSourceColor",
                             "BackupColor", "RestoreColor", "DeleteColor"};

constexpr int kYellow = 19;     // palette row 2, column 3: 0x0000FFFF
constexpr int kBlue = 22;       // palette row 2, column 6: 0x00FF0000
constexpr int kCaption = 40;    // palette row 5, column 0: system colour 9
constexpr int kDefWindow = 48;  // the default swatch of the system window colour
constexpr int kCustom = 54;

QString Stored(const char* key) {
    return platform::GetProfileString("Color", key, "<none>", 1024, ConfigFile);
}

// The seven colours as the dialog holds them, in the order of [Color].
struct Held {
    qint32 v[7];
    bool operator==(const Held& o) const { return std::equal(v, v + 7, o.v); }
};

void PrintTo(const Held& h, std::ostream* os) {
    for (qint32 x : h.v) {
        *os << x << ' ';
    }
}

Held HeldBy(const frmColorSet& d) {
    return {{d.lngListBackColor, ForeColorOf(d.lblNormal), ForeColorOf(d.lblModified),
             ForeColorOf(d.lblNoSource), BackColorOf(d.cmdBackup), BackColorOf(d.cmdRestore),
             BackColorOf(d.cmdDelete)}};
}

}  // namespace

// The colour dialog, opened from the main window's toolbar over a real settings file.
class ColorSetTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        RegisterWindows();
        // A modal wait left open would hang the run: close it and fail instead.
        watchdog_.setSingleShot(true);
        watchdog_.setInterval(20000);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the dialog was left open";
            if (QWidget* w = Open()) {
                w->close();
            }
        });
        watchdog_.start();
    }

    void TearDown() override {
        watchdog_.stop();
        DialogGate::SetFactory(DialogKind::ColorSet, {});
        DialogGate::SetFactory(DialogKind::About, {});
        DialogGate::SetFactory(DialogKind::Modify, {});
        ListTest::TearDown();
    }

    frmColorSet* Open() {
        return form_ ? qobject_cast<frmColorSet*>(Form().Dialogs().Window(DialogKind::ColorSet))
                     : nullptr;
    }

    // Opens the dialog with toolbar button 7 and runs `f` inside its modal wait. Answers whether
    // the dialog had closed when `f` returned (it is closed afterwards in any case).
    bool WithDialog(const std::function<void(frmColorSet&)>& f) {
        bool ran = false;
        bool closed = false;
        QTimer::singleShot(0, qApp, [&] {
            frmColorSet* d = Open();
            if (!d) {
                ADD_FAILURE() << "no colour dialog";
                return;
            }
            QPointer<frmColorSet> guard(d);
            f(*d);
            ran = true;
            QApplication::processEvents();
            closed = !Open() || !guard || guard->isHidden();
            if (Open()) {
                Open()->close();
            }
        });
        Form().Toolbar1Buttons[7]->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(Open(), nullptr);
        return closed;
    }

    static QPoint CentreOf(QWidget* w) { return w->rect().center(); }

    // Presses swatch `index` with `button`, as a user starts a drag.
    static void Press(frmColorSet& d, int index, Qt::MouseButton button = Qt::LeftButton) {
        QLabel* s = d.lblColor[size_t(index)];
        QTest::mousePress(s, button, {}, CentreOf(s));
        QTest::mouseRelease(s, button, {}, CentreOf(s));
    }

    // Carries `data` onto `target` (at `at`, its own coordinates) and drops it there, as the
    // desktop delivers a drag to the dialog's window. Answers whether the drop was taken.
    static bool DropOn(frmColorSet& d, QWidget* target, const QMimeData* data, QPoint at) {
        QWindow* window = d.windowHandle();
        if (!window) {
            ADD_FAILURE() << "the dialog has no window";
            return false;
        }
        const QPoint p = target->mapTo(&d, at);
        QDragEnterEvent enter(p, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(p, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(p), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    // Drags swatch `index` onto `target`.
    static bool Drag(frmColorSet& d, int index, QWidget* target) {
        Press(d, index);
        std::unique_ptr<QMimeData> data(d.SwatchData());
        return DropOn(d, target, data.get(), CentreOf(target));
    }

    QTimer watchdog_;
};

// Where a swatch lands and which of the seven colours it changes (the mock-up's name label
// shows the text colour dropped last).
struct DropCase {
    const char* what;
    QWidget* (*target)(frmColorSet&);
    int changed;  // index into [Color] order; -1 for none
    bool nameLabelFollows;
};

TEST_F(ColorSetTest, ASwatchDroppedOnEachPartOfTheMockUpPaintsThatPartOnly) {
    const DropCase cases[] = {
        {"list area", [](frmColorSet& d) -> QWidget* { return d.picListWindow; }, 0, false},
        {"name label", [](frmColorSet& d) -> QWidget* { return d.lblBackupName; }, 0, false},
        {"name box", [](frmColorSet& d) -> QWidget* { return d.lblFileName; }, 0, false},
        {"normal", [](frmColorSet& d) -> QWidget* { return d.lblNormal; }, 1, true},
        {"modified", [](frmColorSet& d) -> QWidget* { return d.lblModified; }, 2, true},
        {"no source", [](frmColorSet& d) -> QWidget* { return d.lblNoSource; }, 3, true},
        {"backup", [](frmColorSet& d) -> QWidget* { return d.cmdBackup; }, 4, false},
        {"restore", [](frmColorSet& d) -> QWidget* { return d.cmdRestore; }, 5, false},
        {"delete", [](frmColorSet& d) -> QWidget* { return d.cmdDelete; }, 6, false},
        {"row icon", [](frmColorSet& d) -> QWidget* { return d.Image1; }, -1, false},
        {"palette", [](frmColorSet& d) -> QWidget* { return d.lblColor[3]; }, -1, false},
        {"custom swatch", [](frmColorSet& d) -> QWidget* { return d.lblColor[kCustom]; }, -1,
         false},
        {"OK button", [](frmColorSet& d) -> QWidget* { return d.cmdOk; }, -1, false},
        {"defaults button", [](frmColorSet& d) -> QWidget* { return d.cmdDefault; }, -1, false},
    };
    WriteIni(IniWith(Numbered(1),
                     "[Color]\nBackColor=-2147483643\nNormalColor=1\n"
                     "ModifiedColor=2\nNoSourceColor=3\nBackupColor=4\n"
                     "RestoreColor=5\nDeleteColor=6\n"));
    ASSERT_TRUE(Load());
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = Ini();
        WithDialog([&](frmColorSet& d) {
            const Held stored{{qint32(0x80000005), 1, 2, 3, 4, 5, 6}};
            ASSERT_EQ(HeldBy(d), stored);
            ASSERT_FALSE(d.cmdOk->isEnabled());
            // Pressing another swatch first: the drop takes the one pressed last.
            Press(d, kBlue);
            const bool taken = Drag(d, kYellow, c.target(d));
            EXPECT_EQ(taken, c.changed >= 0);
            Held expected = stored;
            if (c.changed >= 0) {
                expected.v[c.changed] = 0x0000FFFF;
            }
            EXPECT_EQ(HeldBy(d), expected);
            EXPECT_EQ(d.cmdOk->isEnabled(), c.changed >= 0);
            EXPECT_EQ(ForeColorOf(d.lblBackupName), c.nameLabelFollows ? 0x0000FFFF : 1);
            // The list colour paints the whole mock-up, the text boxes and labels with it.
            for (QWidget* w :
                 {d.picListWindow, static_cast<QWidget*>(d.lblNormal),
                  static_cast<QWidget*>(d.lblModified), static_cast<QWidget*>(d.lblNoSource),
                  static_cast<QWidget*>(d.lblBackupName), static_cast<QWidget*>(d.lblFileName)}) {
                EXPECT_EQ(BackColorOf(w), expected.v[0]) << w->objectName().toStdString();
            }
            EXPECT_EQ(d.picListWindow->palette().color(QPalette::Window), ToQColor(expected.v[0]));
        });
        // Nothing is written until OK and Yes.
        EXPECT_EQ(Ini(), before);
    }
}

TEST_F(ColorSetTest, OnlyALeftPressStartsADragAndOnlyTheDialogsOwnDragsAreTaken) {
    ASSERT_TRUE(LoadWith(Numbered(1)));
    WithDialog([&](frmColorSet& d) {
        Press(d, kYellow);
        Press(d, kBlue, Qt::RightButton);
        EXPECT_EQ(d.intDragIndex, kYellow);
        std::unique_ptr<QMimeData> ours(d.SwatchData());
        ASSERT_TRUE(DropOn(d, d.cmdBackup, ours.get(), CentreOf(d.cmdBackup)));
        EXPECT_EQ(BackColorOf(d.cmdBackup), 0x0000FFFF);

        // A file dragged in from the desktop, and a swatch of another colour dialog, are refused.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(Host("C:\\Data\\f0.txt"))});
        EXPECT_FALSE(DropOn(d, d.cmdRestore, &files, CentreOf(d.cmdRestore)));
        frmColorSet other;
        std::unique_ptr<QMimeData> theirs(other.SwatchData());
        EXPECT_FALSE(DropOn(d, d.cmdRestore, theirs.get(), CentreOf(d.cmdRestore)));
        EXPECT_EQ(BackColorOf(d.cmdRestore), DefaultButtonColor);
    });
}

TEST_F(ColorSetTest, TheBarsMixTheCustomSwatchAndLoadValueGoesBackToTheStoredColours) {
    WriteIni(IniWith(Numbered(1), "[Color]\nBackColor=65280\nNormalColor=7\n"));
    ASSERT_TRUE(Load());
    WithDialog([&](frmColorSet& d) {
        EXPECT_EQ(d.lblRGBValue->text(), "R:0    G:0    B:0");
        // Before any bar moves the custom swatch holds the highlighted-text colour.
        ASSERT_TRUE(Drag(d, kCustom, d.lblNormal));
        EXPECT_EQ(ForeColorOf(d.lblNormal), qint32(0x8000000E));

        d.HscRed->setValue(255);
        EXPECT_EQ(BackColorOf(d.lblColor[kCustom]), 0x000000FF);
        EXPECT_EQ(d.lblRGBValue->text(), "R:255    G:0    B:0");
        d.HscGreen->triggerAction(QAbstractSlider::SliderPageStepAdd);
        d.HscBlue->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(d.lblRGBValue->text(), "R:255    G:16    B:1");
        const qint32 mixed = 255 + 256 * 16 + 65536 * 1;
        EXPECT_EQ(BackColorOf(d.lblColor[kCustom]), mixed);
        // A bar reaches the mock-up only through a drag of the swatch.
        EXPECT_EQ(d.lngListBackColor, 65280);
        ASSERT_TRUE(Drag(d, kCustom, d.picListWindow));
        EXPECT_EQ(d.lngListBackColor, mixed);
        ASSERT_TRUE(Drag(d, kCaption, d.cmdDelete));

        QTest::mouseClick(d.cmdLoadValue, Qt::LeftButton);
        const Held stored{{65280, 7, DefaultModifiedNameColor, DefaultNoSourceNameColor,
                           DefaultButtonColor, DefaultButtonColor, DefaultButtonColor}};
        EXPECT_EQ(HeldBy(d), stored);
        EXPECT_EQ(ForeColorOf(d.lblBackupName), 7);
        EXPECT_FALSE(d.cmdOk->isEnabled());
        EXPECT_EQ(d.HscRed->value() + d.HscGreen->value() + d.HscBlue->value(), 0);
        EXPECT_EQ(BackColorOf(d.lblColor[kCustom]), 0);
        EXPECT_EQ(d.lblRGBValue->text(), "R:0    G:0    B:0");
    });
}

// The answer to the save question, what the dialog does and what [Color] holds afterwards.
struct SaveCase {
    const char* what;
    int answer;
    bool closes;
    bool writes;
};

TEST_F(ColorSetTest, TheSaveQuestionAnsweredEachWay) {
    const SaveCase cases[] = {
        {"yes", platform::vbYes, true, true},
        {"no", platform::vbNo, true, false},
        {"cancel", platform::vbCancel, false, false},
    };
    // Some entries whose sources are missing: their names show the no-source colour.
    const QByteArray color =
        "[Color]\nBackColor=-2147483643\nNormalColor=-2147483630\nModifiedColor=16711680\n"
        "NoSourceColor=255\nBackupColor=-2147483633\nRestoreColor=-2147483633\n"
        "DeleteColor=-2147483633\n";
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(IniWith(Numbered(3), color));
        ASSERT_TRUE(Load());
        Form().Timer1->start();
        const QByteArray before = Ini();
        bool timerDuring = true;
        const bool closed = WithDialog([&](frmColorSet& d) {
            timerDuring = Form().Timer1->isActive();
            // OK does nothing while nothing has changed.
            QTest::mouseClick(d.cmdOk, Qt::LeftButton);
            EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());

            ASSERT_TRUE(Drag(d, kBlue, d.lblNoSource));
            ASSERT_TRUE(Drag(d, kCaption, d.cmdRestore));
            platform::MsgBoxScript::Answer(c.answer);
            QTest::mouseClick(d.cmdOk, Qt::LeftButton);
            ASSERT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
            const platform::ShownBox& box = platform::MsgBoxScript::Shown()[0];
            EXPECT_EQ(box.prompt, "是否要使用和儲存目前之設定？");
            EXPECT_EQ(box.style, platform::vbYesNoCancel | platform::vbQuestion);
            EXPECT_EQ(box.title, "Tobrevin");
            EXPECT_EQ(platform::GetMousePointer(&d), platform::vbDefault);
            if (!c.closes) {
                // Still open with the choices made.
                EXPECT_TRUE(d.isVisible());
                EXPECT_EQ(ForeColorOf(d.lblNoSource), 0x00FF0000);
                EXPECT_TRUE(d.cmdOk->isEnabled());
            }
        });
        EXPECT_EQ(closed, c.closes);
        EXPECT_FALSE(timerDuring);
        EXPECT_TRUE(Form().Timer1->isActive());
        if (c.writes) {
            // All seven written, the unchanged ones too, system colours as their encoded values.
            const char* after[] = {"-2147483643", "-2147483630", "16711680",   "16711680",
                                   "-2147483633", "-2147483639", "-2147483633"};
            for (int k = 0; k < 7; ++k) {
                EXPECT_EQ(Stored(kKeys[k]), after[k]) << kKeys[k];
            }
            // The main window took them at once: the missing sources' names turn blue.
            EXPECT_EQ(Form().NoSourceNameColor, 0x00FF0000);
            EXPECT_EQ(Form().RestoreButtonColor, qint32(0x80000009));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(ForeColorOf(Form().lblBackupName[size_t(i)]), 0x00FF0000);
                EXPECT_EQ(BackColorOf(Form().cmdRestore[size_t(i)]), qint32(0x80000009));
            }
        } else {
            EXPECT_EQ(Ini(), before);
            EXPECT_EQ(Form().NoSourceNameColor, 0x000000FF);
            EXPECT_EQ(ForeColorOf(Form().lblBackupName[0]), 0x000000FF);
        }
        Close();
        form_.reset();
        platform::MsgBoxScript::ClearShown();
    }
}

TEST_F(ColorSetTest, DefaultsThenNoWritesNothingAndClosingTheWindowAsksNothing) {
    WriteIni(IniWith(Numbered(1),
                     "[Color]\nBackColor=1\nNormalColor=2\nModifiedColor=3\n"
                     "NoSourceColor=4\nBackupColor=5\nRestoreColor=6\n"
                     "DeleteColor=7\n"));
    ASSERT_TRUE(Load());
    const QByteArray before = Ini();
    WithDialog([&](frmColorSet& d) {
        QTest::mouseClick(d.cmdDefault, Qt::LeftButton);
        const Held defaults{{DefaultListBackColor, DefaultNormalNameColor, DefaultModifiedNameColor,
                             DefaultNoSourceNameColor, DefaultButtonColor, DefaultButtonColor,
                             DefaultButtonColor}};
        EXPECT_EQ(HeldBy(d), defaults);
        EXPECT_EQ(ForeColorOf(d.lblBackupName), DefaultNormalNameColor);
        EXPECT_TRUE(d.cmdOk->isEnabled());
        platform::MsgBoxScript::Answer(platform::vbNo);
        QTest::mouseClick(d.cmdOk, Qt::LeftButton);
    });
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(Form().ListBackColor, 1);

    // The caption's close box and the Cancel button close without a question or a write.
    for (int way = 0; way < 2; ++way) {
        platform::MsgBoxScript::ClearShown();
        EXPECT_TRUE(WithDialog([&](frmColorSet& d) {
            ASSERT_TRUE(Drag(d, kDefWindow, d.lblFileName));
            if (way == 0) {
                d.close();
            } else {
                QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
            }
        }));
        EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
        EXPECT_EQ(Ini(), before);
    }
}

TEST_F(ColorSetTest, OpeningRepairsBadStoredValuesAndTheNextOpeningReadsAgain) {
    WriteIni(IniWith(Numbered(1)));
    ASSERT_TRUE(Load());
    // Changed behind the main window's back, between two openings.
    platform::WriteProfileString("Color", "BackColor", "abc", ConfigFile);
    platform::WriteProfileString("Color", "ModifiedColor", "blue", ConfigFile);
    platform::WriteProfileString("Color", "NoSourceColor", "12345678901", ConfigFile);
    platform::WriteProfileString("Color", "BackupColor", "1.5", ConfigFile);
    WithDialog([&](frmColorSet& d) {
        const Held expected{{DefaultListBackColor, DefaultNormalNameColor, DefaultModifiedNameColor,
                             DefaultNoSourceNameColor, 2, DefaultButtonColor, DefaultButtonColor}};
        EXPECT_EQ(HeldBy(d), expected);
    });
    // BackColor is never written by a repair; the others that were bad take their defaults.
    EXPECT_EQ(Stored("BackColor"), "abc");
    EXPECT_EQ(Stored("ModifiedColor"), "16711680");
    EXPECT_EQ(Stored("NoSourceColor"), "255");
    EXPECT_EQ(Stored("BackupColor"), "1.5");

    platform::WriteProfileString("Color", "DeleteColor", "65280", ConfigFile);
    WithDialog([&](frmColorSet& d) { EXPECT_EQ(BackColorOf(d.cmdDelete), 65280); });
}
