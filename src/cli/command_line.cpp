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

#include "app/program_state.h"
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
#include "platform/tty_password.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 255;  // the runtime's code for a break signal

constexpr uint8_t kEncrypt = 0;
constexpr uint8_t kDecrypt = 1;

constexpr int kPasswordAttempts = 3;

// A file name as it may be printed: control characters in a name must not
// reach the terminal as commands.
std::string Shown(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

void Complain(std::string_view file, std::string_view reason) {
  std::fprintf(stderr, "quillock: %s: %s\n", Shown(file).c_str(), std::string(reason).c_str());
}

void Complain(std::string_view message) {
  std::fprintf(stderr, "quillock: %s\n", std::string(message).c_str());
}

int UsageError(Command command, std::string_view message) {
  Complain(message);
  const std::string name = command == Command::kNone ? "" : std::string(" ") + CommandName(command);
  std::fprintf(stderr, "Try 'quillock%s --help' for more information.\n", name.c_str());
  return kUsage;
}

// What the exit report needs when the runtime ends the run in the middle:
// a strict file step that failed inside a job, or a break signal.
struct RunState {
  std::string currentFile;  // the file a job is working on, empty between jobs
  std::string lastDone;     // the file the last job finished, until the next job starts
  size_t filesLeft = 0;     // files after it that will not be done
  ProgressBar* bar = nullptr;
};
RunState run;

void CommandLineExitReport() {
  if (run.bar != nullptr) run.bar->Finish();
  const bool interrupted = platform::terminationCode == kInterrupted;
  const char* what = interrupted ? "interrupted" : "stopped: a file operation failed";
  if (!run.currentFile.empty()) {
    Complain(run.currentFile, what);
  } else if (interrupted && !run.lastDone.empty()) {
    Complain(run.lastDone, "done, then interrupted");
  } else {
    Complain(what);
  }
  // The file services and the job say what went wrong and where any
  // temporary file holding data was left.
  if (const std::string& message = platform::ExitMessage(); !message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    platform::SetExitMessage("");
  }
  if (run.filesLeft > 0) {
    std::fprintf(stderr, "quillock: %zu more file%s not done\n", run.filesLeft,
                 run.filesLeft == 1 ? "" : "s");
  }
  std::fflush(nullptr);
  // No screen to restore here; the status says what happened, as for a
  // failure that the job could report itself.
  std::exit(interrupted ? kInterrupted : kFailure);
}

// The job's reports, on standard error instead of the status panel. There
// is no Esc to poll: break signals reach the runtime instead.
class CommandLineReporter final : public cipher::JobReporter {
 public:
  explicit CommandLineReporter(ProgressBar& bar) : bar_(bar) {}

  void Reset() {
    level_ = 0;
    reason_.clear();
  }
  int LevelUsed() const { return level_; }
  const std::string& Reason() const { return reason_; }

  void Level(int level) override { level_ = level; }
  void Progress(int percent) override { bar_.Update(percent); }
  void Complete() override { bar_.Update(100); }
  void AccessDenied() override { reason_ = platform::PendingIoMessage(); }
  void NotEncrypted() override {}
  void UserBreak() override {}
  void Erasing() override { bar_.Phase("erasing the original"); }
  bool BreakRequested() override { return false; }

 private:
  ProgressBar& bar_;
  int level_ = 0;
  std::string reason_;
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
    return "cannot make a temporary file in " + Shown(file.directory) +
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
  return cipher::CheckHeader(bytes, app::State().signature);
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

enum class PasswordOutcome { kOk, kFailed, kUsage };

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
    if (status == platform::SecretStatus::kInterrupted) platform::PollBreak();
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
    if (status == platform::SecretStatus::kInterrupted) platform::PollBreak();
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
    if (status == platform::SecretStatus::kInterrupted) platform::PollBreak();
    if (status != platform::SecretStatus::kOk) {
      Complain("cannot read the password: " + reason);
      return PasswordOutcome::kFailed;
    }
    return CheckRules(password, "");
  }
  if (a.passwordFile) {
    const std::string& path = *a.passwordFile;
    const std::string where = path == "-" ? "standard input" : "password file " + Shown(path);
    std::string reason;
    const platform::SecretStatus status = platform::ReadSecretLine(path, password, reason);
    if (status == platform::SecretStatus::kInterrupted) platform::PollBreak();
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
        Complain(path, "the same file as " + Shown(name) + "; done once");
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

// One job on one file, reported on standard error. True when it was done.
bool RunJob(const std::string& path, uint8_t mode, const Arguments& a,
            const platform::SecretLine* password, CommandLineReporter& reporter, ProgressBar& bar) {
  // The DOS name is found just before the job: an earlier job in the same
  // directory may have changed what the directory holds.
  std::string reason;
  const std::string dosName = platform::DosNameOfHostFile(path, reason);
  if (dosName.empty()) {
    Complain(path, reason + "; left as it is");
    return false;
  }
  if (mode == kEncrypt) app::State().level = a.level;
  reporter.Reset();
  run.lastDone.clear();
  run.currentFile = path;
  bar.Start(Shown(path));
  // A break that the job holds back from the erasure to the rename ends the
  // run only when this job's end has been noted, so the report tells a file
  // that was done from one left as it was.
  platform::BreakDeferral deferral;
  const cipher::JobEnd end = password != nullptr
                                 ? cipher::FileJob(dosName, password->View(), mode, reporter)
                                 : cipher::FileJobWithSeed(dosName, *a.seed, mode, reporter);
  bar.Finish();
  run.currentFile.clear();
  platform::IoResult();
  switch (end) {
    case cipher::JobEnd::Done:
      run.lastDone = path;
      return true;
    case cipher::JobEnd::AccessDenied:
      Complain(path, "access denied" +
                         (reporter.Reason().empty() ? "" : " (" + reporter.Reason() + ")") +
                         "; left as it is");
      return false;
    case cipher::JobEnd::NotEncrypted:
      Complain(path, "not encrypted; left as it is");
      return false;
    case cipher::JobEnd::UserBreak:
      Complain(path, "interrupted; left as it is");
      return false;
  }
  return false;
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
    }
  }

  ProgressBar bar(stderr, platform::IsTerminal(platform::kStandardError),
                  platform::TerminalColumns(platform::kStandardError));
  CommandLineReporter reporter(bar);
  run.bar = &bar;
  const uint8_t mode = a.command == Command::kEncrypt ? kEncrypt : kDecrypt;
  for (size_t i = 0; i < targets.size(); ++i) {
    platform::PollBreak();
    run.filesLeft = targets.size() - i - 1;
    if (!RunJob(targets[i], mode, a, a.seed ? nullptr : &password, reporter, bar)) {
      failed = true;
    }
  }
  run.bar = nullptr;
  run.filesLeft = 0;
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
      std::printf("%s: encrypted, level %d%s, body %lld bytes\n", Shown(path).c_str(), header.level,
                  LevelNote(header.level).c_str(),
                  static_cast<long long>(file.size - static_cast<int64_t>(cipher::kHeaderSize)));
    } else {
      std::printf("%s: not encrypted, %lld bytes\n", Shown(path).c_str(),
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
  for (char c : Shown(text)) {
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
  run.bar = &bar;
  const bool done = RunJob(path, kDecrypt, withSeed, nullptr, reporter, bar);
  run.bar = nullptr;
  if (!done) return kFailure;
  std::printf("%s: decrypted with seed %u\n", Shown(path).c_str(), seed);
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
  const std::string shown = Shown(path);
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
  platform::PollBreak();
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

  app::InitProgramState();
  // Every end the runtime makes from here on (a strict file step that failed,
  // a break signal) is reported here; break signals wait for safe points.
  platform::SetExitHandler(CommandLineExitReport);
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
    case Command::kCheck:
      status = UsageError(a.command, "check is not built yet");
      break;
    case Command::kNone:
      break;
  }
  platform::PollBreak();
  platform::SetExitHandler(nullptr);
  std::fflush(nullptr);
  return status;
}

}  // namespace quillock::cli
