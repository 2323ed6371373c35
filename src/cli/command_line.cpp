#include "cli/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "cli/arguments.h"
#include "cli/help_text.h"
#include "cli/password_rules.h"
#include "cli/progress_bar.h"
#include "cli/recover.h"
#include "platform/dos_files.h"
#include "platform/dos_host_path.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "platform/tty_password.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = platform::kBreakCode;

constexpr int kPasswordAttempts = 3;

using platform::Printable;

// Names and reasons hold host names, which must not reach the terminal as
// commands.
void Complain(std::string_view file, std::string_view reason) {
  std::fprintf(stderr, "quillock: %s: %s\n", Printable(file).c_str(), Printable(reason).c_str());
}

void Complain(std::string_view message) {
  std::fprintf(stderr, "quillock: %s\n", Printable(message).c_str());
}

int UsageError(Command command, std::string_view message) {
  Complain(message);
  const std::string name = command == Command::kNone ? "" : std::string(" ") + CommandName(command);
  std::fprintf(stderr, "Try 'quillock%s --help' for more information.\n", name.c_str());
  return kUsage;
}

void NoteFilesLeft(size_t filesLeft) {
  if (filesLeft > 0) {
    std::fprintf(stderr, "quillock: %zu more file%s not done\n", filesLeft,
                 filesLeft == 1 ? "" : "s");
  }
}

// A break signal noted outside a job: the run ends here, saying how far it got.
int Interrupted(std::string_view lastDone, size_t filesLeft) {
  if (!lastDone.empty()) {
    Complain(lastDone, "done, then interrupted");
  } else {
    Complain("interrupted");
  }
  NoteFilesLeft(filesLeft);
  return kInterrupted;
}

// The job's reports, on standard error instead of the status panel. There
// is no Esc to poll: break signals come back as the job's outcome.
class CommandLineReporter final : public cipher::JobReporter {
 public:
  explicit CommandLineReporter(ProgressBar& bar) : bar_(bar) {}

  void Progress(int percent) override { bar_.Update(percent); }
  void Complete() override { bar_.Update(100); }
  void Erasing() override { bar_.Phase("erasing the original"); }

 private:
  ProgressBar& bar_;
};

// ---- files ----

struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  auto operator<=>(const FileIdentity&) const = default;
};

// The checks a user expects before anything is asked or changed, each with
// its own reason. Returns the reason, or empty when the file can be worked on.
std::string RefusalFor(const platform::HostFile& file, bool willWrite) {
  using platform::HostFileKind;
  switch (file.kind) {
    case HostFileKind::kMissing:
      return "no such file";
    case HostFileKind::kUnreadable:
      return file.reason;
    case HostFileKind::kDirectory:
      return "is a directory";
    case HostFileKind::kOther:
      return "not a regular file";
    case HostFileKind::kRegular:
      break;
  }
  if (!willWrite) return {};
  if (file.readOnly) return "read-only; left as it is";
  if (!file.directoryWritable) {
    return "cannot make a temporary file in " + file.directory +
           " (no write permission there); left as it is";
  }
  return {};
}

struct FileStart {
  int64_t count = -1;
  std::vector<uint8_t> bytes;
  std::string reason;
};

FileStart ReadStart(const std::string& path, size_t n) {
  FileStart start;
  start.bytes.resize(n);
  start.count = platform::ReadHostFileStart(path, start.bytes, start.reason);
  start.bytes.resize(start.count < 0 ? 0 : static_cast<size_t>(start.count));
  return start;
}

cipher::HeaderCheck HeaderOf(const std::vector<uint8_t>& bytes) {
  return cipher::CheckHeader(bytes, cipher::kSignature);
}

// The header of a file; a file that cannot be read is named with the reason.
std::optional<cipher::HeaderCheck> ReadHeader(const std::string& path) {
  const FileStart start = ReadStart(path, cipher::kHeaderSize);
  if (start.count < 0) {
    Complain(path, start.reason);
    return std::nullopt;
  }
  return HeaderOf(start.bytes);
}

