#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <vector>

#include "core/Globals.h"
#include "mainwindow/DialogGate.h"
#include "mainwindow/ListFixture.h"
#include "mainwindow/TrayIcon.h"
#include "mainwindow/frmMain.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

// A main window whose entry operations are hooks, so that a test sees what runs meanwhile.
class ProbeForm : public frmMain {
  public:
    std::function<void()> onBackupAll, onRestoreAll, onDeleteAll, onBrowseIntake, onSave;
    int backupAllCalls = 0, restoreAllCalls = 0, deleteAllCalls = 0, browseCalls = 0;

    void BackupAll() override { Call(onBackupAll, backupAllCalls); }
    void RestoreAll() override { Call(onRestoreAll, restoreAllCalls); }
    void DeleteAll() override { Call(onDeleteAll, deleteAllCalls); }
    void BrowseIntake() override { Call(onBrowseIntake, browseCalls); }
    void SaveBackupData() override {
        if (onSave) {
            onSave();
        }
        frmMain::SaveBackupData();
    }

  private:
    static void Call(const std::function<void()>& hook, int& calls) {
        ++calls;
        if (hook) {
            hook();
        }
    }
};

// Catches what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The toolbar, the tray menu and the tray, on a real main window with a tray on the desktop.
// The four windows of later work are stood in for by plain dialogs.
class CommandsTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        platform::ForceSystemTrayAvailable(true);
        // A loop left waiting would hang the run: close what is open and fail instead.
        watchdog_.setSingleShot(true);
        watchdog_.setInterval(20000);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            ADD_FAILURE() << "a dialog was left open";
            for (const auto& m : made_) {
                if (m.window) {
                    m.window->close();
                }
            }
        });
        watchdog_.start();
    }

    void TearDown() override {
        watchdog_.stop();
        for (DialogKind k : kKinds) {
            DialogGate::SetFactory(k, {});
        }
        ListTest::TearDown();
        platform::ForceSystemTrayAvailable(std::nullopt);
    }

    static constexpr DialogKind kKinds[] = {DialogKind::Schedule, DialogKind::ColorSet,
                                            DialogKind::About, DialogKind::Modify};

    // A stand-in window for `kind`; `onOpen` runs while it is open (for a modal one, inside its
    // wait), after the window has been shown.
    void Register(DialogKind kind) {
        DialogGate::SetFactory(kind, [this, kind](QWidget* owner) -> QWidget* {
            auto* d = new QDialog(kind == DialogKind::Modify ? nullptr : owner);
            d->setObjectName(QStringLiteral("StandIn%1").arg(int(kind)));
            made_.push_back({kind, d});
            return d;
        });
    }
    int Made(DialogKind kind) const {
        int n = 0;
        for (const auto& m : made_) {
            n += m.kind == kind ? 1 : 0;
        }
        return n;
    }

    // Runs `f` from the event loop, that is inside the next modal wait.
    static void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

    // Loads a probe window over a settings file that holds `entries`.
    ProbeForm& LoadProbe(const std::vector<Entry>& entries) {
        WriteIni(IniWith(entries));
        auto probe = std::make_unique<ProbeForm>();
        ProbeForm* p = probe.get();
        form_ = std::move(probe);
        EXPECT_TRUE(form_->Form_Load());
        return *p;
    }

    DialogGate& Gate() { return Form().Dialogs(); }
    bool TimerOn() { return Form().Timer1->isActive(); }

    // Hides the window behind the tray icon with its button.
    void ToTray() {
        Form().cmdMinimize->click();
        ASSERT_TRUE(tb::InTray);
        ASSERT_NE(Tray().SystemTrayIcon(), nullptr);
    }

    struct MadeWindow {
        DialogKind kind;
        QPointer<QWidget> window;
    };
    std::vector<MadeWindow> made_;
    QTimer watchdog_;
};
