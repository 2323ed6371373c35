#include "cli/command_line.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "cli/arguments.h"
#include "cli/dispatcher.h"
#include "cli/file_work.h"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "cli/mount_command.h"
#include "cli/password_rules.h"
#include "cli/password_source.h"
#include "cli/progress_bar.h"
#include "cli/recover.h"
#include "cli/targets.h"
#include "platform/host_file.h"
#include "platform/host_stream.h"
#include "platform/runtime.h"
#include "platform/tty_password.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// -j's default: every core up to this many; more rarely pays on one disk.
constexpr int kDefaultMostJobs = 8;

int UsageError(Command command, std::string_view message) {
  Complain(message);
  const std::string name = command == Command::kNone ? "" : std::string(" ") + CommandName(command);
  std::fprintf(stderr, "Try 'quillock%s --help' for more information.\n", name.c_str());
  return kUsage;
}

// A break ends the run here: the exit status is 128 + the signal's number.
[[noreturn]] void EndInterrupted() {
  std::fflush(nullptr);
  platform::EndProgram(platform::kBreakCode);
}

void Print(const FileReport& report) {
  for (const ReportLine& line : report.lines) {
    // What went to standard output before shows before a message after it.
    if (line.stream == Stream::kErr) std::fflush(stdout);
    std::FILE* to = line.stream == Stream::kOut ? stdout : stderr;
    std::fputs(line.text.c_str(), to);
    std::fputc('\n', to);
  }
  std::fflush(stdout);
}

std::string PassedOverText(Command command, size_t count) {
  const bool one = count == 1;
  return "passed over " + std::to_string(count) + (one ? " file that is " : " files that are ") +
         (command == Command::kEncrypt ? "already encrypted" : "not encrypted");
}

int JobCount(const Arguments& a) {
  if (a.jobs) return *a.jobs;
  return std::min(platform::OnlineCores(), kDefaultMostJobs);
}

// ---- encrypt, decrypt, check ----

class BatchRun {
 public:
  BatchRun(const Arguments& a, Targets targets, WorkSettings settings, int jobs)
      : a_(a),
        targets_(std::move(targets)),
        settings_(settings),
        jobs_(jobs),
        bar_(stderr,
             a.verbosity != Verbosity::kQuiet && platform::IsTerminal(platform::kStandardError),
             platform::TerminalColumns(platform::kStandardError)) {}

  int Run() {
    const bool streaming = a_.toStdout || a_.Filter();
    const size_t count = targets_.list.size();
    percents_ = std::make_unique<std::atomic<int>[]>(count);
    for (size_t i = 0; i < count; ++i) {
      if (targets_.list[i].state == TargetState::kWork) totalBytes_ += Weight(i);
    }
    const bool together = jobs_ > 1 && count > 1;
    if (together) {
      barLabel_ = std::to_string(targets_.workable) + (targets_.workable == 1 ? " file" : " files");
      barStart_ = ProgressBar::Clock::now();
      bar_.Start(barLabel_, barStart_);
    }

    Dispatch d;
    d.count = count;
    d.jobs = jobs_;
    d.work = [&](size_t i) -> FileReport {
      const Target& t = targets_.list[i];
      if (t.state != TargetState::kWork) return ReportWithoutWork(t, settings_);
      if (a_.command == Command::kCheck) return CheckWork(t, settings_);
      if (streaming) return StreamWork(t, settings_);
      if (together) {
        ProgressReporter reporter([this, i](int p) { SetPercent(i, p); }, nullptr);
        FileReport r = CryptWork(t, settings_, reporter);
        SetPercent(i, 100);
        return r;
      }
      bar_.Start(Shown(t.path));
      ProgressReporter reporter([this](int p) { bar_.Update(p); },
                                [this] { bar_.Phase("erasing the original"); });
      FileReport r = CryptWork(t, settings_, reporter);
      bar_.Finish();
      return r;
    };
    d.emit = [&](size_t i, FileReport& report) {
      const Target& t = targets_.list[i];
      // The bar gives way to the messages and comes back below them.
      const bool wipe = together && !report.lines.empty();
      if (wipe) bar_.Finish();
      Print(report);
      failed_ = failed_ || report.failed;
      interrupted_ = interrupted_ || report.interrupted;
      if (t.state == TargetState::kWork) {
        ++workStarted_;
        lastDone_ = report.done ? t.path : "";
        SetPercent(i, 100);
      }
      if (wipe) bar_.Start(barLabel_, barStart_);
      if (together) Tick();
    };
    d.stopRequested = [] { return platform::BreakSignalPending(); };
    if (together) d.tick = [this] { Tick(); };
    RunInOrder(d);
    bar_.Finish();

    if (targets_.passedOver > 0 && a_.verbosity != Verbosity::kQuiet) {
      Complain(PassedOverText(a_.command, targets_.passedOver));
    }
    if (interrupted_ || platform::BreakSignalPending()) {
      if (!interrupted_) {
        if (!lastDone_.empty()) {
          Complain(lastDone_, "done, then interrupted");
        } else {
          Complain("interrupted");
        }
      }
      const size_t left = targets_.workable - std::min(targets_.workable, workStarted_);
      if (left > 0) {
        std::fprintf(stderr, "quillock: %zu more file%s not done\n", left, left == 1 ? "" : "s");
      }
      EndInterrupted();
    }
    return failed_ ? kFailure : kSuccess;
  }