// ---- the password ----

enum class PasswordOutcome { kOk, kFailed, kUsage, kInterrupted };

PasswordOutcome CheckRules(platform::SecretLine& line, std::string_view where) {
  PasswordCheck check;
  if (line.Overlong()) {
    check.problem = PasswordProblem::kTooLong;
  } else {
    check = NormalizePassword(line.Span());
  }
  if (check.ok()) return PasswordOutcome::kOk;
  Complain(std::string(where) + DescribePasswordProblem(check));
  return PasswordOutcome::kFailed;
}

PasswordOutcome AskTwice(platform::SecretLine& password) {
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    std::string reason;
    platform::SecretStatus status = platform::AskSecretLine("Password: ", password, reason);
    if (status == platform::SecretStatus::kInterrupted) return PasswordOutcome::kInterrupted;
    if (status != platform::SecretStatus::kOk) {
      Complain("cannot read the password: " + reason);
      return PasswordOutcome::kFailed;
    }
    if (password.Length() == 0 && !password.Overlong()) {
      Complain("no password given; nothing done");
      return PasswordOutcome::kFailed;
    }
    if (CheckRules(password, "") != PasswordOutcome::kOk) continue;
    platform::SecretLine again;
    status = platform::AskSecretLine("Again: ", again, reason);
    if (status == platform::SecretStatus::kInterrupted) return PasswordOutcome::kInterrupted;
    if (status != platform::SecretStatus::kOk) {
      Complain("cannot read the password: " + reason);
      return PasswordOutcome::kFailed;
    }
    // Both entries are upper-cased before they are compared, as on the screen.
    if (!again.Overlong()) NormalizePassword(again.Span());
    if (password.Equals(again)) return PasswordOutcome::kOk;
    Complain("passwords do not match");
  }
  Complain("no password agreed on; nothing done");
  return PasswordOutcome::kFailed;
}

PasswordOutcome TakePassword(const Arguments& a, platform::SecretLine& password) {
  if (a.passwordFile && *a.passwordFile == "-" && platform::IsTerminal(platform::kStandardInput)) {
    // Standard input is the terminal after all: no echo, but one entry only,
    // as a script that pipes the password would give.
    std::string reason;
    const platform::SecretStatus status = platform::AskSecretLine("Password: ", password, reason);
    if (status == platform::SecretStatus::kInterrupted) return PasswordOutcome::kInterrupted;
    if (status != platform::SecretStatus::kOk) {
      Complain("cannot read the password: " + reason);
      return PasswordOutcome::kFailed;
    }
    return CheckRules(password, "");
  }
  if (a.passwordFile) {
    const std::string& path = *a.passwordFile;
    const std::string where = path == "-" ? "standard input" : "password file " + path;
    std::string reason;
    const platform::SecretStatus status = platform::ReadSecretLine(path, password, reason);
    if (status == platform::SecretStatus::kInterrupted) return PasswordOutcome::kInterrupted;
    if (status != platform::SecretStatus::kOk) {
      Complain(where + ": " + reason + "; nothing done");
      return PasswordOutcome::kFailed;
    }
    return CheckRules(password, where + ": ");
  }
  if (!platform::IsTerminal(platform::kStandardInput)) {
    UsageError(a.command,
               "no password: standard input is not a terminal; use --password-file PATH "
               "('-' reads the password from standard input)");
    return PasswordOutcome::kUsage;
  }
  return AskTwice(password);
}

// ---- commands ----

