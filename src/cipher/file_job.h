// The file job: encrypts or decrypts one file in place. The source is read
// block by block through the cipher into a temporary file beside it; only
// when the result is complete and on the disk is the source wiped and
// deleted, and the temporary file takes its name.
//
// A request goes in and an outcome comes out; progress goes to the reporter
// the caller gives. The job never ends the program and keeps no state of
// the program's: whoever called it decides what a failure means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cipher/format.h"
#include "cipher/job_reporter.h"
#include "platform/host_entry.h"

namespace quillock::cipher {

enum class Direction { kEncrypt, kDecrypt };

struct JobRequest {
  std::string_view name;         // the source: a DOS name as the caller has it
  std::string_view password;     // hashed into the keystream's seed, unless `seed` is given
  std::optional<uint32_t> seed;  // the keystream's seed itself (the command line's --seed)
  Direction direction = Direction::kEncrypt;
  uint8_t level = kFirstLevel;  // the level to encrypt at; a decryption takes the header's
  std::string_view signature = kSignature;  // written into the header, or looked for there
  // The entry as the caller's directory listing found it; when given, the job
  // looks nothing up by name.
  std::optional<platform::HostEntry> entry;
};

// How a job ended. StepFailed and BreakSignal come with the reason and what
// became of the file; neither loses the file.
enum class JobEnd {
  AccessDenied,  // the source could not be opened, or its name could not take the result
  NotEncrypted,  // a file to be decrypted does not start with the signature
  UserBreak,     // the reporter asked for a break (Esc): the source is untouched
  Done,          // the name holds the result
  StepFailed,    // a file step failed after the source was opened
  BreakSignal,   // a break signal arrived before the erasure: the source is untouched
};

// Where the file stands after a failed step or a break signal.
enum class FileLeft {
  kUnchanged,        // the source is whole; a partial result may remain (temporaryFile)
  kReplaced,         // the name holds the finished result, though a later step failed
  kOnlyInTemporary,  // the source is erased; temporaryFile holds the only copy of the result
};

struct JobOutcome {
  JobEnd end = JobEnd::Done;
  // The digit of the header a decryption read (also one outside 1 to 5),
  // whatever the job's end; empty when encrypting or when no header was found.
  std::optional<uint8_t> headerLevel;

  // For StepFailed and BreakSignal only:
  int errorCode = 0;   // the DOS error number of the failed step; kBreakCode for a break signal
  std::string reason;  // in plain words, naming the host path and the system's reason
  FileLeft fileLeft = FileLeft::kUnchanged;
  std::string temporaryFile;  // host path of a temporary file left behind, or empty

  bool Failed() const { return end == JobEnd::StepFailed || end == JobEnd::BreakSignal; }
};

// Runs one job. Break signals are only looked at (never acted on): one that
// arrives before the erasure gives BreakSignal with the source whole; from
// the erasure on it stays pending for the caller, and the job finishes. The
// caller holds breaks back (platform::BreakDeferral) while its reporter may
// reach a safe point of the console.
JobOutcome FileJob(const JobRequest& request, JobReporter& reporter);

// Overwrites the closed file with zeros over its full length, then with the
// 14-byte marker (13, "Sorry Charlie"), each flushed to the disk, and
// deletes it. No step is checked: a failure stays pending for the caller.
void OriginalErasure(std::string_view name, JobReporter& reporter);

// bytesDone / sourceSize x 100, rounded to the nearest with halves up, for
// any 64-bit sizes; 100 when the size is not positive.
int CompletionPercent(int64_t bytesDone, int64_t sourceSize);

// The temporary name in the directory of `realName` (a DOS full name): the
// first of "$$$$$$$$.$$$", "$$$$$$$1.$$$", "$$$$$$$2.$$$", ... that no entry
// there bears; empty when the first kTemporaryNames are all taken.
constexpr int kTemporaryNames = 10000;
// From `firstNumber` on, for a retry after a name was taken meanwhile.
std::string FreeTemporaryName(std::string_view realName, int firstNumber = 0);

}  // namespace quillock::cipher
