#include "cli/batch_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/format.h"
#include "cipher/keystream.h"
#include "cli/batch_windows.h"
#include "cli/command_line.h"
#include "cli/dispatcher.h"
#include "cli/file_work.h"
#include "cli/json_answers.h"
#include "cli/messages.h"
#include "cli/output_tree.h"
#include "cli/password_source.h"
#include "cli/progress_bar.h"
#include "cli/repair_command.h"
#include "cli/targets.h"
#include "cli/usage_error.h"
#include "platform/host_file.h"
#include "platform/host_stream.h"
#include "platform/runtime.h"
#include "platform/tty_password.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// -j's default: every core up to this many; more rarely pays on one disk.
constexpr int kDefaultMostJobs = 8;

// The percentages of the files at work, each in the slot of its index
// modulo this many: more than a window's targets, so no two files at work
// at once share a slot.
constexpr size_t kPercentSlots = 2 * kWindowTargets;

std::string PassedOverText(Command command, size_t count) {
  const bool one = count == 1;
  return "passed over " + std::to_string(count) + (one ? " file that is " : " files that are ") +
         (command == Command::kEncrypt ? "already encrypted" : "not encrypted");
}

// The files the guard left alone, counted by reason.
std::string GuardSummaryText(size_t tooShort, size_t looksRandom) {
  const size_t all = tooShort + looksRandom;
  std::string text = "left " + std::to_string(all) + (all == 1 ? " file" : " files") +
                     " as they are, as the guard cannot tell whether the password opens them: ";
  if (tooShort > 0) text += std::to_string(tooShort) + " too short to judge";
  if (tooShort > 0 && looksRandom > 0) text += ", ";
  if (looksRandom > 0) text += std::to_string(looksRandom) + " whose output looks random";
  return text + " (--force decrypts them)";
}

int JobCount(const Arguments& a) {
  if (a.jobs) return *a.jobs;
  return std::min(platform::OnlineCores(), kDefaultMostJobs);
}

class BatchRun {
 public:
  BatchRun(const Arguments& a, Targets targets, std::vector<std::string> outputs,
           WorkSettings settings, int jobs)
      : a_(a),
        targets_(std::move(targets)),
        outputs_(std::move(outputs)),
        settings_(settings),
        jobs_(jobs),
        bar_(stderr,
             a.verbosity != Verbosity::kQuiet && platform::IsTerminal(platform::kStandardError),
             platform::TerminalColumns(platform::kStandardError)) {}

  int Run() {
    const bool streaming = a_.toStdout || a_.Filter();
    const size_t count = targets_.Size();
    percents_ = std::make_unique<std::atomic<int>[]>(kPercentSlots);
    totalBytes_ = targets_.workBytes;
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
      const Target& t = targets_.At(i);
      if (a_.json && t.state != TargetState::kWork) return CheckJsonWork(t, settings_);
      if (t.state != TargetState::kWork) return ReportWithoutWork(t, settings_);
      if (a_.command == Command::kCheck) {
        return a_.json ? CheckJsonWork(t, settings_) : CheckWork(t, settings_);
      }
      if (streaming) return StreamWork(t, settings_);
      if (!outputs_.empty()) return OutputWork(t, settings_, outputs_[i]);
      if (together) {
        ProgressReporter reporter([this, i](int p) { SetPercent(i, p); }, nullptr);
        FileReport r = CryptWork(t, settings_, reporter);
        SetPercent(i, 100);
        return r;
      }
      bar_.Start(Shown(t.Path()));
      ProgressReporter reporter([this](int p) { bar_.Update(p); },
                                [this] { bar_.Phase("erasing the original"); });
      FileReport r = CryptWork(t, settings_, reporter);
      bar_.Finish();
      return r;
    };
    d.emit = [&](size_t i, FileReport& report) {
      const Target& t = targets_.At(i);
      // The bar gives way to the messages and comes back below them.
      const bool wipe = together && !report.lines.empty();
      if (wipe) bar_.Finish();
      PrintReport(report);
      failed_ = failed_ || report.failed;
      interrupted_ = interrupted_ || report.interrupted;
      if (report.guard == GuardRefusal::kTooShort) ++tooShort_;
      if (report.guard == GuardRefusal::kLooksRandom) ++looksRandom_;
      if (t.state == TargetState::kWork) {
        ++workStarted_;
        lastDone_ = report.done ? t.Path() : "";
        SetPercent(i, 100);
        // Counted whole: the slot is free for the file that takes it next.
        percents_[i % kPercentSlots] = 0;
      }
      if (wipe) bar_.Start(barLabel_, barStart_);
      if (together) Tick();
      // What the files before this one held goes; this one's size may still count.
      targets_.Release(i);
    };
    d.stopRequested = [] {
      NoteLostOutput();
      return platform::BreakSignalPending();
    };
    if (together) d.tick = [this] { Tick(); };
    // Several files in place: each step of the job for a window of files at
    // once, with one flush for all of them where each job would flush its own.
    const bool inPlace = !streaming && outputs_.empty() && a_.command != Command::kCheck;
    if (together && inPlace) {
      WindowedBatch w;
      w.targets = &targets_;
      w.settings = &settings_;
      w.jobs = jobs_;
      w.single = d.work;
      w.progress = [this](size_t i, int percent) { SetPercent(i, percent); };
      w.emit = d.emit;
      w.stopRequested = d.stopRequested;
      w.tick = d.tick;
      RunInWindows(w);
    } else {
      RunInOrder(d);
    }
    bar_.Finish();