// Checks every file first, so that nothing is asked when none can be done.
std::vector<std::string> CheckFiles(const Arguments& a, bool& failed) {
  std::vector<std::string> targets;
  std::vector<std::pair<FileIdentity, std::string>> seen;
  const bool decrypting = a.command == Command::kDecrypt;
  for (const std::string& path : a.files) {
    const platform::HostFile file = platform::InspectHostFile(path);
    if (std::string refusal = RefusalFor(file, true); !refusal.empty()) {
      Complain(path, refusal);
      failed = true;
      continue;
    }
    // A file named twice (or through a link) is done once, not twice over.
    const FileIdentity id{file.device, file.inode};
    bool repeated = false;
    for (const auto& [other, name] : seen) {
      if (other == id && !repeated) {
        Complain(path, "the same file as " + name + "; done once");
        repeated = true;
      }
    }
    if (repeated) continue;
    std::string reason;
    if (platform::DosNameOfHostFile(path, reason).empty()) {
      Complain(path, reason + "; left as it is");
      failed = true;
      continue;
    }
    const std::optional<cipher::HeaderCheck> read = ReadHeader(path);
    if (!read) {
      failed = true;
      continue;
    }
    const cipher::HeaderCheck header = *read;
    if (decrypting && !header.encrypted) {
      Complain(path, "not encrypted; left as it is");
      failed = true;
      continue;
    }
    if (!decrypting && header.encrypted) {
      Complain(path, "already encrypted (level " + std::to_string(header.level) +
                         "); encrypting it once more");
    }
    seen.emplace_back(id, path);
    targets.push_back(path);
  }
  return targets;
}

// What a failed step or a break signal left of the file, in the command
// line's words.
std::string WhatWasLeft(const cipher::JobOutcome& outcome) {
  switch (outcome.fileLeft) {
    case cipher::FileLeft::kUnchanged:
      if (outcome.temporaryFile.empty()) return "; left as it is";
      return "; left as it is, a partial result remains in " + outcome.temporaryFile;
    case cipher::FileLeft::kReplaced:
      return "; the file holds the finished result";
    case cipher::FileLeft::kOnlyInTemporary:
      return "; the original is erased and the finished result is in " + outcome.temporaryFile;
  }
  return {};
}

enum class FileResult { kDone, kFailed, kInterrupted };

// One job on one file, reported on standard error.
FileResult RunJob(const std::string& path, cipher::Direction direction, const Arguments& a,
                  const platform::SecretLine* password, CommandLineReporter& reporter,
                  ProgressBar& bar) {
  cipher::JobRequest request;
  request.hostPath = path;
  request.direction = direction;
  request.level = a.level;
  if (password != nullptr) {
    request.password = password->View();
  } else {
    request.seed = *a.seed;
  }
  bar.Start(Printable(path));
  const cipher::JobOutcome outcome = cipher::FileJob(request, reporter);
  bar.Finish();
  platform::IoResult();
  switch (outcome.end) {
    case cipher::JobEnd::Done:
      return FileResult::kDone;
    case cipher::JobEnd::AccessDenied:
      Complain(path, (outcome.refusal == cipher::JobRefusal::kCannotOpen
                          ? "access denied (" + outcome.reason + ")"
                          : outcome.reason) +
                         "; left as it is");
      return FileResult::kFailed;
    case cipher::JobEnd::NotEncrypted:
      Complain(path, "not encrypted; left as it is");
      return FileResult::kFailed;
    case cipher::JobEnd::UserBreak:
      Complain(path, "interrupted; left as it is");
      return FileResult::kFailed;
    case cipher::JobEnd::StepFailed:
      Complain(path, outcome.reason + WhatWasLeft(outcome));
      return FileResult::kFailed;
    case cipher::JobEnd::BreakSignal:
      Complain(path, "interrupted" + WhatWasLeft(outcome));
      return FileResult::kInterrupted;
  }
  return FileResult::kFailed;
}

