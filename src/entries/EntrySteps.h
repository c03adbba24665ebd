#pragma once

#include "core/StepPolicy.h"

// The entry operations run their steps under the program's one error rule.
namespace tb::entries {

using tb::Attempt;
using tb::GiveUp;
using tb::Quiet;
using tb::StepPolicy;

}  // namespace tb::entries
