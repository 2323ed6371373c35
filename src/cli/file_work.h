// The work on one file of a run, as one call that returns what is to be
// said about the file and how it went; the dispatcher prints it in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/key_judgement.h"
#include "cipher/file_job.h"
#include "cipher/job_reporter.h"
#include "cli/arguments.h"
#include "cli/dispatcher.h"
#include "cli/targets.h"

namespace quillock::cli {

struct WorkSettings {
  Command command = Command::kNone;
  uint32_t seed = 0;  // the password's hash, or --seed
  uint8_t level = 1;  // to encrypt at
  bool force = false;
  Verbosity verbosity = Verbosity::kNormal;
  unsigned searchThreads = 0;  // for the guard's seed search; 0: every processor
};

// The job's progress, passed on to whoever shows it.
class ProgressReporter final : public cipher::JobReporter {
 public:
  using Sink = std::function<void(int percent)>;
  ProgressReporter(Sink progress, std::function<void()> erasing)
      : progress_(std::move(progress)), erasing_(std::move(erasing)) {}
  void Progress(int percent) override {
    if (progress_) progress_(percent);
  }
  void Complete() override {
    if (progress_) progress_(100);
  }
  void Erasing() override {
    if (erasing_) erasing_();
  }

 private:
  Sink progress_;
  std::function<void()> erasing_;
};

// A target that is not to be worked on: what is said about it.
FileReport ReportWithoutWork(const Target& target, const WorkSettings& settings);

// The guard's refusal of a decryption whose output the password does not
// show to be real data, in the words every road uses, and its kind.
inline constexpr const char* kForceDecrypts = " (--force decrypts anyway)";
std::string CannotTell(analysis::OutputVerdict verdict);
GuardRefusal RefusalOf(analysis::OutputVerdict verdict);

// Encrypts or decrypts the file in place. A decryption is judged first by
// the guard unless `force`: a password that plainly does not open the file
// leaves it as it is.
FileReport CryptWork(const Target& target, const WorkSettings& settings,
                     cipher::JobReporter& reporter);

// CryptWork in two halves around the job, for a batch that runs each step
// of the job for many files at once: the request for the file's job, or
// the report of a file the guard leaves alone (then no job is to run) ...
std::optional<FileReport> CryptRequest(const Target& target, const WorkSettings& settings,
                                       cipher::JobRequest& request);
// ... and the report of the job's outcome.
FileReport CryptReport(const Target& target, const WorkSettings& settings,
                       const cipher::JobOutcome& outcome);

// What check finds about one file, before it is put in words.
enum class CheckAnswer { kOpens, kDoesNotOpen, kCannotTell, kAnyPassword };
struct CheckResult {
  bool ok = false;     // false: `reason` says why the file could not be judged
  std::string reason;  // in the system's words
  bool encrypted = false;
  uint8_t level = 0;
  CheckAnswer answer = CheckAnswer::kCannotTell;
};
CheckResult CheckFile(const Target& target, const WorkSettings& settings);

// Tells whether the password opens the file; changes nothing.
FileReport CheckWork(const Target& target, const WorkSettings& settings);

// Encrypts or decrypts the file (or standard input for "-") to standard output.
FileReport StreamWork(const Target& target, const WorkSettings& settings);

}  // namespace quillock::cli
