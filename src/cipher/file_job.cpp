#include "cipher/file_job.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "cipher/crypt_stage.h"
#include "cipher/file_wipe.h"
#include "cipher/keystream.h"
#include "platform/batch_flush.h"
#include "platform/bound_files.h"
#include "platform/deferred_close.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/transfer_buffer.h"
#include "platform/write_ahead.h"

namespace quillock::cipher {

namespace {

using platform::DosFile;
using platform::FileStamp;
using platform::HostDirectory;
using platform::IoStatus;

constexpr std::string_view kTemporaryExtension = ".$$$";
constexpr size_t kTemporaryBaseLength = 8;

// The size of the job's one buffer, which every chunk and the erasure's
// zeros pass through. `fileSize`, when known, keeps the buffer of a small
// file small: a batch of small files should not clear a whole chunk for each.
std::size_t BufferSize(std::size_t chunkSize, int64_t fileSize = -1) {
  // At least a header's worth, and a position cycle for sense.
  std::size_t size = chunkSize == 0 ? kChunkSize : std::max<std::size_t>(chunkSize, kBlockSize);
  if (fileSize >= 0 && static_cast<uint64_t>(fileSize) < size) {
    size = std::max<std::size_t>(static_cast<std::size_t>(fileSize), kBlockSize);
  }
  return size;
}

// The buffer a thread's jobs left to their caller's flushes hand on to the
// next: each job would otherwise take a page-aligned block of its own from
// the thread's arena and leave a hole there between the jobs' states.
thread_local platform::TransferBuffer spareBuffer;

bool TakeBuffer(platform::TransferBuffer& buffer, std::size_t size) {
  // One read of a file smaller than the buffer takes all of it either way.
  if (spareBuffer.data() != nullptr && spareBuffer.size() >= size) {
    buffer = std::move(spareBuffer);
    spareBuffer = platform::TransferBuffer();
    return true;
  }
  return buffer.Allocate(size);
}

// A failure kept for a later step: no more than a null pointer while all
// goes well, as it does for nearly every job a window holds.
class LaterFailure {
 public:
  bool Ok() const { return status_ == nullptr; }
  const IoStatus& Status() const { return *status_; }
  LaterFailure& operator=(IoStatus status) {
    status_ = status.Ok() ? nullptr : std::make_unique<IoStatus>(std::move(status));
    return *this;
  }
  IoStatus Take() {
    IoStatus status = status_ ? std::move(*status_) : IoStatus{};
    status_ = nullptr;
    return status;
  }

