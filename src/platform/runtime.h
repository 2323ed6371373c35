// The program's runtime foundation: the one exit handler slot, the
// termination code and the one way out, EndProgram. Break signals of the
// operating system are noted asynchronously and acted on at safe points.
#pragma once

#include <string>

namespace quillock::platform {

using ExitHandler = void (*)();

// The code of an end by a break signal of the operating system.
constexpr int kBreakCode = 255;

// 0 for the normal end; otherwise the failure's number (kBreakCode for a break signal).
extern int terminationCode;

// Replaces whatever handler was installed.
void SetExitHandler(ExitHandler handler);

// Sets terminationCode, empties the handler slot and runs the handler (once);
// a handler that calls EndProgram again continues the same end. Then restores
// the terminal, prints the exit message on standard error and ends the
// process. The exit status is the first non-zero code of the end in
// progress, so a failure reported by the handler (which ends with
// EndProgram(0)) still ends the process with the failure's number; a break
// (255) ends it with 128 + the signal's number, 130 for a break key.
[[noreturn]] void EndProgram(int code);
// One line for standard error after the terminal is back, e.g. where a
// temporary file holds the only copy of a file.
void SetExitMessage(std::string message);
const std::string& ExitMessage();

// SIGINT, SIGTERM, SIGHUP, SIGQUIT become EndProgram(kBreakCode) at the next safe point.
void InstallBreakSignals();
bool BreakSignalPending();
// Gives SIGINT, SIGTERM and SIGHUP their default action back, for a library
// that takes them over with handlers of its own (libfuse installs them only
// over the default), and ignores SIGQUIT, which such a library may leave
// alone: its default end would skip the library's own.
void ReleaseBreakSignals();
// A safe point: ends the program if a break signal arrived and none is deferred.
void PollBreak();

// No core file, whatever the limits the program was started with: a dump
// would hold the password. True when both the limit and the flag took.
bool DisableCoreDumps();

// While one of these lives, PollBreak does nothing; the end of the last one
// polls. Safe to hold on several threads at once.
class BreakDeferral {
 public:
  BreakDeferral();
  ~BreakDeferral();
  BreakDeferral(const BreakDeferral&) = delete;
  BreakDeferral& operator=(const BreakDeferral&) = delete;
};

}  // namespace quillock::platform
