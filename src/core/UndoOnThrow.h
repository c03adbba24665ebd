#pragma once

#include <exception>
#include <utility>

namespace tb {

// Undoes a half-done step when its scope is left by an exception, whatever the exception is,
// and lets the exception go on; a normal end keeps what was done. Takes the place of a
// catch-all that only cleans up and rethrows.
template <typename Undo>
class UndoOnThrow {
  public:
    explicit UndoOnThrow(Undo undo)
        : undo_(std::move(undo)), pending_(std::uncaught_exceptions()) {}
    ~UndoOnThrow() {
        if (std::uncaught_exceptions() > pending_) {
            undo_();
        }
    }
    UndoOnThrow(const UndoOnThrow&) = delete;
    UndoOnThrow& operator=(const UndoOnThrow&) = delete;

  private:
    Undo undo_;
    int pending_;
};

}  // namespace tb
