#pragma once

#include <functional>

namespace platform {

// Handler nesting: a close of the main window that arrives while a handler waits (Delay, a
// message box, a shell operation) is carried out when the outermost handler returns.
class HandlerScope {
  public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    static int Depth();
    // Runs `action` at once when no handler runs, else when the outermost handler returns.
    // Deferred actions run once each, in order.
    static void RunWhenIdle(std::function<void()> action);
};

}  // namespace platform