 private:
  // The bytes a file counts for in the bar of several files at once.
  int64_t Weight(size_t i) const { return std::max<int64_t>(targets_.list[i].size, 1); }

  // Keeps the running total in step with each file's percentage, so that a
  // tick costs the same however many files the run has.
  void SetPercent(size_t i, int percent) {
    const int before = percents_[i].exchange(percent);
    if (before == percent) return;
    doneBytes_ += Weight(i) * percent / 100 - Weight(i) * before / 100;
  }

  // The bar of several files at once: their bytes done over all their bytes.
  void Tick() {
    bar_.Update(totalBytes_ > 0 ? static_cast<int>(doneBytes_.load() * 100 / totalBytes_) : 0);
  }

  const Arguments& a_;
  Targets targets_;
  WorkSettings settings_;
  int jobs_;
  ProgressBar bar_;
  std::string barLabel_;
  ProgressBar::Clock::time_point barStart_{};
  std::unique_ptr<std::atomic<int>[]> percents_;
  std::atomic<int64_t> doneBytes_ = 0;
  int64_t totalBytes_ = 0;
  bool failed_ = false;
  bool interrupted_ = false;
  size_t workStarted_ = 0;
  std::string lastDone_;
};

int RunBatch(const Arguments& a) {
  const bool streaming = a.toStdout || a.Filter();
  const bool encrypting = a.command == Command::kEncrypt;

  // The password source is looked at before anything is said about a file.
  platform::SecretLine password;
  bool askLater = false;
  if (!a.seed) {
    std::string usage;
    switch (ReadPasswordSource(a, password, askLater, usage)) {
      case PasswordOutcome::kOk:
        break;
      case PasswordOutcome::kFailed:
        return kFailure;
      case PasswordOutcome::kUsage:
        return UsageError(a.command, usage);
      case PasswordOutcome::kInterrupted:
        Complain("interrupted");
        EndInterrupted();
    }
  }
  if (streaming && !a.force && platform::IsTerminal(platform::kStandardOutputFd)) {
    Complain(std::string("standard output is a terminal: the ") +
             (encrypting ? "encrypted" : "decrypted") +
             " bytes are not written there (--force writes them)");
    return kFailure;
  }

  Targets targets;
  if (a.Filter()) {
    targets.list.push_back({"-", TargetState::kWork, {}, {}, 0});
    targets.workable = 1;
  } else {
    TargetRules rules;
    rules.command = a.command;
    rules.recursive = a.recursive;
    rules.force = a.force;
    rules.inPlace = !streaming && a.command != Command::kCheck;
    rules.signature = cipher::kSignature;
    // A password known already lets the look at each file judge it too.
    const bool judged =
        a.command == Command::kCheck || (a.command == Command::kDecrypt && !streaming && !a.force);
    if (judged && (a.seed || !askLater)) {
      rules.judgeSeed =
          a.seed ? *a.seed : static_cast<uint32_t>(cipher::PasswordHash(password.View()));
    }
    targets = CollectTargets(a.files, rules);
  }

  // On a terminal the password is asked only when some file can be done.
  if (askLater && targets.workable > 0) {
    switch (AskPassword(password, encrypting)) {
      case PasswordOutcome::kOk:
        break;
      case PasswordOutcome::kFailed:
      case PasswordOutcome::kUsage:
        return kFailure;
      case PasswordOutcome::kInterrupted:
        Complain("interrupted");
        EndInterrupted();
    }
  }

  WorkSettings settings;
  settings.command = a.command;
  settings.seed = a.seed ? *a.seed : static_cast<uint32_t>(cipher::PasswordHash(password.View()));
  password.Clear();
  settings.level = a.level;
  settings.force = a.force;
  settings.verbosity = a.verbosity;

  int jobs = JobCount(a);
  // The bytes of standard output come one file after the other.
  if (streaming) jobs = 1;
  // The cores no file needs go to the guard's seed search: one file gets them all.
  jobs = static_cast<int>(std::clamp<size_t>(targets.workable, 1, static_cast<size_t>(jobs)));
  settings.searchThreads = static_cast<unsigned>(std::max(1, platform::OnlineCores() / jobs));
  BatchRun run(a, std::move(targets), settings, jobs);
  return run.Run();
}

// ---- info ----

