#include "app/startup.h"

#include <string>

#include "app/exit_report.h"
#include "app/main_screen.h"
#include "app/title_screen.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/terminal_backend.h"
#include "screen/toolkit.h"
#include "state/program_state.h"

namespace quillock::app {

namespace {

constexpr int kNoTerminalStatus = 2;

}  // namespace

int RunFullScreen() {
  platform::InstallBreakSignals();
  if (const platform::IoStatus status = platform::InitTerminalConsole(); !status.Ok()) {
    platform::SetExitMessage("quillock: " + platform::IoMessage(status) +
                             "; the command line works without a terminal (quillock --help)");
    return kNoTerminalStatus;
  }
  return RunProgram();
}

int RunProgram() {
  // Until the main screen installs its report, an abnormal end shows
  // nothing, but standard error still says what ended the program.
  platform::SetExitHandler(NoteAbnormalEnd);
  screen::InitScreenToolkit();
  platform::SetBreakCheck(false);
  platform::SetTextColor(platform::color::kWhite);
  InitProgramState();
  TitleScreen();
  if (platform::EndRequested()) return platform::RequestedEnd();
  MainScreen();
  if (platform::EndRequested()) return platform::RequestedEnd();
  platform::ClearWindow();
  return 0;
}

}  // namespace quillock::app
