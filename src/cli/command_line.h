#pragma once

namespace quillock::cli {

// The command-line mode: `quillock COMMAND ...`, `--help`, `--version`.
// Returns the process exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace quillock::cli
