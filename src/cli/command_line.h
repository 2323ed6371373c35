#pragma once

namespace quillock::cli {

// The command-line mode: `quillock COMMAND ...`, `--help`, `--version`.
// Returns the process exit status.
// A run that a break signal (or lost output) ended once its files were
// sound: the caller ends the program as that break asks, with
// platform::EndProgram(platform::kBreakCode), so it dies by the signal.
constexpr int kInterrupted = -1;

// The exit status of the run, or kInterrupted.
int RunCommandLine(int argc, char** argv);

}  // namespace quillock::cli
