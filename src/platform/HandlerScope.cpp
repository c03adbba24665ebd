#include <QCoreApplication>
#include <QTimer>
#include <deque>

#include "platform/HandlerScope.h"

namespace platform {

namespace {

struct Deferred {
    int depth = 0;
    bool scheduled = false;
    std::deque<std::function<void()>> actions;
};
Deferred& State() {
    static Deferred d;
    return d;
}

// Runs the waiting actions, in order, while no handler runs. An action may open handlers of
// its own (a message box); what it defers then waits for the next outermost end.
void RunDeferred() {
    Deferred& d = State();
    d.scheduled = false;
    while (d.depth == 0 && !d.actions.empty()) {
        std::function<void()> action = std::move(d.actions.front());
        d.actions.pop_front();
        action();
    }
}

}  // namespace

HandlerScope::HandlerScope() {
    ++State().depth;
}

HandlerScope::~HandlerScope() {
    Deferred& d = State();
    if (--d.depth > 0 || d.actions.empty() || d.scheduled) {
        return;
    }
    // Through the event loop, so that a close runs after the handler's own frames have
    // returned and never under them.
    if (QCoreApplication::instance()) {
        d.scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &RunDeferred);
    } else {
        RunDeferred();
    }
}

int HandlerScope::Depth() {
    return State().depth;
}

void HandlerScope::RunWhenIdle(std::function<void()> action) {
    if (!action) {
        return;
    }
    Deferred& d = State();
    if (d.depth == 0 && d.actions.empty()) {
        action();
        return;
    }
    d.actions.push_back(std::move(action));
    if (d.depth == 0 && !d.scheduled) {
        RunDeferred();
    }
}

}  // namespace platform
