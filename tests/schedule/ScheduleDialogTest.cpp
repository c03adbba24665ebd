#include <sys/mount.h>
#include <unistd.h>
#include <QAction>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolBar>
#include <stdexcept>

#include "app/Start.h"
#include "core/MessageIds.h"
#include "mainwindow/DialogGate.h"
#include "platform/Profile.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Twips.h"
#include "schedule/ScheduleFixture.h"
#include "schedule/ScheduleState.h"
#include "schedule/frmSchedule.h"

using namespace tb;
using tb::schedule::frmSchedule;

namespace {

// Saturday, 10 May 2025.
const QDateTime kNow(QDate(2025, 5, 10), QTime(11, 0));

// The file's text with keys of one section given new values where they stand.
QByteArray WithValues(const QByteArray& ini, const QString& section,
                      const QList<QPair<QString, QString>>& values) {
    QStringList lines = QString::fromUtf8(ini).split(u'\n');
    QString current;
    for (QString& line : lines) {
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const auto& [key, value] : values) {
            if (line.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0) {
                line = key + u'=' + value;
            }
        }
    }
    return lines.join(u'\n').toUtf8();
}

// The file's text without one section (it is written again whole at the end).
QByteArray WithoutSection(const QByteArray& ini, const QString& section) {
    QByteArray out;
    bool inside = false;
    for (const QByteArray& line : ini.split('\n')) {
        if (line.startsWith('[') && line.endsWith(']')) {
            inside = QString::fromUtf8(line.mid(1, line.size() - 2))
                         .compare(section, Qt::CaseInsensitive) == 0;
        }
        if (!inside && !line.isEmpty()) {
            out += line + '\n';
        }
    }
    return out;
}

struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
};

class ScheduleDialogTest : public ScheduleTest {
  protected:
    // The dialog over the loaded window, shown.
    frmSchedule& Open() {
        dialog_ = std::make_unique<frmSchedule>(*form_, form_.get());
        dialog_->show();
        return *dialog_;
    }
    void TearDown() override {
        dialog_.reset();
        ScheduleTest::TearDown();
    }
    static void Ok(frmSchedule& d) { d.cmdSelection[2]->click(); }
    static QStringList Ticks(const frmSchedule& d) {
        QStringList r;
        for (int i = 0; i < d.lstFileList->count(); ++i) {
            r << (d.lstFileList->item(i)->checkState() == Qt::Checked ? "x" : "-");
        }
        return r;
    }
    QStringList MainRecords() const {
        QStringList r;
        for (int i = 0; i < form_->lstHiddenList.count(); ++i) {
            r << form_->lstHiddenList.Record(i);
        }
        return r;
    }
    static QStringList Hidden(const frmSchedule& d) {
        QStringList r;
        for (int i = 0; i < d.lstHiddenFileList.count(); ++i) {
            r << d.lstHiddenFileList.Record(i);
        }
        return r;
    }
    std::unique_ptr<frmSchedule> dialog_;
};

}  // namespace

// Each check refuses with its own message and keeps the dialog open without asking; the
// midnight time is corrected without a word.
TEST_F(ScheduleDialogTest, ChecksRefuseWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(frmSchedule&)> set;
        int text;  // 0: no refusal, the question comes
        int icon;
    };
    const Case cases[] = {
        {"nothing ticked",
         [](frmSchedule& d) {
             d.ChooseAction(2);
             d.lstFileList->item(0)->setCheckState(Qt::Unchecked);
         },
         343, platform::vbCritical},
        {"once in the past",
         [](frmSchedule& d) {
             d.ChooseAction(1);
             d.ChooseSchedule(0);
             d.HscYearOnce->setValue(2025);
             d.HscMonthOnce->setValue(5);
             d.HscDayOnce->setValue(10);
             d.HscHour->setValue(10);
         },
         352, platform::vbExclamation},
        {"year before this year",
         [](frmSchedule& d) {
             d.ChooseSchedule(0);
             d.HscMonthOnce->setValue(12);
             platform::FreezeClock(QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
         },
         348, platform::vbCritical},
        {"year after next year",
         [](frmSchedule& d) {
             d.ChooseSchedule(0);
             d.HscYearOnce->setValue(2026);
             platform::FreezeClock(QDateTime(QDate(2024, 12, 30), QTime(9, 0)));
         },
         349, platform::vbCritical},
        {"midnight daily",
         [](frmSchedule& d) {
             d.ChooseSchedule(1);
             d.HscHour->setValue(0);
             d.HscMinute->setValue(0);
         },
         0, platform::vbQuestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        At(kNow);
        RunProbe& f = LoadPlan({}, ThreeRecords());
        (void)f;
        const QByteArray before = Ini();
        frmSchedule& d = Open();
        c.set(d);
        ClearBoxes();
        platform::MsgBoxScript::Answer(platform::vbCancel);
        Ok(d);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].style & 0x70, c.icon);
        if (c.text) {
            EXPECT_EQ(Boxes()[0].prompt, Text(c.text));
        } else {
            EXPECT_EQ(Boxes()[0].prompt, Text(362) + Text(361) + "\r\n" + Text(363));
            EXPECT_EQ(d.HscMinute->value(), 1);
            EXPECT_EQ(d.lblSetMinute->text(), "1");
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Ini(), before);
        dialog_.reset();
        Close();
        form_.reset();
    }
}

