#include "commands/panel_job.h"

#include "state/program_state.h"
#include "cipher/format.h"
#include "commands/crypt_display.h"
#include "platform/dos_error.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace quillock::commands {

std::string FailureLine(const cipher::JobOutcome& outcome, std::string_view name) {
  using cipher::FileLeft;
  std::string line = "quillock: " + platform::Printable(outcome.reason);
  if (outcome.end == cipher::JobEnd::StepFailed) {
    line += " (DOS error " + std::to_string(outcome.errorCode) + ")";
  }
  const std::string shownName = platform::Printable(name);
  const std::string shownTemporary = platform::Printable(outcome.temporaryFile);
  switch (outcome.fileLeft) {
    case FileLeft::kUnchanged:
      line += "; " + shownName + " is unchanged";
      if (!outcome.temporaryFile.empty()) line += ", a partial result remains in " + shownTemporary;
      break;
    case FileLeft::kReplaced:
      line += "; " + shownName + " holds the finished result";
      break;
    case FileLeft::kOnlyInTemporary:
      line += "; the finished result for " + shownName + " is in " + shownTemporary;
      break;
  }
  return line;
}

cipher::JobEnd PanelFileJob(std::string_view name, std::string_view password,
                            cipher::Direction direction,
                            const std::optional<platform::HostEntry>& entry) {
  app::ProgramState& state = app::State();
  // Nothing is touched once the program is to end.
  if (platform::EndRequested()) return cipher::JobEnd::BreakSignal;
  cipher::JobRequest request;
  request.name = name;
  request.password = password;
  request.direction = direction;
  request.level = state.level;
  request.signature = state.signature;
  request.entry = entry;
  // The panel's writes and key polls are safe points of the console: a break
  // signal waits while the job runs, and one that came during the erasure
  // asks for the end when this scope does, once the result bears its name.
  platform::BreakDeferral deferral;
  // As a DOS program takes the result after its open: nothing pending from
  // before counts once the job has run.
  platform::IoResult();
  const cipher::JobOutcome outcome = cipher::FileJob(request, StatusPanelReporter());
  // A digit outside 1 to 5 decrypts (the body passes unchanged) but must not
  // become the level of the next encryption, which would then write the file
  // unchanged behind a header claiming it is encrypted.
  if (outcome.headerLevel && cipher::IsTransformLevel(*outcome.headerLevel)) {
    state.level = *outcome.headerLevel;
  }
  if (outcome.Failed()) {
    platform::SetExitMessage(FailureLine(outcome, name));
    platform::RequestEnd(outcome.errorCode);
  }
  return outcome.end;
}

}  // namespace quillock::commands
