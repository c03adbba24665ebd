#pragma once

#include <type_traits>

#include "core/PublicUse.h"
#include "platform/MsgBoxCodes.h"
#include "platform/RuntimeError.h"

// The one error rule of the program: a step runs under its operation's policy; a run-time error
// that the policy passes skips the step, any other goes to the file-error box, whose Retry runs
// the step again and whose other answers give the operation up. Only the program's own run-time
// errors (platform::RuntimeError) are met here: any other exception is a fault, not a file
// error, and goes on to the caller.
namespace tb {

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

// Skips a step whose resource is missing; every other error goes to the box.
inline constexpr StepPolicy kSkipMissingResource{{platform::errResourceNotFound}, 1};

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
                } catch (const platform::RuntimeError&) {
                }
            }
            if (answer == platform::vbRetry) {
                continue;
            }
        }
        if (gaveUp == nullptr) {
            throw GiveUp{};
        }
        *gaveUp = true;
        return fallback();
    }
}

// Runs a step under the policy and answers whether the operation goes on (false: given up).
template <typename Step>
bool Proceed(const StepPolicy& policy, Step&& step) {
    bool gaveUp = false;
    Attempt(
        policy, [&] { step(); }, &gaveUp);
    return !gaveUp;
}

// A step whose own run-time error is passed over.
template <typename Step>
void Quiet(Step&& step) {
    try {
        step();
    } catch (const platform::RuntimeError&) {
    }
}

}  // namespace tb
