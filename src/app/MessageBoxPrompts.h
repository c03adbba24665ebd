#pragma once

// The core's prompts as the program's message boxes (platform::MsgBox, which tests script).
// Installed once at start, and by every test fixture, before anything may ask.
namespace tb {

void InstallMessageBoxPrompts();

}  // namespace tb
