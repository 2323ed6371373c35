// What a crash or a stop signal needs to put the terminal back, kept where an
// async-signal-safe handler can reach it without allocating.
#pragma once

#include <string_view>

struct termios;

namespace quillock::platform {

// Remembers the terminal's original settings and the bytes that leave the
// alternate screen and show the cursor again.
void RegisterTerminalRestore(int ttyFd, int outFd, const termios& original,
                             std::string_view sequence);
void ClearTerminalRestore();
// Async-signal-safe: writes the sequence and puts the settings back.
void RestoreTerminalFromSignal();

// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restore the
// terminal and then die with their default action.
void InstallCrashHandlers();

}  // namespace quillock::platform