// The question answered Yes writes [Schedule] for the next start and the marks at once; No
// closes and writes nothing; Cancel keeps the dialog open. The running schedule is untouched.
TEST_F(ScheduleDialogTest, SaveQuestionYesNoCancel) {
    for (const int answer : {platform::vbYes, platform::vbNo, platform::vbCancel}) {
        SCOPED_TRACE(answer);
        At(kNow);
        RunProbe& f = LoadPlan({}, ThreeRecords());
        const QDateTime next = Runner().NextScheduledRun;
        const QByteArray before = Ini();
        frmSchedule& d = Open();
        EXPECT_FALSE(d.cmdSelection[2]->isEnabled());  // nothing changed yet
        platform::MsgBoxScript::ClearShown();
        d.ChooseAction(2);
        d.lstFileList->item(1)->setCheckState(Qt::Checked);
        d.ChooseSchedule(2);
        d.HscWeek->setValue(1);  // Sunday
        d.HscHour->setValue(7);
        d.HscMinute->setValue(5);
        platform::MsgBoxScript::Answer(answer);
        Ok(d);
        if (answer == platform::vbYes) {
            EXPECT_FALSE(d.isVisible());
            EXPECT_EQ(StoredSchedule("Action"), "2");
            EXPECT_EQ(StoredSchedule("ScheduleOption"), "2");
            EXPECT_EQ(StoredSchedule("EveryWeekday"), "1");
            EXPECT_EQ(StoredSchedule("EveryMonthDay"), "15");
            EXPECT_EQ(StoredSchedule("ScheduleTime"), "07:05:00");
            EXPECT_EQ(StoredSchedule("SaveOnceDate"), "2025/01/01 07:05:00");  // held to this year
            EXPECT_EQ(StoredSchedule("BackupDate"), "2025/05/04 07:05:00");    // last Sunday
            EXPECT_EQ(ThreeRecords({true, true, false}), MainRecords());
            EXPECT_EQ(IniValue("b.txt"), ThreeRecords({true, true, false})[1].mid(5));
            EXPECT_EQ(ScheduleKind, 1);  // memory keeps the schedule of the start
            EXPECT_EQ(Runner().NextScheduledRun, next);
            // The seven keys where they stood, [BackupFile] written again whole at the end in
            // the dialog's order with the new mark, nothing else touched; only the question
            // was shown.
            const QByteArray scheduled = WithValues(before, "Schedule",
                                                    {{"Action", "2"},
                                                     {"SaveOnceDate", "2025/01/01 07:05:00"},
                                                     {"ScheduleOption", "2"},
                                                     {"EveryWeekday", "1"},
                                                     {"EveryMonthDay", "15"},
                                                     {"ScheduleTime", "07:05:00"},
                                                     {"BackupDate", "2025/05/04 07:05:00"}});
            QByteArray list = "[BackupFile]\n";
            for (const QString& record : ThreeRecords({true, true, false})) {
                list += (record.left(5) + u'=' + record.mid(5) + u'\n').toUtf8();
            }
            EXPECT_EQ(Ini(), WithoutSection(scheduled, "BackupFile") + list);
            EXPECT_EQ(platform::MsgBoxScript::Shown().size(), 1u);
        } else {
            EXPECT_EQ(Ini(), before);
            EXPECT_EQ(MainRecords(), ThreeRecords());
            EXPECT_EQ(d.isVisible(), answer == platform::vbCancel);
        }
        (void)f;
        dialog_.reset();
        Close();
        form_.reset();
    }
}

