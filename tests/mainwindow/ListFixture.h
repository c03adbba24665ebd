#pragma once

// The list fixture is shared with the other subsystems' tests.
#include "support/ListFixture.h"
