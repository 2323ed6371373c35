#pragma once

namespace quillock::app {

// The full-screen program: the foundation (break signals), the terminal as
// the console, then RunProgram. Without a terminal that can show a full
// screen it says why on standard error and ends with status 2.
[[noreturn]] void RunFullScreen();

// Start-up on the console already installed: the screen toolkit, break
// checking off, text colour 15, the program state, the title, the main
// screen; when that returns the screen is cleared and the program ends.
[[noreturn]] void RunProgram();

}  // namespace quillock::app
