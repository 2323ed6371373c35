#include "commands/panel_job.h"

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/key_judgement.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "commands/status_panel.h"
#include "platform/dos_error.h"
#include "platform/dos_resolve.h"
#include "platform/host_file.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "state/program_state.h"

namespace quillock::commands {
namespace {

// Reads the start of the file a decryption is about to work on and judges
// the typed password on it, as the command line's check does: true when
// another seed clearly opens the body and the password's does not. A file
// that cannot be read here, or has no header, is left for the job to refuse.
bool AnotherSeedClearlyWins(std::string_view name, std::string_view password,
                            std::string_view signature,
                            const std::optional<platform::HostEntry>& entry) {
  platform::HostEntry located;
  if (entry) {
    located = *entry;
  } else if (!platform::TryLocateDosFile(name, located).Ok()) {
    return false;
  }
  const std::string path = located.directory + "/" + located.name;
  // The first look is enough for real data, which is the common case; only
  // output that looks like noise there is judged on the whole first block.
  std::vector<uint8_t> start(cipher::kHeaderSize + analysis::kSearchSample);
  int64_t count = 0;
  if (!platform::ReadHostFileStart(path, start, count).Ok() ||
      count < static_cast<int64_t>(cipher::kHeaderSize)) {
    return false;
  }
  const cipher::HeaderCheck header =
      cipher::CheckHeader(std::span<const uint8_t>(start.data(), cipher::kHeaderSize), signature);
  if (!header.encrypted) return false;
  const auto seed = static_cast<uint32_t>(cipher::PasswordHash(password));
  auto body = [&start, &count] {
    return std::span<const uint8_t>(start).subspan(
        cipher::kHeaderSize, static_cast<size_t>(count) - cipher::kHeaderSize);
  };
  if (analysis::JudgeOutput(body(), header.level, seed).verdict ==
      analysis::OutputVerdict::kOpens) {
    return false;
  }
  if (static_cast<size_t>(count) == start.size()) {
    start.resize(cipher::kHeaderSize + analysis::kKeySample);
    if (!platform::ReadHostFileStart(path, start, count).Ok() ||
        count < static_cast<int64_t>(cipher::kHeaderSize)) {
      return false;
    }
  }
  return analysis::JudgeKey(body(), header.level, seed).verdict == analysis::KeyVerdict::kWrong;
}

}  // namespace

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
    case FileLeft::kNameTaken:
      line += "; another file took the name " + shownName + " from the finished result";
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
  // A wrong password would leave garbage without the header, which nothing
  // could tell apart afterwards: refused while the file is still whole.
  if (direction == cipher::Direction::kDecrypt &&
      AnotherSeedClearlyWins(name, password, state.signature, entry)) {
    ShowWrongPassword();
    return cipher::JobEnd::AccessDenied;
  }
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