int RunCrypt(const Arguments& a) {
  bool failed = false;
  const std::vector<std::string> targets = CheckFiles(a, failed);
  if (targets.empty()) return kFailure;

  platform::SecretLine password;
  if (!a.seed) {
    switch (TakePassword(a, password)) {
      case PasswordOutcome::kOk:
        break;
      case PasswordOutcome::kFailed:
        return kFailure;
      case PasswordOutcome::kUsage:
        return kUsage;
      case PasswordOutcome::kInterrupted:
        return Interrupted("", 0);
    }
  }

  ProgressBar bar(stderr, platform::IsTerminal(platform::kStandardError),
                  platform::TerminalColumns(platform::kStandardError));
  CommandLineReporter reporter(bar);
  const cipher::Direction direction =
      a.command == Command::kEncrypt ? cipher::Direction::kEncrypt : cipher::Direction::kDecrypt;
  // A break signal is taken between files: one that came while a job erased
  // its original waits until that file is done.
  std::string lastDone;
  size_t filesLeft = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (platform::BreakSignalPending()) return Interrupted(lastDone, filesLeft);
    filesLeft = targets.size() - i - 1;
    lastDone.clear();
    switch (RunJob(targets[i], direction, a, a.seed ? nullptr : &password, reporter, bar)) {
      case FileResult::kDone:
        lastDone = targets[i];
        break;
      case FileResult::kFailed:
        failed = true;
        break;
      case FileResult::kInterrupted:
        NoteFilesLeft(filesLeft);
        return kInterrupted;
    }
  }
  if (platform::BreakSignalPending()) return Interrupted(lastDone, 0);
  return failed ? kFailure : kSuccess;
}

std::string LevelNote(uint8_t level) {
  return cipher::IsTransformLevel(level) ? ""
                                         : " (a level without transform: the body is stored as "
                                           "it is, and any password opens it)";
}

int RunInfo(const Arguments& a) {
  bool failed = false;
  for (const std::string& path : a.files) {
    const platform::HostFile file = platform::InspectHostFile(path);
    if (std::string refusal = RefusalFor(file, false); !refusal.empty()) {
      Complain(path, refusal);
      failed = true;
      continue;
    }
    const std::optional<cipher::HeaderCheck> read = ReadHeader(path);
    if (!read) {
      failed = true;
      continue;
    }
    const cipher::HeaderCheck header = *read;
    if (header.encrypted) {
      std::printf("%s: encrypted, level %d%s, body %lld bytes\n", Printable(path).c_str(),
                  header.level, LevelNote(header.level).c_str(),
                  static_cast<long long>(file.size - static_cast<int64_t>(cipher::kHeaderSize)));
    } else {
      std::printf("%s: not encrypted, %lld bytes\n", Printable(path).c_str(),
                  static_cast<long long>(file.size));
    }
  }
  std::fflush(stdout);
  return failed ? kFailure : kSuccess;
}

// A name as it can be pasted into a shell.
std::string ShellWord(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    const bool safe = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
                      c == '-' || c == '/' || c == '+' || c == ',' || c == '=';
    plain = plain && safe;
  }
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : Printable(text)) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string DescribeSeed(uint32_t seed) {
  const std::string password = PasswordForHash(static_cast<int32_t>(seed));
  if (!password.empty()) return "\"" + password + "\"";
  return "(none typable: use --seed " + std::to_string(seed) + ")";
}

// Decrypts the recovered file in place with `seed`.
int WriteRecovered(const Arguments& a, const std::string& path, uint32_t seed) {
  const platform::HostFile file = platform::InspectHostFile(path);
  if (std::string refusal = RefusalFor(file, true); !refusal.empty()) {
    Complain(path, "not written: " + refusal);
    return kFailure;
  }
  Arguments withSeed = a;
  withSeed.seed = seed;
  ProgressBar bar(stderr, platform::IsTerminal(platform::kStandardError),
                  platform::TerminalColumns(platform::kStandardError));
  CommandLineReporter reporter(bar);
  switch (RunJob(path, cipher::Direction::kDecrypt, withSeed, nullptr, reporter, bar)) {
    case FileResult::kDone:
      break;
    case FileResult::kFailed:
      return kFailure;
    case FileResult::kInterrupted:
      return kInterrupted;
  }
  if (platform::BreakSignalPending()) return Interrupted(path, 0);
  std::printf("%s: decrypted with seed %u\n", Printable(path).c_str(), seed);
  return kSuccess;
}

