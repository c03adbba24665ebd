#pragma once

// The program's start: fixes the module globals, shows the splash for a second and loads the
// main window. False when the program is to end at once (another copy runs, or the program
// folder lies on no drive).
bool Main();

// What the program does before its event loop, in a running QApplication: the session's end
// closes the main window, then Main. False when the program is to end at once.
bool StartProgram();

// Registers the windows that the main window's toolbar and tray menu open through its gate.
void RegisterWindows();

class QString;

// Loads the drive map of the program folder `hostDir` and sets ProgramDir from it. When no
// drive of TbDrives.ini holds the folder, the settings file would have no path and nothing
// could ever be saved: says so, naming TbDrives.ini and the folder, and answers false.
bool SetProgramDir(const QString& hostDir);
