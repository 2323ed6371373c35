// A self-pipe that signal handlers write to, so that a wait in poll() wakes
// for a signal that arrives just before it blocks.
#pragma once

namespace quillock::platform {

// The read end (non-blocking); created on first use. -1 if no pipe could be made.
int WakeReadFd();
// Async-signal-safe.
void WakeFromSignal();
// Empties the pipe after a wake-up.
void DrainWake();

}  // namespace quillock::platform
