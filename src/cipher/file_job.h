// The file job: encrypts or decrypts one file in place. The source is read
// chunk by chunk through the cipher into a temporary file beside it; only
// when the result is complete and on the disk is the source wiped and
// deleted, and the temporary file takes its name.
//
// The result takes the name in one step: the two files exchange their names,
// so that at every moment the name holds either the whole original or the
// whole result, and whatever stands under a temporary name after a crash is
// disposable. Only where the filesystem cannot exchange names does the job
// fall back to wiping the original before the result takes its name.
//
// A job stays bound to the file it read: it locates the file once, keeps its
// directory and the file itself open, holds an advisory lock on both files,
// and before the wipe checks that the name still leads to the same,
// unchanged file. It wipes through its own descriptor and deletes and
// renames relative to the kept directory, so a name swapped for a link, a
// second job or a new version saved meanwhile cannot make it wipe or replace
// anything but the file it read.
//
// A request goes in and an outcome comes out; progress goes to the reporter
// the caller gives. The job never ends the program and keeps no state of
// the program's: whoever called it decides what a failure means. Jobs given
// a host path or an entry share nothing, so several may run at once on
// different files, each on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cipher/crypt_stage.h"
#include "cipher/format.h"
#include "cipher/job_reporter.h"
#include "platform/dos_error.h"
#include "platform/host_entry.h"

namespace quillock::platform {
class DeferredCloser;
}

namespace quillock::cipher {

// The job reads and writes in chunks of this size (the cipher works in
// kBlockSize position units inside each); its buffer is allocated once per
// job. The reporter hears of progress, and is polled for a break, once per
// chunk. Measured with bench/bench_file_job.cpp: a chunk that stays in the
// processor's second-level cache while it is read, transformed and written
// keeps a job on tmpfs at the speed of a plain copy, where 1 MiB chunks cost a
// third more; on a disk every size from 64 KiB up is the same.
constexpr std::size_t kChunkSize = std::size_t{128} << 10;

struct JobRequest {
  // The source, in one of three forms; the first one given counts.
  // The entry as the caller's directory listing found it: the job looks
  // nothing up by name (`name` stays what the caller shows).
  std::optional<platform::HostEntry> entry;
  // A host path as the command line has it: no DOS names, no listing.
  std::string_view hostPath;
  // A DOS name as the screens have it, resolved once at the start through
  // the process's memory of DOS names (not for jobs on several threads).
  std::string_view name;

  std::string_view password;     // hashed into the keystream's seed, unless `seed` is given
  std::optional<uint32_t> seed;  // the keystream's seed itself (the command line's --seed)
  Direction direction = Direction::kEncrypt;
  uint8_t level = kFirstLevel;  // the level to encrypt at; a decryption takes the header's
  std::string_view signature = kSignature;  // written into the header, or looked for there
  // Go ahead on a file that has other hard links; the wipe then reaches
  // every one of them. Without it such a file is refused.
  bool force = false;
  // The result gets the source's modification time (the command line keeps
  // it, as a copy with -p would); otherwise it is a new file of now.
  bool keepModificationTime = false;
  // The size of the job's reads and writes: kChunkSize unless the benchmark
  // tries others (0 counts as kChunkSize).
  std::size_t chunkSize = kChunkSize;
  // Where the search for a free temporary name starts: a caller with many
  // jobs at once in one directory gives each its own, so that none tries
  // every name the others took first.
  int temporaryHint = 0;
  // Where the source's descriptor goes once the source is wiped and its
  // name removed, instead of being closed by the job: that close frees the
  // blocks, which on some disks waits for them to be discarded. The caller
  // keeps it alive until it has drained it. Null: the job closes it.
  platform::DeferredCloser* closer = nullptr;
};

// How a job ended. StepFailed and BreakSignal come with the reason and what
// became of the file; neither loses the file.
enum class JobEnd {
  AccessDenied,  // refused, every file left as it is: see JobOutcome::refusal
  NotEncrypted,  // a file to be decrypted does not start with the signature
  UserBreak,     // the reporter asked for a break (Esc): the source is untouched
  Done,          // the name holds the result
  StepFailed,    // a file step failed after the source was opened
  BreakSignal,   // a break signal arrived before the erasure: the source is untouched
};

// Why a job was refused (JobEnd::AccessDenied). The screens show one message
// for all of them; the command line says which.
enum class JobRefusal {
  kNone,
  kCannotOpen,  // the source could not be opened, or its name could not take the result
  kInUse,       // another job holds the file (or the temporary file)
  kOtherLinks,  // the file has other hard links, and the request has no `force`
  kProtected,   // the file or its directory has the immutable or append-only attribute
  kChanged,     // the name led elsewhere, or the file changed, before the wipe
};

// Where the file stands after a failed step or a break signal.
enum class FileLeft {
  kUnchanged,  // the source is whole; a partial result may remain (temporaryFile)
  // The name holds the finished result, though a later step failed; a
  // temporaryFile holds what is left of the original, to be erased.
  kReplaced,
  kOnlyInTemporary,  // the source is erased; temporaryFile holds the only copy of the result
  kNameTaken,        // the source is erased, and another file took the name from the result
};

struct JobOutcome {
  JobEnd end = JobEnd::Done;
  // The digit of the header a decryption read (also one outside 1 to 5),
  // whatever the job's end; empty when encrypting or when no header was found.
  std::optional<uint8_t> headerLevel;

