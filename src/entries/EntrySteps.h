#pragma once

#include <exception>
#include <type_traits>

#include "core/PublicUse.h"
#include "platform/RuntimeError.h"
#include "platform_ui/Ui.h"

// Running the steps of an operation on entries under its error trap: some run-time errors skip
// the failing step, the others go to the file-error box, whose Retry runs the step again.
namespace tb::entries {

// What an operation does with a run-time error in one of its steps.
struct StepPolicy {
    int passed[8] = {};  // error numbers that skip the failing step
    int count = 0;
    bool fileErrorBox = true;  // false: any other error gives up at once, without a box

    constexpr bool Passes(int number) const {
        for (int i = 0; i < count; ++i) {
            if (passed[i] == number) {
                return true;
            }
        }
        return false;
    }
};

// Thrown when the user gives up a step (anything but Retry in the file-error box).
struct GiveUp {};

// Runs one step under the policy and answers its result; a skipped step answers a default
// value. Giving up throws GiveUp, or, with `gaveUp`, sets it and answers a default value.
template <typename Step>
auto Attempt(const StepPolicy& policy, Step&& step, bool* gaveUp = nullptr) -> decltype(step()) {
    using Result = decltype(step());
    auto fallback = [] {
        if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    };
    for (;;) {
        try {
            return step();
        } catch (const platform::RuntimeError& e) {
            if (policy.Passes(e.number())) {
                return fallback();
            }
            int answer = platform::vbCancel;
            if (policy.fileErrorBox) {
                try {
                    answer = ShowFileError(e.number());
                } catch (const std::exception&) {
                }
            }
            if (answer == platform::vbRetry) {
                continue;
            }
        } catch (const std::exception&) {
        }
        if (gaveUp == nullptr) {
            throw GiveUp{};
        }
        *gaveUp = true;
        return fallback();
    }
}

// A step whose own failure is passed over.
template <typename Step>
void Quiet(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace tb::entries
