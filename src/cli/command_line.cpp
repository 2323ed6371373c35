#include "cli/command_line.h"

#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/batch_command.h"
#include "cli/dispatcher.h"
#include "cli/help_text.h"
#include "cli/info_command.h"
#include "cli/messages.h"
#include "cli/mount_command.h"
#include "cli/recover_command.h"
#include "cli/repair_command.h"
#include "cli/usage_error.h"
#include "platform/runtime.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;

}  // namespace

int RunCommandLine(int argc, char** argv) {
  const ParsedArguments parsed = ParseArguments(argc, argv);
  const Arguments& a = parsed.arguments;
  if (!parsed.ok()) return UsageError(a.command, parsed.error);
  if (a.version) {
    std::printf("%s\n", VersionText().c_str());
    return kSuccess;
  }
  if (a.help) {
    std::fputs(std::string(CommandHelp(a.command)).c_str(), stdout);
    return kSuccess;
  }

  // Break signals are only noted; the run looks at them between its steps.
  platform::InstallBreakSignals();
  int status = kSuccess;
  switch (a.command) {
    case Command::kEncrypt:
    case Command::kDecrypt:
    case Command::kCheck:
      status = RunBatch(a);
      break;
    case Command::kInfo:
      status = RunInfo(a);
      break;
    case Command::kRecover:
      status = RunRecover(a);
      break;
    case Command::kRepair:
      status = RunRepair(a);
      break;
    case Command::kMount:
      status = RunMountCommand(a);
      break;
    case Command::kNone:
      break;
  }
  std::fflush(nullptr);
  NoteLostOutput();
  if (status != kInterrupted && platform::BreakSignalPending()) {
    Complain(platform::BreakSignalNumber() != 0 ? "interrupted"
                                                : "cannot write to standard output or error");
    return kInterrupted;
  }
  return status;
}

}  // namespace quillock::cli
