#pragma once

#include <QString>
#include <exception>

#include "core/PublicUse.h"
#include "core/Resources.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

// How the steps of the tool window meet their errors.
namespace tb::modify {

// A step whose own failure is passed over.
template <typename F>
void Step(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

// A text of the string table; "" when it is missing.
inline QString Text(int id) {
    try {
        return LoadResString(id);
    } catch (const std::exception&) {
        return {};
    }
}

// A refusal: text `id` in a critical box with OK.
inline void Say(int id) {
    Step([&] { platform::MsgBox(LoadResString(id), platform::vbCritical); });
}

// One step of a run: a missing resource (326) skips it; another run-time error goes to the
// file-error box, whose Retry runs the step again. False when the run is to end.
template <typename F>
bool RunStep(F&& f) {
    for (;;) {
        try {
            f();
            return true;
        } catch (const platform::RuntimeError& e) {
            if (e.number() == platform::errResourceNotFound) {
                return true;
            }
            int answer = platform::vbCancel;
            try {
                answer = ShowFileError(e.number());
            } catch (const std::exception&) {
            }
            if (answer != platform::vbRetry) {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
}

}  // namespace tb::modify
