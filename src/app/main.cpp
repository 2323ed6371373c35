// Without arguments the full-screen program; with a command word or an
// option, the command-line mode.
#include "app/startup.h"
#include "cli/command_line.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  // Both modes hold a password in memory: no core file may carry it away.
  quillock::platform::DisableCoreDumps();
  // A descriptor the caller closed would otherwise go to the first file we open.
  quillock::platform::OpenClosedStandardDescriptors();
  if (argc > 1) {
    const int status = quillock::cli::RunCommandLine(argc, argv);
    if (status == quillock::cli::kInterrupted) {
      quillock::platform::EndProgram(quillock::platform::kBreakCode);
    }
    return status;
  }
  // The one end of the full-screen program: every screen and command has
  // returned by now, so the destructors on the way (the password wipes) ran.
  quillock::platform::EndProgram(quillock::app::RunFullScreen());
}
