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
  // The one end of the program. Every command and screen has returned by
  // now, so the destructors on the way (the password wipes) ran; a command
  // line run cut by a break signal dies by that signal.
  int code = 0;
  if (argc > 1) {
    const int status = quillock::cli::RunCommandLine(argc, argv);
    code = status == quillock::cli::kInterrupted ? quillock::platform::kBreakCode : status;
  } else {
    code = quillock::app::RunFullScreen();
  }
  quillock::platform::EndProgram(code);
}