// What is written as the last run for each kind is before today: weekly on the day of saving
// goes 7 days back, monthly 31 on 10 May goes to 30 April, no backup writes yesterday at
// midnight and takes every mark away.
TEST_F(ScheduleDialogTest, SavedLastRunIsAlwaysBeforeToday) {
    struct Case {
        const char* what;
        int action, kind, weekday, monthDay;
        const char* backupDate;
        const char* time;
    };
    const Case cases[] = {
        {"weekly on the day", 1, 2, 7, 1, "2025/05/03 10:00:00", "10:00:00"},
        {"monthly 31", 1, 3, 1, 31, "2025/04/30 10:00:00", "10:00:00"},
        {"monthly 10 on the 10th", 1, 3, 1, 10, "2025/04/10 10:00:00", "10:00:00"},
        {"daily", 1, 1, 1, 1, "2025/05/09 10:00:00", "10:00:00"},
        {"no backup", 0, 0, 1, 1, "2025/05/09", "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        At(kNow);
        LoadPlan({}, ThreeRecords({true, true, false}));
        frmSchedule& d = Open();
        d.ChooseAction(c.action);
        d.HscWeek->setValue(c.weekday);
        d.HscMonthDay->setValue(c.monthDay);
        d.HscHour->setValue(10);
        d.HscMinute->setValue(0);
        if (c.action) {
            d.ChooseSchedule(c.kind);
        }
        platform::MsgBoxScript::Answer(platform::vbYes);
        Ok(d);
        EXPECT_EQ(StoredSchedule("BackupDate"), c.backupDate);
        EXPECT_EQ(StoredSchedule("ScheduleTime"), c.time);
        EXPECT_EQ(StoredSchedule("Action"), QString::number(c.action));
        EXPECT_EQ(StoredSchedule("ScheduleOption"), QString::number(c.kind));
        // Action 1 marks every entry, 0 none.
        EXPECT_EQ(MainRecords(), ThreeRecords({c.action == 1, c.action == 1, c.action == 1}));
        dialog_.reset();
        Close();
        form_.reset();
    }
}

// 29 February of a leap year stays 29 when the year bar moves to a common year, and the date
// saved runs on to 1 March.
TEST_F(ScheduleDialogTest, LeapDayOnACommonYearRunsOn) {
    At(QDateTime(QDate(2024, 1, 10), QTime(9, 0)));
    Plan p;
    p.once = "2024/02/29 08:00:00";
    LoadPlan(p, ThreeRecords());
    frmSchedule& d = Open();
    d.ChooseAction(1);
    d.ChooseSchedule(0);
    d.HscYearOnce->setValue(2024);
    d.HscMonthOnce->setValue(2);
    d.HscDayOnce->setValue(31);
    EXPECT_EQ(d.HscDayOnce->value(), 29);  // capped to February 2024
    d.HscYearOnce->setValue(2025);
    EXPECT_EQ(d.HscDayOnce->value(), 29);
    d.HscHour->setValue(8);
    platform::MsgBoxScript::Answer(platform::vbYes);
    Ok(d);
    EXPECT_EQ(StoredSchedule("SaveOnceDate"), "2025/03/01 08:00:00");
}

// The order mode: A marked, B, C; C moved up twice; OK saves C, A, B with A still marked,
// in the file and in the main window, and leaves [Schedule] as it was. Ticks are refused
// meanwhile, and the upper arrow at the top moves nothing.
TEST_F(ScheduleDialogTest, OrderModeMovesEntriesAndKeepsTheirMarks) {
    At(kNow);
    RunProbe& f = LoadPlan({}, ThreeRecords());
    const QByteArray scheduleBefore = ScheduleSection({});
    frmSchedule& d = Open();
    EXPECT_EQ(Ticks(d), QStringList({"x", "-", "-"}));
    d.ChooseAction(3);
    EXPECT_EQ(Ticks(d), QStringList({"-", "-", "-"}));
    EXPECT_TRUE(d.VScroll1->isEnabled());
    d.lstFileList->item(1)->setCheckState(Qt::Checked);  // refused at once
    EXPECT_EQ(Ticks(d), QStringList({"-", "-", "-"}));
    d.lstFileList->setCurrentRow(2);
    EXPECT_EQ(d.VScroll1->value(), 2);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);  // at the top: nothing
    EXPECT_EQ(d.lstFileList->currentRow(), 0);
    EXPECT_EQ(d.lstFileList->item(0)->text(), Sources()[2]);
    Ok(d);
    EXPECT_FALSE(d.isVisible());
    const QStringList three = ThreeRecords();
    EXPECT_EQ(MainRecords(), QStringList({three[2], three[0], three[1]}));
    EXPECT_EQ(IniKeys(), QStringList({"c.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(IniValue("a.txt").endsWith(u'@'));
    EXPECT_EQ(Items(f.cboFileList), QStringList({Sources()[2], Sources()[0], Sources()[1]}));
    EXPECT_EQ(StoredSchedule("Action"), "2");
    EXPECT_EQ(StoredSchedule("BackupDate"), "2025/03/09 10:00:00");
    EXPECT_TRUE(Ini().contains(scheduleBefore));  // [Schedule] as it was, key for key
}

// Leaving the order mode: the former-settings button brings back the stored order and marks
// (also ticks changed before); choosing "ticked entries" keeps the new order with no ticks.
TEST_F(ScheduleDialogTest, LeavingTheOrderMode) {
    At(kNow);
    LoadPlan({}, ThreeRecords());
    frmSchedule& d = Open();
    d.lstFileList->item(2)->setCheckState(Qt::Checked);
    d.ChooseAction(3);
    d.lstFileList->setCurrentRow(0);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(d.lstFileList->item(1)->text(), Sources()[0]);
    d.cmdSelection[0]->click();
    EXPECT_EQ(Hidden(d), ThreeRecords());
    EXPECT_EQ(Ticks(d), QStringList({"x", "-", "-"}));
    EXPECT_TRUE(d.optAction[2]->isChecked());

    d.ChooseAction(3);
    d.lstFileList->setCurrentRow(0);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    d.optAction[2]->click();
    const QStringList three = ThreeRecords({false, false, false});
    EXPECT_EQ(Hidden(d), QStringList({three[1], three[0], three[2]}));
    EXPECT_EQ(Ticks(d), QStringList({"-", "-", "-"}));

    // The reorder button keeps the order and brings the marks back to their entries.
    d.ChooseAction(3);
    d.lstFileList->item(0)->setCheckState(Qt::Checked);
    d.cmdSelection[0]->click();  // back to the stored list
    d.ChooseAction(3);
    d.lstFileList->setCurrentRow(0);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    d.cmdReOrder[0]->click();
    const QStringList marked = ThreeRecords();
    EXPECT_EQ(Hidden(d), QStringList({marked[1], marked[0], marked[2]}));
    EXPECT_EQ(Ticks(d), QStringList({"-", "x", "-"}));
}

// Through the toolbar the registered dialog opens with the timer stopped and Cancel puts it
// back; an empty list leaves both frames and OK disabled; the mover sits lower past 20
// entries.
TEST_F(ScheduleDialogTest, OpensThroughTheGateAndPlacesItsControls) {
    RegisterWindows();
    At(kNow);
    RunProbe& f = LoadPlan({}, ThreeRecords());
    ASSERT_TRUE(f.Timer1->isActive());
    bool stopped = false;
    double moverTop = 0, moverLeft = 0;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<frmSchedule*>(f.Dialogs().Window(DialogKind::Schedule));
        ASSERT_NE(d, nullptr);
        stopped = !f.Timer1->isActive();
        moverTop = platform::TwipsTop(d->VScroll1);
        moverLeft = platform::TwipsLeft(d->VScroll1);
        d->cmdSelection[1]->click();
    });
    f.Toolbar1Buttons[6]->trigger();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_NEAR(moverTop, 150, 15);
    EXPECT_NEAR(moverLeft, 3823, 15);
    for (DialogKind k :
         {DialogKind::Schedule, DialogKind::ColorSet, DialogKind::About, DialogKind::Modify}) {
        DialogGate::SetFactory(k, {});
    }
    Close();
    form_.reset();

    QStringList many;
    for (int i = 0; i < 21; ++i) {
        const QString s = QStringLiteral("C:\\Data\\m%1.txt").arg(i);
        many << EntryRecord(ExtractFileName(s), s);
    }
    LoadPlan({}, many);
    EXPECT_NEAR(platform::TwipsTop(Open().VScroll1), 420, 15);
    dialog_.reset();
    Close();
    form_.reset();

    LoadPlan({}, {});
    frmSchedule& e = Open();
    EXPECT_TRUE(e.optAction[0]->isChecked());
    EXPECT_FALSE(e.fraScheduleOption->isEnabled());
    EXPECT_FALSE(e.fraSetSchedule->isEnabled());
    EXPECT_FALSE(e.cmdSelection[2]->isEnabled());
}

// The list's popup menu: the source goes to the file manager whole, however it is spelt;
// Properties of a source that is gone does nothing.
TEST_F(ScheduleDialogTest, PopupMenuGivesTheWholePath) {
    At(kNow);
    const QString odd = QStringLiteral("C:\\Data\\a, b & c d.txt");
    WriteFile(odd, "x");
    LoadPlan({}, {EntryRecord("odd.txt", odd), EntryRecord("gone.txt", "C:\\Data\\gone.txt")});
    QStringList calls;
    SetFileManagerHook(
        [&](const QString& verb, const QString& path) { calls << verb + '|' + path; });
    frmSchedule& d = Open();
    d.lstFileList->setCurrentRow(0);
    d.mnuTarget->trigger();
    d.mnuProperties->trigger();
    d.lstFileList->setCurrentRow(1);
    d.mnuProperties->trigger();
    d.mnuTarget->trigger();
    EXPECT_EQ(calls, QStringList({"show|" + odd, "properties|" + odd}));
}

// The popup menu passes over a run-time error of the file manager's request and nothing else:
// a fault leaves the handler.
TEST_F(ScheduleDialogTest, PopupMenuPassesOverRunTimeErrorsOnly) {
    At(kNow);
    WriteFile("C:\\Data\\a.txt", "x");
    LoadPlan({}, {EntryRecord("a.txt", "C:\\Data\\a.txt")});
    frmSchedule& d = Open();
    d.lstFileList->setCurrentRow(0);
    SetFileManagerHook([](const QString&, const QString&) {
        throw platform::RuntimeError(platform::errPermissionDenied);
    });
    EXPECT_NO_THROW(d.mnuProperties_Click());
    EXPECT_NO_THROW(d.mnuTarget_Click());
    SetFileManagerHook(
        [](const QString&, const QString&) { throw std::logic_error("broken invariant"); });
    EXPECT_THROW(d.mnuProperties_Click(), std::logic_error);
    EXPECT_THROW(d.mnuTarget_Click(), std::logic_error);
    SetFileManagerHook({});
}

// A save of the dialog that the file cannot take leaves the file as it was, byte for byte,
// and says so once with the file's name and the reason; the main window keeps its list and the
// order mode's OK leaves the dialog open. Wherever the write fails, the file is the old one or
// the whole new one.
TEST_F(ScheduleDialogTest, ASaveThatFailsLeavesTheFileAndSaysSoOnce) {
    struct Route {
        const char* what;
        std::function<void(frmSchedule&)> save;
        bool staysOpenOnFailure;
    };
    const Route routes[] = {
        {"save question",
         [](frmSchedule& d) {
             d.ChooseAction(1);
             d.ChooseSchedule(1);
             d.HscHour->setValue(7);
             d.HscMinute->setValue(5);
             platform::MsgBoxScript::Answer(platform::vbYes);
             Ok(d);
         },
         false},
        {"order mode",
         [](frmSchedule& d) {
             d.ChooseAction(3);
             d.lstFileList->setCurrentRow(2);
             d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
             Ok(d);
         },
         true},
    };
    const QString failure = LoadResString(MsgConfigNotSaved) + u'\n' + ConfigFile + u'\n' +
                            FileErrorText(platform::errDiskFull);
    for (const Route& r : routes) {
        At(kNow);
        LoadPlan({}, ThreeRecords());
        const QByteArray old = Ini();
        r.save(Open());
        const QByteArray newer = Ini();
        const QStringList saved = MainRecords();
        ASSERT_NE(newer, old);
        dialog_.reset();
        Close();
        form_.reset();

        for (const char* point : {"ini-create", "write", "ini-sync", "ini-rename"}) {
            for (int skip : {0, 1}) {
                SCOPED_TRACE(std::string(r.what) + ", " + point + " after " + std::to_string(skip));
                At(kNow);
                LoadPlan({}, ThreeRecords());
                ASSERT_EQ(Ini(), old);
                frmSchedule& d = Open();
                platform::MsgBoxScript::ClearShown();
                platform::InjectFault(point, ENOSPC, 1000, skip);
                r.save(d);
                platform::ClearFaults();
                int told = 0;
                for (const platform::ShownBox& b : platform::MsgBoxScript::Shown()) {
                    if (b.prompt == failure) {
                        ++told;
                        EXPECT_EQ(b.style, platform::vbOKOnly | platform::vbCritical);
                    }
                }
                if (skip == 0) {
                    EXPECT_EQ(Ini(), old);
                    EXPECT_EQ(told, 1);
                    EXPECT_EQ(MainRecords(), ThreeRecords());
                    EXPECT_EQ(d.isVisible(), r.staysOpenOnFailure);
                } else {
                    EXPECT_EQ(Ini(), newer);
                    EXPECT_EQ(told, 0);
                    EXPECT_EQ(MainRecords(), saved);
                    EXPECT_FALSE(d.isVisible());
                }
                dialog_.reset();
                Close();
                form_.reset();
            }
        }
    }
}

// A read-only program folder: the schedule's save leaves the file and says why, once.
TEST_F(ScheduleDialogTest, ReadOnlyProgramFolderKeepsTheFileAndSaysSo) {
    At(kNow);
    LoadPlan({}, ThreeRecords());
    const QByteArray old = Ini();
    const QByteArray dir = QFile::encodeName(HostProgramDir());
    if (::geteuid() != 0 || ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr)) {
        GTEST_SKIP() << "no bind mount here";
    }
    Unmount unmount{dir};
    ASSERT_EQ(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    frmSchedule& d = Open();
    d.ChooseAction(1);
    d.ChooseSchedule(1);
    d.HscHour->setValue(7);
    platform::MsgBoxScript::ClearShown();
    platform::MsgBoxScript::Answer(platform::vbYes);
    Ok(d);
    EXPECT_EQ(Ini(), old);
    const auto& shown = platform::MsgBoxScript::Shown();
    ASSERT_EQ(shown.size(), 2u);  // the question, then the failure
    EXPECT_EQ(shown[1].prompt, LoadResString(MsgConfigNotSaved) + u'\n' + ConfigFile + u'\n' +
                                   FileErrorText(platform::errPermissionDenied));
    EXPECT_EQ(shown[1].style, platform::vbOKOnly | platform::vbCritical);
    EXPECT_EQ(MainRecords(), ThreeRecords());
    dialog_.reset();
    Close();
}

// When the user chose at start to go on with nothing saved, the dialog's marks and order still
// take effect at once, without a box.
TEST_F(ScheduleDialogTest, ARunThatSavesNothingStillTakesTheNewOrder) {
    At(kNow);
    LoadPlan({}, ThreeRecords());
    const QByteArray old = Ini();
    ConfigWritesRefused = true;
    platform::RefuseProfileWrites(ConfigFile);
    frmSchedule& d = Open();
    platform::MsgBoxScript::ClearShown();
    d.ChooseAction(3);
    d.lstFileList->setCurrentRow(2);
    d.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    Ok(d);
    EXPECT_FALSE(d.isVisible());
    const QStringList three = ThreeRecords();
    EXPECT_EQ(MainRecords(), QStringList({three[0], three[2], three[1]}));
    EXPECT_EQ(Ini(), old);
    EXPECT_TRUE(platform::MsgBoxScript::Shown().empty());
}
