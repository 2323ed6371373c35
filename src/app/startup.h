#pragma once

namespace quillock::app {

// The full-screen program: the foundation (break signals), the terminal as
// the console, then RunProgram. Returns the code to end the program with
// (EndProgram, which main calls): RunProgram's, or 2 without a terminal that
// can show a full screen, with the reason as the exit message.
int RunFullScreen();

// Start-up on the console already installed: the screen toolkit, break
// checking off, text colour 15, the program state, the title, the main
// screen. Returns 0 when the user quits, with the screen cleared, or the
// code of the end that was asked for (platform::RequestEnd).
int RunProgram();

}  // namespace quillock::app