int RunRecover(const Arguments& a) {
  const std::string& path = a.files.front();
  const platform::HostFile file = platform::InspectHostFile(path);
  if (std::string refusal = RefusalFor(file, false); !refusal.empty()) {
    Complain(path, refusal);
    return kFailure;
  }
  const FileStart start = ReadStart(path, cipher::kHeaderSize + kSearchSample);
  if (start.count < 0) {
    Complain(path, start.reason);
    return kFailure;
  }
  const cipher::HeaderCheck header = HeaderOf(start.bytes);
  if (!header.encrypted) {
    Complain(path, "not encrypted; nothing to recover");
    return kFailure;
  }
  const std::string shown = Printable(path);
  const long long bodySize = file.size - static_cast<long long>(cipher::kHeaderSize);
  std::printf("%s: encrypted at level %d, body %lld bytes\n", shown.c_str(), header.level,
              bodySize);
  if (!cipher::IsTransformLevel(header.level) || bodySize <= 0) {
    std::printf("%s: %s, so any password or seed opens it\n", shown.c_str(),
                bodySize <= 0 ? "the body is empty"
                              : "the level has no transform and the body is stored as it is");
    std::fflush(stdout);
    return a.write ? WriteRecovered(a, path, 0) : kSuccess;
  }

  const std::span<const uint8_t> body =
      std::span<const uint8_t>(start.bytes).subspan(cipher::kHeaderSize);
  const SeedSearch search = SearchSeeds(body, header.level, static_cast<size_t>(a.maxCandidates));
  if (platform::BreakSignalPending()) return Interrupted("", 0);
  std::printf("tried all %u seeds on the first %zu bytes of the body, the best again on %zu\n",
              kSeedCount, search.firstSample, search.finalSample);
  std::printf("%8s  %7s  %-24s  %s\n", "seed", "likely", "looks like", "password");
  for (const SeedCandidate& c : search.candidates) {
    std::printf("%8u  %6.1f%%  %-24s  %s\n", c.seed, 100 * Confidence(c.plausibility.bits),
                std::string(c.plausibility.kind).c_str(), DescribeSeed(c.seed).c_str());
  }
  const bool clear = ClearWinner(search);
  const uint32_t best = search.candidates.front().seed;
  if (clear) {
    std::string how = "quillock decrypt --seed " + std::to_string(best) + " ";
    how += path.front() == '-' ? "-- " + ShellWord(path) : ShellWord(path);
    std::printf("best: seed %u; decrypt with: %s", best, how.c_str());
    const std::string password = PasswordForHash(static_cast<int32_t>(best));
    if (!password.empty()) std::printf(", or with the password \"%s\"", password.c_str());
    std::printf("\n");
  } else {
    std::printf(
        "no candidate stands out: the file may be too short, or of a kind not "
        "recognised\n");
  }
  std::fflush(stdout);
  if (!a.write) return kSuccess;
  if (!clear) {
    Complain(path,
             "not written: no candidate is clearly the right one; 'quillock decrypt "
             "--seed N' decrypts with the one you choose");
    return kFailure;
  }
  return WriteRecovered(a, path, best);
}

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
      status = RunCrypt(a);
      break;
    case Command::kInfo:
      status = RunInfo(a);
      break;
    case Command::kRecover:
      status = RunRecover(a);
      break;
    case Command::kNone:
      break;
  }
  if (status != kInterrupted && platform::BreakSignalPending()) status = Interrupted("", 0);
  std::fflush(nullptr);
  return status;
}

}  // namespace quillock::cli