std::string LevelNote(uint8_t level) {
  return cipher::IsTransformLevel(level) ? ""
                                         : " (a level without transform: the body is stored as "
                                           "it is, and any password opens it)";
}

int RunInfo(const Arguments& a) {
  TargetRules rules;
  rules.command = Command::kInfo;
  rules.recursive = a.recursive;
  rules.signature = cipher::kSignature;
  const Targets targets = CollectTargets(a.files, rules);
  bool failed = false;
  for (const Target& t : targets.list) {
    if (t.state == TargetState::kRefused) {
      std::fflush(stdout);
      Complain(t.path, t.message);
      failed = true;
      continue;
    }
    if (t.header.encrypted) {
      std::printf("%s: encrypted, level %d%s, body %lld bytes\n", Shown(t.path).c_str(),
                  t.header.level, LevelNote(t.header.level).c_str(),
                  static_cast<long long>(t.size - static_cast<int64_t>(cipher::kHeaderSize)));
    } else {
      std::printf("%s: not encrypted, %lld bytes\n", Shown(t.path).c_str(),
                  static_cast<long long>(t.size));
    }
  }
  std::fflush(stdout);
  return failed ? kFailure : kSuccess;
}

// ---- recover ----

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
int WriteRecovered(const std::string& path, uint32_t seed) {
  TargetRules rules;
  rules.command = Command::kDecrypt;
  rules.inPlace = true;
  rules.signature = cipher::kSignature;
  const Targets targets = CollectTargets({path}, rules);
  const Target& target = targets.list.front();
  if (target.state == TargetState::kRefused) {
    Complain(path, "not written: " + target.message);
    return kFailure;
  }
  WorkSettings settings;
  settings.command = Command::kDecrypt;
  settings.seed = seed;
  settings.force = true;  // the search has just judged the seed
  ProgressBar bar(stderr, platform::IsTerminal(platform::kStandardError),
                  platform::TerminalColumns(platform::kStandardError));
  bar.Start(Shown(path));
  ProgressReporter reporter([&bar](int p) { bar.Update(p); },
                            [&bar] { bar.Phase("erasing the original"); });
  const FileReport report = CryptWork(target, settings, reporter);
  bar.Finish();
  Print(report);
  if (report.interrupted) EndInterrupted();
  if (!report.done) return kFailure;
  if (platform::BreakSignalPending()) {
    Complain(path, "done, then interrupted");
    EndInterrupted();
  }
  std::printf("%s: decrypted with seed %u\n", Shown(path).c_str(), seed);
  return kSuccess;
}

int RunRecover(const Arguments& a) {
  const std::string& path = a.files.front();
  TargetRules rules;
  rules.command = Command::kInfo;
  rules.signature = cipher::kSignature;
  const Targets targets = CollectTargets({path}, rules);
  if (targets.list.front().state == TargetState::kRefused) {
    Complain(path, targets.list.front().message);
    return kFailure;
  }
  std::vector<uint8_t> start(cipher::kHeaderSize + kSearchSample);
  std::string reason;
  const int64_t count = platform::ReadHostFileStart(path, start, reason);
  if (count < 0) {
    Complain(path, reason);
    return kFailure;
  }
  start.resize(static_cast<size_t>(count));
  const cipher::HeaderCheck header = cipher::CheckHeader(start, cipher::kSignature);
  if (!header.encrypted) {
    Complain(path, "not encrypted; nothing to recover");
    return kFailure;
  }
  const std::string shown = Shown(path);
  const long long bodySize =
      targets.list.front().size - static_cast<long long>(cipher::kHeaderSize);
  std::printf("%s: encrypted at level %d, body %lld bytes\n", shown.c_str(), header.level,
              bodySize);
  if (!cipher::IsTransformLevel(header.level) || bodySize <= 0) {
    std::printf("%s: %s, so any password or seed opens it\n", shown.c_str(),
                bodySize <= 0 ? "the body is empty"
                              : "the level has no transform and the body is stored as it is");
    std::fflush(stdout);
    return a.write ? WriteRecovered(path, 0) : kSuccess;
  }

  const std::span<const uint8_t> body =
      std::span<const uint8_t>(start).subspan(cipher::kHeaderSize);
  const SeedSearch search = SearchSeeds(body, header.level, static_cast<size_t>(a.maxCandidates));
  if (platform::BreakSignalPending()) {
    Complain("interrupted");
    EndInterrupted();
  }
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
  return WriteRecovered(path, best);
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
    case Command::kCheck:
      status = RunBatch(a);
      break;
    case Command::kInfo:
      status = RunInfo(a);
      break;
    case Command::kRecover:
      status = RunRecover(a);
      break;
    case Command::kMount:
      status = RunMountCommand(a);
      break;
    case Command::kNone:
      break;
  }
  std::fflush(nullptr);
  if (platform::BreakSignalPending()) {
    Complain("interrupted");
    EndInterrupted();
  }
  return status;
}

}  // namespace quillock::cli
