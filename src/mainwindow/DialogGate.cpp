#include "mainwindow/DialogGate.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "core/Globals.h"
#include "core/UndoOnThrow.h"
#include "mainwindow/frmMain.h"
#include "schedule/ScheduleState.h"

namespace {

std::array<DialogGate::Factory, 4>& Factories() {
    static std::array<DialogGate::Factory, 4> factories;
    return factories;
}

}  // namespace

void DialogGate::SetFactory(DialogKind kind, Factory factory) {
    Factories()[static_cast<size_t>(kind)] = std::move(factory);
}

bool DialogGate::HasFactory(DialogKind kind) {
    return static_cast<bool>(Factories()[static_cast<size_t>(kind)]);
}

DialogGate::DialogGate(frmMain& owner) : QObject(&owner), owner_(owner) {
    setObjectName(QStringLiteral("DialogGate"));
}

DialogGate::~DialogGate() {
    // The main window is going (or gone) without its unload: the windows go with it, and
    // nothing of the main window may be touched any more.
    for (Slot& s : slots_) {
        if (QWidget* w = s.window) {
            w->removeEventFilter(this);
            disconnect(w, nullptr, this, nullptr);
            if (s.loop) {
                s.loop->quit();
            }
            delete w;
        }
    }
}

QWidget* DialogGate::Window(DialogKind kind) const {
    return slots_[static_cast<size_t>(kind)].window;
}

bool DialogGate::Open(DialogKind kind, const std::function<void()>& prepare, bool hideOwner) {
    const size_t i = static_cast<size_t>(kind);
    if (slots_[i].open) {
        // Already open (or opening): bring it to the front, never a second one.
        if (QWidget* w = slots_[i].window) {
            if (w->isMinimized()) {
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            }
            w->show();
            w->raise();
            w->activateWindow();
        }
        return true;
    }

    slots_[i].open = true;
    Begin();
    QWidget* w = nullptr;
    {
        // Nothing opened: the timer must not stay stopped for a window that never came.
        const tb::UndoOnThrow undo([&] {
            slots_[i].open = false;
            End();
        });
        if (prepare) {
            prepare();
        }
        if (const Factory& make = Factories()[i]) {
            w = make(&owner_);
        }
    }
    if (!w) {
        slots_[i].open = false;
        End();
        return false;
    }

    slots_[i].window = w;
    w->installEventFilter(this);
    connect(w, &QObject::destroyed, this, [this, i] { Closed(int(i)); });
    if (kind != DialogKind::Modify) {
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
        if (slots_[i].open && slots_[i].window == w) {
            QEventLoop loop;
            slots_[i].loop = &loop;
            QPointer<DialogGate> self(this);
            loop.exec(QEventLoop::DialogExec);
            if (self && slots_[i].loop == &loop) {
                slots_[i].loop = nullptr;
            }
        }
    } else {
        w->show();
        if (hideOwner && slots_[i].open && slots_[i].window == w) {
            owner_.hide();
        }
    }
    return true;
}

void DialogGate::Begin() {
    if (openCount_++ == 0) {
        tb::SavedTimerEnabled = owner_.Timer1->isActive();
        owner_.Timer1->stop();
    }
}

void DialogGate::End() {
    if (--openCount_ == 0) {
        if (tb::SavedTimerEnabled) {
            owner_.Timer1->start();
        } else {
            owner_.Timer1->stop();
        }
    }
}

void DialogGate::Closed(int index) {
    Slot& s = slots_[static_cast<size_t>(index)];
    if (!s.open) {
        return;
    }
    QWidget* w = s.window;  // null when the window is being destroyed
    s.open = false;
    s.window = nullptr;
    QEventLoop* loop = std::exchange(s.loop, nullptr);
    if (w) {
        w->removeEventFilter(this);
        disconnect(w, nullptr, this, nullptr);
    }
    End();
    // The tool hid the main window; it comes back unless it sits in the tray (or is going).
    if (index == int(DialogKind::Modify) && !tb::InTray && !owner_.Unloading() &&
        !owner_.Unloaded()) {
        owner_.show();
    }
    if (loop) {
        loop->quit();
    }
    if (w) {
        w->deleteLater();
    }
}

int DialogGate::IndexOf(const QObject* window) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].window == window) {
            return int(i);
        }
    }
    return -1;
}

bool DialogGate::eventFilter(QObject* watched, QEvent* event) {
    // A window closes by hiding itself (close, accept, reject); a minimised one is hidden by the
    // desktop (a spontaneous event) and stays open.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && w->isHidden()) {
            const int i = IndexOf(w);
            if (i >= 0) {
                Closed(i);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
