#pragma once

namespace quillock::app {

// The full-screen program: start-up, title, main screen; ends the process.
[[noreturn]] void RunFullScreen();

}  // namespace quillock::app
