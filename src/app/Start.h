#pragma once

// The program's start: fixes the module globals, shows the splash for a second and loads the
// main window. False when the program is to end at once (another copy runs).
bool Main();

// Registers the windows that the main window's toolbar and tray menu open through its gate.
void RegisterWindows();
