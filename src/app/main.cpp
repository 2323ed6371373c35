// Without arguments the full-screen program; with a command word or an
// option, the command-line mode.
#include "app/startup.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
  if (argc > 1) return quillock::cli::RunCommandLine(argc, argv);
  quillock::app::RunFullScreen();
}
