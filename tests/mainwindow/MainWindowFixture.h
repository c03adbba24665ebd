#pragma once

// The window fixture is shared with the other subsystems' tests.
#include "support/MainWindowFixture.h"