    if (targets_.passedOver > 0 && a_.verbosity != Verbosity::kQuiet) {
      Complain(PassedOverText(a_.command, targets_.passedOver));
    }
    if (tooShort_ + looksRandom_ > 0 && targets_.workable > 1 &&
        a_.verbosity != Verbosity::kQuiet) {
      Complain(GuardSummaryText(tooShort_, looksRandom_));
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
      return kInterrupted;
    }
    return failed_ ? kFailure : kSuccess;
  }

 private:
  // The bytes a file counts for in the bar of several files at once.
  int64_t Weight(size_t i) { return std::max<int64_t>(targets_.At(i).size, 1); }

  // Keeps the running total in step with each file's percentage, so that a
  // tick costs the same however many files the run has.
  void SetPercent(size_t i, int percent) {
    const int before = percents_[i % kPercentSlots].exchange(percent);
    if (before == percent) return;
    doneBytes_ += Weight(i) * percent / 100 - Weight(i) * before / 100;
  }

  // The bar of several files at once: their bytes done over all their bytes.
  void Tick() {
    bar_.Update(totalBytes_ > 0 ? static_cast<int>(doneBytes_.load() * 100 / totalBytes_) : 0);
  }

  const Arguments& a_;
  Targets targets_;
  std::vector<std::string> outputs_;  // -o: each target's result path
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
  size_t tooShort_ = 0;
  size_t looksRandom_ = 0;
  size_t workStarted_ = 0;
  std::string lastDone_;
};

}  // namespace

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
        return kInterrupted;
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
    targets.Add({"-", TargetState::kWork, {}, {}, 0});
    targets.workable = 1;
  } else {
    TargetRules rules;
    rules.command = a.command;
    rules.recursive = a.recursive;
    rules.force = a.force;
    rules.inPlace = !streaming && a.command != Command::kCheck && a.outputDir.empty();
    rules.signature = cipher::kSignature;
    // The bytes of standard output come one file after the other: so does the look.
    rules.threads = streaming ? 1 : static_cast<size_t>(std::max(JobCount(a), 1));
    // A password known already lets the look at each file judge it too.
    const bool judged =
        a.command == Command::kCheck || (a.command == Command::kDecrypt && !streaming && !a.force);
    if (judged && (a.seed || !askLater)) {
      rules.judgeSeed =
          a.seed ? *a.seed : static_cast<uint32_t>(cipher::PasswordHash(password.View()));
    }
    targets = CollectTargets(a.files, rules);
    if (rules.inPlace) {
      MentionLeftovers(targets);
    }
  }
  std::vector<std::string> outputs;
  if (!a.outputDir.empty()) outputs = PlanOutputs(a.outputDir, a.files, targets);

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
        return kInterrupted;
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
  BatchRun run(a, std::move(targets), std::move(outputs), settings, jobs);
  return run.Run();
}

}  // namespace quillock::cli
