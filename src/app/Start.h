#pragma once

// The program's start: fixes the module globals, shows the splash for a second and loads the
// main window. False when the program is to end at once (another copy runs).
bool Main();