 private:
  std::unique_ptr<IoStatus> status_;
};

// One job's files and what it has found out so far. The temporary file is
// ours only once we created it.
struct Job {
  Job(const JobRequest& r, JobReporter& rep) : request(r), reporter(rep) {}
  const JobRequest& request;
  JobReporter& reporter;
  HostDirectory dir;  // holds the source itself; every name of the job is relative to it
  std::string name;   // the source's exact host name there
  DosFile source;
  FileStamp stamp;  // the source as it was opened
  DosFile temp;
  // Which temporary name the job made (TemporaryFileName), kept as its
  // number; none until created, and again once it is gone.
  int tempNumber = -1;
  platform::TransferBuffer buffer;
  JobOutcome outcome;
  bool ended = false;
  // The names were exchanged: the name holds the result, the temporary name
  // the source.
  bool exchanged = false;
  LaterFailure erasure;  // the wipe's first failure
  // Flushes a phase left to its caller.
  bool tempFlushSkipped = false;
  bool dirFlushSkipped = false;
  bool sourceFlushSkipped = false;
};

bool HasTemporary(const Job& job) {
  return job.tempNumber >= 0;
}
std::string TempName(const Job& job) {
  return TemporaryFileName(job.tempNumber);
}

// Every way a phase ends the job returns false, so that `return Ended(...)`
// reads as the phase's answer.
bool Ended(Job& job, JobEnd end) {
  job.outcome.end = end;
  job.ended = true;
  return false;
}

// Before the erasure the source is whole: the partial result goes. False
// when it stays, with the reason in `failure`.
bool RemoveTemporary(Job& job, IoStatus& failure) {
  if (job.temp.IsOpen()) static_cast<void>(platform::TryCloseFile(job.temp));
  if (!HasTemporary(job)) return true;
  failure = platform::TryRemoveEntry(job.dir, TempName(job));
  if (!failure.Ok()) return false;
  job.tempNumber = -1;
  return true;
}

// Ends the job before the erasure with the source whole: StepFailed or
// BreakSignal, naming a temporary file that could not be removed.
bool Abandon(Job& job, JobEnd end, int code, std::string reason) {
  IoStatus removal;
  if (!RemoveTemporary(job, removal)) job.outcome.temporaryFile = job.dir.PathOf(TempName(job));
  job.outcome.errorCode = code;
  job.outcome.reason = std::move(reason);
  job.outcome.fileLeft = FileLeft::kUnchanged;
  return Ended(job, end);
}

bool Failed(Job& job, const IoStatus& status) {
  return Abandon(job, JobEnd::StepFailed, status.dosCode, platform::IoMessage(status));
}

// Refuses the file with every file as it was. A temporary file that cannot
// be removed again makes it a failed step, so that the caller names it.
bool Refuse(Job& job, JobRefusal refusal, std::string reason) {
  IoStatus removal;
  if (!RemoveTemporary(job, removal)) return Failed(job, removal);
  job.outcome.refusal = refusal;
  job.outcome.reason = std::move(reason);
  job.reporter.AccessDenied();
  return Ended(job, JobEnd::AccessDenied);
}

bool Refuse(Job& job, JobRefusal refusal, const IoStatus& status) {
  return Refuse(job, refusal, platform::IoMessage(status));
}

// A step failed once the result bore the name: what the name and the
// temporary name hold now is given by `left`.
bool FailedAfter(Job& job, const IoStatus& status, FileLeft left) {
  job.outcome.reason = platform::IoMessage(status);
  job.outcome.errorCode = status.dosCode;
  job.outcome.fileLeft = left;
  job.outcome.temporaryFile = HasTemporary(job) ? job.dir.PathOf(TempName(job)) : std::string();
  return Ended(job, JobEnd::StepFailed);
}

// Break signals are only noted while the job runs and looked at where the
// partial result can still be removed.
bool BreakArrived() {
  return platform::BreakSignalPending();
}

bool BreakEnd(Job& job) {
  return Abandon(job, JobEnd::BreakSignal, platform::kBreakCode, "stopped by a break signal");
}

// Where the request's source is: the directory that holds the file itself
// and its exact name there.
IoStatus Locate(const JobRequest& request, platform::HostEntry& entry) {
  if (request.entry) return platform::TryLocateEntry(*request.entry, entry);
  if (!request.hostPath.empty()) return platform::TryLocateHostFile(request.hostPath, entry);
  return platform::TryLocateDosFile(request.name, entry);
}

std::string OtherLinks(uint64_t links) {
  const uint64_t others = links - 1;
  return "has " + std::to_string(others) + " other hard link" + (others == 1 ? "" : "s");
}

std::string ProtectionReason(uint32_t flags, bool directory) {
  const std::string whose = directory ? "its directory has the " : "has the ";
  return whose + ((flags & platform::kImmutable) != 0 ? "immutable" : "append-only") + " attribute";
}

// Opens, locks and looks at the source; false when the job ends here.
bool Bind(Job& job) {
  const JobRequest& request = job.request;
  platform::HostEntry entry;
  if (IoStatus status = Locate(request, entry); !status.Ok()) {
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  job.name = entry.name;
  if (IoStatus status = platform::TryOpenEntryDirectory(job.dir, entry); !status.Ok()) {
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  if (IoStatus status = platform::TryOpenEntry(job.source, job.dir, job.name); !status.Ok()) {
    // The attributes are named as they are found after the open, below.
    if (status.protection != platform::kNoProtection) {
      return Refuse(job, JobRefusal::kProtected, status.reason);
    }
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  bool busy = false;
  if (IoStatus status = platform::TryLockFile(job.source, busy); !status.Ok()) {
    if (busy) return Refuse(job, JobRefusal::kInUse, "in use by another job");
    return Failed(job, status);
  }
  if (IoStatus status = platform::TryStampOf(job.source, job.stamp); !status.Ok()) {
    return Failed(job, status);
  }
  if (job.stamp.links > 1 && !request.force) {
    return Refuse(job, JobRefusal::kOtherLinks, OtherLinks(job.stamp.links));
  }
  if (const uint32_t flags = platform::ProtectionOf(job.source); flags != 0) {
    return Refuse(job, JobRefusal::kProtected, ProtectionReason(flags, false));
  }
  if (const uint32_t flags = platform::ProtectionOf(job.dir); flags != 0) {
    return Refuse(job, JobRefusal::kProtected, ProtectionReason(flags, true));
  }
  // A file whose name could not be given to the result (a directory that
  // takes no writes, someone else's file in a sticky one) is refused here,
  // while it is whole, rather than wiped and left behind a marker.
  if (IoStatus status = platform::TryCanReplaceIn(job.dir, job.stamp); !status.Ok()) {
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  return true;
}

// The first free temporary name, by trying: nothing that stands there is
// ever cut, and no listing is read.
bool CreateTemporary(Job& job) {
  const int hint = std::clamp(job.request.temporaryHint, 0, kTemporaryNames - 1);
  for (int tried = 0; tried < kTemporaryNames; ++tried) {
    const std::string name = TemporaryFileName((hint + tried) % kTemporaryNames);
    const IoStatus status = platform::TryCreateEntry(job.temp, job.dir, name);
    if (status.kind == platform::IoKind::kExists) continue;
    if (!status.Ok()) return Failed(job, status);
    job.tempNumber = (hint + tried) % kTemporaryNames;
    bool busy = false;
    if (IoStatus locked = platform::TryLockFile(job.temp, busy); !locked.Ok()) {
      // Another job took it as its source in the moment since we made it.
      if (busy) return Refuse(job, JobRefusal::kInUse, "in use by another job");
      return Failed(job, locked);
    }
    return true;
  }
  return Failed(job, platform::IoFailure(platform::dos_error::kAccessDenied, "cannot create",
                                         job.dir.PathOf(TemporaryFileName(0)),
                                         "every temporary name beside the file is taken"));
}

std::string ChangedReason(const Job& job) {
  const char* verb = job.request.direction == Direction::kEncrypt ? "encrypted" : "decrypted";
  return std::string("changed while it was being ") + verb;
}

// Whether the name still leads to the file the job read, as it was read;
// false when it does not, or when that cannot be told.
bool CheckUnchanged(Job& job) {
  FileStamp now;
  const IoStatus named = platform::TryStampOfEntry(job.dir, job.name, now);
  FileStamp opened;
  const IoStatus held = platform::TryStampOf(job.source, opened);
  if (!held.Ok()) return Failed(job, held);
  if (!named.Ok() && named.kind != platform::IoKind::kNotFound) {
    return Failed(job, named);
  }
  if (!named.Ok() || !now.SameFile(job.stamp) || !opened.Unchanged(job.stamp)) {
    return Refuse(job, JobRefusal::kChanged, ChangedReason(job));
  }
  return true;
}

// Whether `name` in the job's directory leads to the file held open as `file`.
bool NameLeadsTo(const Job& job, std::string_view name, DosFile& file) {
  FileStamp named;
  FileStamp held;
  return platform::TryStampOfEntry(job.dir, name, named).Ok() &&
         platform::TryStampOf(file, held).Ok() && named.SameFile(held);
}

// The transform itself, from the bound source into a new temporary file.
bool TransformInto(Job& job, uint32_t seed) {
  const JobRequest& request = job.request;
  JobReporter& reporter = job.reporter;
  const bool decrypt = request.direction == Direction::kDecrypt;
  if (!Bind(job)) return false;
  if (BreakArrived()) return BreakEnd(job);
  if (!TakeBuffer(job.buffer, BufferSize(request.chunkSize, job.stamp.size))) {
    return Failed(job, platform::IoFailure(platform::dos_error::kOutOfMemory, "cannot read",
                                           job.source.hostPath, "out of memory"));
  }
  platform::AdviseSequential(job.source);
  const int64_t sourceSize = job.stamp.size;

  if (!CreateTemporary(job)) return false;
  if (BreakArrived()) return BreakEnd(job);

  uint8_t* const buffer = job.buffer.data();
  CryptStage stage(request.direction, request.level, request.signature, seed);
  if (!decrypt) {
    const auto header = stage.Header();
    IoStatus status =
        platform::TryBlockWrite(job.temp, header.data(), static_cast<int64_t>(header.size()));
    if (!status.Ok()) return Failed(job, status);
  } else {
    int64_t got = 0;
    IoStatus status = platform::TryBlockRead(job.source, buffer, kHeaderSize, got);
    if (!status.Ok()) return Failed(job, status);
    if (!stage.TakeHeader(std::span<const uint8_t>(buffer, static_cast<size_t>(got)))) {
      IoStatus removal;
      if (!RemoveTemporary(job, removal)) return Failed(job, removal);
      reporter.NotEncrypted();
      return Ended(job, JobEnd::NotEncrypted);
    }
    // The caller decides whether a digit outside 1 to 5 may become the level
    // of the next encryption.
    job.outcome.headerLevel = stage.Level();
  }
  reporter.Level(stage.Level());

  // The result's writeback starts as it grows: its flush is the job's
  // longest wait otherwise.
  platform::WriteAhead ahead;
  int64_t written = decrypt ? 0 : static_cast<int64_t>(kHeaderSize);
  for (;;) {
    int64_t n = 0;
    IoStatus status =
        platform::TryBlockRead(job.source, buffer, static_cast<int64_t>(job.buffer.size()), n);
    if (!status.Ok()) return Failed(job, status);
    if (BreakArrived()) return BreakEnd(job);
    if (n <= 0) break;
    stage.Transform(std::span<uint8_t>(buffer, static_cast<size_t>(n)));
    // Once per chunk: a chunk broken off is never written, so the outcome is
    // the same as looking after every byte.
    if (reporter.BreakRequested()) {
      IoStatus removal;
      if (!RemoveTemporary(job, removal)) return Failed(job, removal);
      reporter.UserBreak();
      return Ended(job, JobEnd::UserBreak);
    }
    if (BreakArrived()) return BreakEnd(job);
    reporter.Progress(CompletionPercent(stage.BodyDone(), sourceSize));
    status = platform::TryBlockWrite(job.temp, buffer, n);
    if (!status.Ok()) return Failed(job, status);
    ahead.Wrote(job.temp, written, n);
    written += n;
  }

  reporter.Complete();
  // The result takes the source's place, so it takes its permissions too.
  static_cast<void>(platform::TryCopyPermissions(job.temp, job.source));
  if (request.keepModificationTime) {
    if (IoStatus status = platform::TrySetModificationTime(job.temp, job.stamp); !status.Ok()) {
      return Failed(job, status);
    }
  }
  return true;
}

}  // namespace

struct BoundJob::State {
  State(const JobRequest& request, JobReporter& reporter) : job(request, reporter) {}
  Job job;
};

BoundJob::BoundJob(const JobRequest& request, JobReporter& reporter)
    : state_(std::make_unique<State>(request, reporter)) {}

BoundJob::~BoundJob() = default;

bool BoundJob::Ended() const {
  return state_->job.ended;
}

const JobOutcome& BoundJob::Outcome() const {
  return state_->job.outcome;
}

JobOutcome BoundJob::TakeOutcome() {
  return std::move(state_->job.outcome);
}

namespace {

// The flushes the last phase left to the caller: each one the job's own, or
// when `callers` is given, what the caller's flush for many jobs answered.
bool Settle(Job& job, const IoStatus* callers) {
  // Finish may leave the directory's flush to the caller once the job is
  // done: the job is settled then, and a failure undoes the claim.
  const bool finished = job.ended && job.outcome.end == JobEnd::Done;
  if (job.ended && !(finished && job.dirFlushSkipped)) return false;
  // The result must be on the disk, under a name, before the names change.
  if (job.tempFlushSkipped) {
    job.tempFlushSkipped = false;
    if (IoStatus status = callers ? *callers : platform::TryFlushFile(job.temp); !status.Ok()) {
      return Failed(job, status);
    }
  }
  if (job.sourceFlushSkipped) {
    job.sourceFlushSkipped = false;
    IoStatus status = callers ? *callers : platform::TryFlushFile(job.source);
    if (!status.Ok() && job.erasure.Ok()) job.erasure = std::move(status);
  }
  if (job.dirFlushSkipped) {
    job.dirFlushSkipped = false;
    if (IoStatus status = callers ? *callers : platform::TryFlushDirectory(job.dir); !status.Ok()) {
      // Before the exchange the source is whole and the result goes; after
      // it, the name holds the result and the source stays whole under the
      // temporary name, as it would be found after a crash.
      if (!job.exchanged && !finished) return Failed(job, status);
      return FailedAfter(job, status, FileLeft::kReplaced);
    }
  }
  return !finished;
}

}  // namespace

bool BoundJob::FlushSkipped() {
  return Settle(state_->job, nullptr);
}

bool BoundJob::Flushed(const platform::IoStatus& status) {
  return Settle(state_->job, &status);
}

bool BoundJob::Transform(Flush flush) {
  Job& job = state_->job;
  if (job.ended) return false;
  const JobRequest& request = job.request;
  const uint32_t seed =
      request.seed ? *request.seed : static_cast<uint32_t>(PasswordHash(request.password));
  if (!TransformInto(job, seed)) return false;
  job.tempFlushSkipped = true;
  job.dirFlushSkipped = true;
  if (flush == Flush::kByCaller) {
    // The caller flushes many results at once: each one's writeback starts
    // now, and the chunk goes back until the wipe needs it.
    platform::StartWriteback(job.temp);
    spareBuffer = std::move(job.buffer);
    job.buffer = platform::TransferBuffer();
  }
  return flush == Flush::kByCaller || FlushSkipped();
}

bool BoundJob::Commit(Flush flush) {
  Job& job = state_->job;
  if (job.ended) return false;
  if (BreakArrived()) return BreakEnd(job);
  if (!CheckUnchanged(job)) return false;

  bool unsupported = false;
  const IoStatus exchange =
      platform::TryExchangeEntries(job.dir, TempName(job), job.name, unsupported);
  if (!exchange.Ok()) {
    if (!unsupported) return Failed(job, exchange);
    // The filesystem cannot exchange names: the source is wiped under its
    // name and the result then takes it (`exchanged` stays false).
    return true;
  }
  job.exchanged = true;
  // Nobody can have put a file under the temporary name, which we hold; so
  // if it leads to anything but the source, another program gave the name
  // a file of its own between the check and the exchange.
  if (!NameLeadsTo(job, TempName(job), job.source)) {
    bool ignored = false;
    const IoStatus back = platform::TryExchangeEntries(job.dir, TempName(job), job.name, ignored);
    if (!back.Ok()) return FailedAfter(job, back, FileLeft::kReplaced);
    job.exchanged = false;
    if (!NameLeadsTo(job, TempName(job), job.temp)) {
      // Not ours any more: nothing is removed.
      job.tempNumber = -1;
    }
    IoStatus removal;
    if (!RemoveTemporary(job, removal)) return Failed(job, removal);
    static_cast<void>(platform::TryFlushDirectory(job.dir));
    return Refuse(job, JobRefusal::kChanged, ChangedReason(job));
  }
  job.dirFlushSkipped = true;
  return flush == Flush::kByCaller || FlushSkipped();
}

bool BoundJob::Wipe(Flush flush) {
  Job& job = state_->job;
  if (job.ended) return false;
  // From here the source is erased: a break signal stays pending until the
  // job is done.
  job.reporter.Erasing();
  job.erasure = WipeSource(job.source, job.stamp.size, job.buffer, flush == Flush::kOwn);
  job.sourceFlushSkipped = flush == Flush::kByCaller;
  // With the names exchanged a failed wipe leaves the source under the
  // temporary name, to be erased again; the name holds the result.
  if (job.exchanged && !job.erasure.Ok()) {
    return FailedAfter(job, job.erasure.Status(), FileLeft::kReplaced);
  }
  return true;
}

bool BoundJob::WipeInPlace() {
  Job& job = state_->job;
  if (job.ended) return false;
  job.reporter.Erasing();
  FirstFailure note;
  WriteZeros(job.source, job.stamp.size, SharedZeros(), note);
  // No flush between: the marker goes over zeros in place and nothing is
  // cut, so whichever reaches the disk first, every block the file had
  // holds zeros or the marker once the caller has flushed.
  WriteMarker(job.source, job.stamp.size, note, false, /*cut=*/false);
  job.buffer = platform::TransferBuffer();
  job.erasure = std::move(note.first);
  job.sourceFlushSkipped = true;
  if (job.exchanged && !job.erasure.Ok()) {
    return FailedAfter(job, job.erasure.Status(), FileLeft::kReplaced);
  }
  return true;
}

bool BoundJob::Finish(Flush flush) {
  Job& job = state_->job;
  if (job.ended) return false;
  if (job.sourceFlushSkipped && !FlushSkipped()) return false;
  if (job.exchanged && !job.erasure.Ok())
    return FailedAfter(job, job.erasure.Status(), FileLeft::kReplaced);

  if (job.exchanged) {
    // The temporary name is ours: only the erased source can stand there.
    if (!NameLeadsTo(job, TempName(job), job.source)) {
      return FailedAfter(
          job,
          platform::IoFailure(platform::dos_error::kAccessDenied, "cannot delete",
                              job.dir.PathOf(TempName(job)), "the name leads to another file now"),
          FileLeft::kReplaced);
    }
    if (IoStatus status = platform::TryRemoveEntry(job.dir, TempName(job)); !status.Ok()) {
      return FailedAfter(job, status, FileLeft::kReplaced);
    }
  } else {
    // A name that was given to another file during the wipe keeps that
    // file; one that someone removed meanwhile is free for the result.
    FileStamp now;
    IoStatus named = platform::TryStampOfEntry(job.dir, job.name, now);
    const bool nameGone = named.kind == platform::IoKind::kNotFound;
    if (!nameGone) {
      if (named.Ok() && !now.SameFile(job.stamp)) {
        named = platform::IoFailure(platform::dos_error::kAccessDenied, "cannot delete",
                                    job.dir.PathOf(job.name), "the name leads to another file now");
      }
      if (!named.Ok()) return FailedAfter(job, named, FileLeft::kOnlyInTemporary);
      if (IoStatus status = platform::TryRemoveEntry(job.dir, job.name); !status.Ok()) {
        return FailedAfter(job, status, FileLeft::kOnlyInTemporary);
      }
    }
    if (IoStatus status = platform::TryRenameEntry(job.dir, TempName(job), job.name);
        !status.Ok()) {
      return FailedAfter(job, status, FileLeft::kOnlyInTemporary);
    }
  }
  job.tempNumber = -1;
  if (flush == Flush::kOwn) {
    if (IoStatus status = platform::TryFlushDirectory(job.dir); !status.Ok()) {
      return FailedAfter(job, status, FileLeft::kReplaced);
    }
  } else {
    job.dirFlushSkipped = true;
  }
  // Both files are on the disk already: what closing the source says
  // changes nothing. The result stays open for the last look at the name.
  if (job.request.closer != nullptr) {
    job.request.closer->Close(job.source);
  } else {
    static_cast<void>(platform::TryCloseFile(job.source));
  }
  if (!NameLeadsTo(job, job.name, job.temp)) {
    return FailedAfter(
        job,
        platform::IoFailure(platform::dos_error::kAccessDenied, "cannot keep",
                            job.dir.PathOf(job.name), "another file took the name from the result"),
        FileLeft::kNameTaken);
  }
  static_cast<void>(platform::TryCloseFile(job.temp));
  if (!job.erasure.Ok()) return FailedAfter(job, job.erasure.Status(), FileLeft::kReplaced);
  job.outcome.end = JobEnd::Done;
  job.ended = true;
  return true;
}

std::string TemporaryFileName(int number) {
  const std::string digits = number == 0 ? std::string() : std::to_string(number);
  return std::string(kTemporaryBaseLength - digits.size(), '$') + digits +
         std::string(kTemporaryExtension);
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != kTemporaryExtension || name[0] != '$') return false;
  size_t i = 0;
  while (i < kTemporaryBaseLength && name[i] == '$') ++i;
  for (; i < kTemporaryBaseLength; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

JobOutcome FileJob(const JobRequest& request, JobReporter& reporter) {
  BoundJob job(request, reporter);
  if (job.Transform() && job.Commit() && job.Wipe()) job.Finish();
  return job.TakeOutcome();
}

}  // namespace quillock::cipher
