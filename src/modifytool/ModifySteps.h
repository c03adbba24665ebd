#pragma once

#include <QString>
#include <utility>

#include "core/MessageIds.h"
#include "core/Resources.h"
#include "core/StepPolicy.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

// How the steps of the tool window meet their errors: the program's one error rule.
namespace tb::modify {

// A step whose own failure is passed over.
template <typename F>
void Step(F&& f) {
    Quiet(std::forward<F>(f));
}

// A text of the string table; "" when it is missing.
inline QString Text(MessageId id) {
    try {
        return LoadResString(id);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

// A refusal: text `id` in a critical box with OK.
inline void Say(MessageId id) {
    Step([&] { platform::MsgBox(LoadResString(id), platform::vbCritical); });
}

// One step of a run: a missing resource (326) skips it; another run-time error goes to the
// file-error box, whose Retry runs the step again. False when the run is to end.
template <typename F>
bool RunStep(F&& f) {
    return Proceed(kSkipMissingResource, std::forward<F>(f));
}

}  // namespace tb::modify