  JobRefusal refusal = JobRefusal::kNone;  // for AccessDenied
  // For AccessDenied, StepFailed and BreakSignal: in plain words, naming the
  // host path and the system's reason where there is one ("in use by another
  // job", "has 2 other hard links", "cannot open /x/y: Permission denied").
  std::string reason;

  // For StepFailed and BreakSignal only:
  int errorCode = 0;  // the DOS error number of the failed step; kBreakCode for a break signal
  FileLeft fileLeft = FileLeft::kUnchanged;
  std::string temporaryFile;  // host path of a temporary file left behind, or empty

  bool Failed() const { return end == JobEnd::StepFailed || end == JobEnd::BreakSignal; }
};

// Whether a phase of a BoundJob flushes what it changed, or leaves that to
// its caller, who flushes for many jobs at once and then calls FlushSkipped
// (or an equivalent) on each before the next phase.
enum class Flush { kOwn, kByCaller };

// One job, phase by phase, for callers that do each phase for many files
// before the next. Each phase returns true when the job goes on to the
// next one, false when it has ended (Outcome says how). FileJob is the
// four phases in order, each with its own flushes.
class BoundJob {
 public:
  BoundJob(const JobRequest& request, JobReporter& reporter);
  ~BoundJob();
  BoundJob(const BoundJob&) = delete;
  BoundJob& operator=(const BoundJob&) = delete;

  // Opens, locks and looks at the source and writes the result into a
  // temporary file beside it, then flushes the result and the directory.
  // With Flush::kByCaller it starts the result's writeback instead and gives
  // its buffer back: a caller that holds many jobs between the phases holds
  // no chunk for each.
  bool Transform(Flush flush = Flush::kOwn);
  // Checks that the name still leads to the unchanged source, exchanges the
  // names of source and result, flushes the directory, and checks that the
  // temporary name now leads to the source. Where the filesystem cannot
  // exchange names this is the check alone.
  bool Commit(Flush flush = Flush::kOwn);
  // Erases the source through the job's descriptor: zeros, flush, marker,
  // flush (the last one the caller's with Flush::kByCaller).
  bool Wipe(Flush flush = Flush::kOwn);
  // For a caller that flushes for many jobs at once, the whole wipe
  // without the cut and without a flush of its own: zeros,
  // then the marker over their start, the file left at its length for
  // Finish to delete, so that its blocks are freed once, by the delete. The
  // caller flushes once before Finish. (A leftover of a crash before the
  // delete is the marker and zeros, which a repair tells as erased.)
  bool WipeInPlace();
  // Removes the temporary name and flushes the directory (or, where names
  // could not be exchanged, gives the result the name), then checks that
  // the name leads to the result.
  bool Finish(Flush flush = Flush::kOwn);

  // The flushes the last phase left to the caller; the first failure ends
  // the job as that phase's own flush would have.
  bool FlushSkipped();
  // The caller did those flushes itself, for many jobs at once, and got
  // `status`: a failure ends the job as the phase's own flush would have.
  // After Finish(Flush::kByCaller) the job is done unless this fails.
  bool Flushed(const platform::IoStatus& status);

  bool Ended() const;
  const JobOutcome& Outcome() const;
  JobOutcome TakeOutcome();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs one job. Break signals are only looked at (never acted on): one that
// arrives before the erasure gives BreakSignal with the source whole; from
// the erasure on it stays pending for the caller, and the job finishes. The
// caller holds breaks back (platform::BreakDeferral) while its reporter may
// reach a safe point of the console.
JobOutcome FileJob(const JobRequest& request, JobReporter& reporter);

// "$$$$$$$$.$$$" for 0, "$$$$$$$1.$$$" for 1, and so on.
std::string TemporaryFileName(int number);
// Whether a name is one of those: a job's temporary file, or its leftover.
bool IsTemporaryName(std::string_view name);

// The temporary file is the first of "$$$$$$$$.$$$", "$$$$$$$1.$$$",
// "$$$$$$$2.$$$", ... that can be created beside the source where nothing
// stands; the job tries at most this many.
constexpr int kTemporaryNames = 10000;

}  // namespace quillock::cipher
