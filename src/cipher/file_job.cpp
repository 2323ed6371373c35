#include "cipher/file_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "cipher/block_cipher.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "platform/bound_files.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/transfer_buffer.h"

namespace quillock::cipher {

namespace {

using platform::DosFile;
using platform::FileStamp;
using platform::HostDirectory;
using platform::IoStatus;

// What the erased source holds last, before it is deleted: 13, "Sorry Charlie".
constexpr std::string_view kErasureMarker{"\rSorry Charlie", 14};

constexpr std::string_view kTemporaryExtension = ".$$$";
constexpr size_t kTemporaryBaseLength = 8;

// "$$$$$$$$.$$$" for 0, "$$$$$$$1.$$$" for 1, and so on.
std::string TemporaryFileName(int number) {
  const std::string digits = number == 0 ? std::string() : std::to_string(number);
  return std::string(kTemporaryBaseLength - digits.size(), '$') + digits +
         std::string(kTemporaryExtension);
}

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

// One job's files and what it has found out so far. The temporary file is
// ours only once we created it.
struct Job {
  explicit Job(JobReporter& r) : reporter(r) {}
  JobReporter& reporter;
  HostDirectory dir;  // holds the source itself; every name of the job is relative to it
  std::string name;   // the source's exact host name there
  DosFile source;
  FileStamp stamp;  // the source as it was opened
  DosFile temp;
  std::string tempName;  // empty until created
  platform::TransferBuffer buffer;
  JobOutcome outcome;
};

JobOutcome Ended(Job& job, JobEnd end) {
  job.outcome.end = end;
  return std::move(job.outcome);
}

// Before the erasure the source is whole: the partial result goes. False
// when it stays, with the reason in `failure`.
bool RemoveTemporary(Job& job, IoStatus& failure) {
  if (job.temp.IsOpen()) static_cast<void>(platform::TryCloseFile(job.temp));
  if (job.tempName.empty()) return true;
  failure = platform::TryRemoveEntry(job.dir, job.tempName);
  if (!failure.Ok()) return false;
  job.tempName.clear();
  return true;
}

// Ends the job before the erasure with the source whole: StepFailed or
// BreakSignal, naming a temporary file that could not be removed.
JobOutcome Abandon(Job& job, JobEnd end, int code, std::string reason) {
  IoStatus removal;
  if (!RemoveTemporary(job, removal)) job.outcome.temporaryFile = job.dir.PathOf(job.tempName);
  job.outcome.errorCode = code;
  job.outcome.reason = std::move(reason);
  job.outcome.fileLeft = FileLeft::kUnchanged;
  return Ended(job, end);
}

JobOutcome Failed(Job& job, const IoStatus& status) {
  return Abandon(job, JobEnd::StepFailed, status.dosCode, platform::IoMessage(status));
}

// Refuses the file with every file as it was. A temporary file that cannot
// be removed again makes it a failed step, so that the caller names it.
JobOutcome Refuse(Job& job, JobRefusal refusal, std::string reason) {
  IoStatus removal;
  if (!RemoveTemporary(job, removal)) return Failed(job, removal);
  job.outcome.refusal = refusal;
  job.outcome.reason = std::move(reason);
  job.reporter.AccessDenied();
  return Ended(job, JobEnd::AccessDenied);
}

JobOutcome Refuse(Job& job, JobRefusal refusal, const IoStatus& status) {
  return Refuse(job, refusal, platform::IoMessage(status));
}

// Break signals are only noted while the job runs and looked at where the
// partial result can still be removed.
bool BreakArrived() {
  return platform::BreakSignalPending();
}

JobOutcome BreakEnd(Job& job) {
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

// Opens, locks and looks at the source; an outcome when the job ends here.
std::optional<JobOutcome> Bind(Job& job, const JobRequest& request) {
  platform::HostEntry entry;
  if (IoStatus status = Locate(request, entry); !status.Ok()) {
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  job.name = entry.name;
  if (IoStatus status = platform::TryOpenHostDirectory(job.dir, entry.directory); !status.Ok()) {
    return Refuse(job, JobRefusal::kCannotOpen, status);
  }
  if (IoStatus status = platform::TryOpenEntry(job.source, job.dir, job.name); !status.Ok()) {
    // The attributes are named as they are found after the open, below.
    if (status.reason.ends_with(" attribute")) {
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
  return std::nullopt;
}

// The first free temporary name, by trying: nothing that stands there is
// ever cut, and no listing is read.
std::optional<JobOutcome> CreateTemporary(Job& job) {
  for (int number = 0; number < kTemporaryNames; ++number) {
    const std::string name = TemporaryFileName(number);
    const IoStatus status = platform::TryCreateEntry(job.temp, job.dir, name);
    if (status.dosCode == platform::dos_error::kFileExists) continue;
    if (!status.Ok()) return Failed(job, status);
    job.tempName = name;
    bool busy = false;
    if (IoStatus locked = platform::TryLockFile(job.temp, busy); !locked.Ok()) {
      // Another job took it as its source in the moment since we made it.
      if (busy) return Refuse(job, JobRefusal::kInUse, "in use by another job");
      return Failed(job, locked);
    }
    return std::nullopt;
  }
  return Failed(job, platform::IoFailure(platform::dos_error::kAccessDenied, "cannot create",
                                         job.dir.PathOf(TemporaryFileName(0)),
                                         "every temporary name beside the file is taken"));
}

// Whether the name still leads to the file the job read, as it was read.
// An outcome when it does not, or when that cannot be told.
std::optional<JobOutcome> CheckUnchanged(Job& job, const JobRequest& request) {
  FileStamp now;
  const IoStatus named = platform::TryStampOfEntry(job.dir, job.name, now);
  FileStamp opened;
  const IoStatus held = platform::TryStampOf(job.source, opened);
  if (!held.Ok()) return Failed(job, held);
  if (!named.Ok() && named.dosCode != platform::dos_error::kFileNotFound) {
    return Failed(job, named);
  }
  if (!named.Ok() || !now.SameFile(job.stamp) || !opened.Unchanged(job.stamp)) {
    const char* verb = request.direction == Direction::kEncrypt ? "encrypted" : "decrypted";
    return Refuse(job, JobRefusal::kChanged, std::string("changed while it was being ") + verb);
  }
  return std::nullopt;
}

// Writes zeros over the data of the recorded length, then the marker over
// their start, each flushed, through the job's own descriptor, and cuts the
// file to the marker. Holes are left as they are: they hold nothing to
// wipe, and filling them would take the file's whole length of disk again
// beside the result. The first failure, or success.
IoStatus WipeSource(DosFile& file, int64_t size, const platform::TransferBuffer& chunk) {
  uint8_t* const buffer = chunk.data();
  IoStatus first;
  // Every stage is tried; the first failure is the one reported.
  const auto note = [&](IoStatus status) {
    const bool ok = status.Ok();
    if (first.Ok() && !ok) first = std::move(status);
    return ok;
  };
  std::memset(buffer, 0, chunk.size());
  for (int64_t at = 0; at < size;) {
    int64_t start = 0;
    int64_t end = 0;
    if (!note(platform::TryDataExtent(file, at, size, start, end)) || start >= end) break;
    if (!note(platform::TrySeekTo(file, start))) break;
    bool written = true;
    for (int64_t left = end - start; written && left > 0;) {
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
      written = note(platform::TryBlockWrite(file, buffer, n));
      left -= n;
    }
    if (!written) break;
    at = end;
  }
  // Each stage reaches the disk before the next: the zeros must not be
  // dropped from the cache in favour of the marker.
  note(platform::TryFlushFile(file));
  // The marker goes over the zeros in place and the file is cut after it:
  // cutting first would free every block and take a new one for the marker.
  if (note(platform::TryRewind(file))) {
    note(platform::TryBlockWrite(file, kErasureMarker.data(),
                                 static_cast<int64_t>(kErasureMarker.size())));
  }
  note(platform::TryFlushFile(file));
  if (size > static_cast<int64_t>(kErasureMarker.size())) {
    note(platform::TryCutFile(file, static_cast<int64_t>(kErasureMarker.size())));
  }
  return first;
}

JobOutcome RunJob(const JobRequest& request, uint32_t seed, JobReporter& reporter) {
  const bool decrypt = request.direction == Direction::kDecrypt;
  Job job(reporter);

  if (auto ended = Bind(job, request)) return std::move(*ended);
  if (BreakArrived()) return BreakEnd(job);
  if (!job.buffer.Allocate(BufferSize(request.chunkSize, job.stamp.size))) {
    return Failed(job, platform::IoFailure(platform::dos_error::kOutOfMemory, "cannot read",
                                           job.source.hostPath, "out of memory"));
  }
  platform::AdviseSequential(job.source);
  const int64_t sourceSize = job.stamp.size;

  if (auto ended = CreateTemporary(job)) return std::move(*ended);
  if (BreakArrived()) return BreakEnd(job);

  uint8_t* const buffer = job.buffer.data();
  uint8_t level = request.level;
  if (!decrypt) {
    const auto header = MakeHeader(level, request.signature);
    IoStatus status =
        platform::TryBlockWrite(job.temp, header.data(), static_cast<int64_t>(header.size()));
    if (!status.Ok()) return Failed(job, status);
  } else {
    int64_t got = 0;
    IoStatus status = platform::TryBlockRead(job.source, buffer, kHeaderSize, got);
    if (!status.Ok()) return Failed(job, status);
    const HeaderCheck check =
        CheckHeader(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), request.signature);
    if (!check.encrypted) {
      IoStatus removal;
      if (!RemoveTemporary(job, removal)) return Failed(job, removal);
      reporter.NotEncrypted();
      return Ended(job, JobEnd::NotEncrypted);
    }
    // A digit outside 1 to 5 still decrypts (the body passes unchanged); the
    // caller decides whether it may become the level of the next encryption.
    level = check.level;
    job.outcome.headerLevel = level;
  }
  reporter.Level(level);

  BlockCipher cipher(level, decrypt, seed);
  int64_t bytesDone = 0;
  for (;;) {
    int64_t n = 0;
    IoStatus status =
        platform::TryBlockRead(job.source, buffer, static_cast<int64_t>(job.buffer.size()), n);
    if (!status.Ok()) return Failed(job, status);
    if (BreakArrived()) return BreakEnd(job);
    if (n <= 0) break;
    bytesDone += n;
    cipher.Transform(buffer, static_cast<size_t>(n));
    // Once per chunk: a chunk broken off is never written, so the outcome is
    // the same as looking after every byte.
    if (reporter.BreakRequested()) {
      IoStatus removal;
      if (!RemoveTemporary(job, removal)) return Failed(job, removal);
      reporter.UserBreak();
      return Ended(job, JobEnd::UserBreak);
    }
    if (BreakArrived()) return BreakEnd(job);
    reporter.Progress(CompletionPercent(bytesDone, sourceSize));
    status = platform::TryBlockWrite(job.temp, buffer, n);
    if (!status.Ok()) return Failed(job, status);
  }

  reporter.Complete();
  // The result takes the source's place, so it takes its permissions too.
  static_cast<void>(platform::TryCopyPermissions(job.temp, job.source));
  // The result must be on the disk, under a name, before the first byte of
  // the source is overwritten.
  if (IoStatus status = platform::TryFlushFile(job.temp); !status.Ok()) return Failed(job, status);
  if (IoStatus status = platform::TryFlushDirectory(job.dir); !status.Ok()) {
    return Failed(job, status);
  }
  if (BreakArrived()) return BreakEnd(job);
  if (auto ended = CheckUnchanged(job, request)) return std::move(*ended);

  // From here the temporary file may hold the only copy: a break signal
  // stays pending until the result bears the source's name.
  reporter.Erasing();
  const IoStatus erasure = WipeSource(job.source, sourceSize, job.buffer);
  const std::string tempPath = job.dir.PathOf(job.tempName);
  const auto onlyInTemporary = [&](const IoStatus& status) {
    job.outcome.reason = platform::IoMessage(status);
    job.outcome.errorCode = status.dosCode;
    job.outcome.fileLeft = FileLeft::kOnlyInTemporary;
    job.outcome.temporaryFile = tempPath;
    return Ended(job, JobEnd::StepFailed);
  };
  // A name that was given to another file during the wipe keeps that file;
  // one that someone removed meanwhile is free for the result.
  FileStamp now;
  IoStatus named = platform::TryStampOfEntry(job.dir, job.name, now);
  const bool nameGone = named.dosCode == platform::dos_error::kFileNotFound;
  if (!nameGone) {
    if (named.Ok() && !now.SameFile(job.stamp)) {
      named = platform::IoFailure(platform::dos_error::kAccessDenied, "cannot delete",
                                  job.dir.PathOf(job.name), "the name leads to another file now");
    }
    if (!named.Ok()) return onlyInTemporary(named);
    if (IoStatus status = platform::TryRemoveEntry(job.dir, job.name); !status.Ok()) {
      return onlyInTemporary(status);
    }
  }
  if (IoStatus status = platform::TryRenameEntry(job.dir, job.tempName, job.name); !status.Ok()) {
    return onlyInTemporary(status);
  }
  job.tempName.clear();
  IoStatus last = platform::TryFlushDirectory(job.dir);
  if (last.Ok()) last = erasure;
  // Both files are on the disk already: what closing them says changes nothing.
  static_cast<void>(platform::TryCloseFile(job.temp));
  static_cast<void>(platform::TryCloseFile(job.source));
  if (!last.Ok()) {
    job.outcome.reason = platform::IoMessage(last);
    job.outcome.errorCode = last.dosCode;
    job.outcome.fileLeft = FileLeft::kReplaced;
    return Ended(job, JobEnd::StepFailed);
  }
  return Ended(job, JobEnd::Done);
}

}  // namespace

int CompletionPercent(int64_t bytesDone, int64_t sourceSize) {
  if (sourceSize <= 0) return 100;
  bytesDone = std::max<int64_t>(bytesDone, 0);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (bytesDone <= kMax / 400 && sourceSize <= kMax / 2) {
    const int64_t percent = (200 * bytesDone + sourceSize) / (2 * sourceSize);
    return static_cast<int>(std::min<int64_t>(percent, std::numeric_limits<int>::max()));
  }
  const long double percent =
      std::floor(static_cast<long double>(bytesDone) * 100 / sourceSize + 0.5L);
  return static_cast<int>(std::min<long double>(percent, std::numeric_limits<int>::max()));
}

void OriginalErasure(std::string_view name, JobReporter& reporter) {
  reporter.Erasing();
  platform::HostEntry entry;
  IoStatus status = platform::TryLocateDosFile(name, entry);
  HostDirectory dir;
  if (status.Ok()) status = platform::TryOpenHostDirectory(dir, entry.directory);
  DosFile file;
  if (status.Ok()) status = platform::TryOpenEntry(file, dir, entry.name);
  FileStamp stamp;
  if (status.Ok()) status = platform::TryStampOf(file, stamp);
  platform::TransferBuffer buffer;
  if (status.Ok() && !buffer.Allocate(kChunkSize)) {
    status = platform::IoFailure(platform::dos_error::kOutOfMemory, "cannot write", file.hostPath,
                                 "out of memory");
  }
  if (status.Ok()) status = WipeSource(file, stamp.size, buffer);
  if (dir.IsOpen()) {
    const IoStatus removal = platform::TryRemoveEntry(dir, entry.name);
    if (status.Ok()) status = removal;
  }
  if (file.IsOpen()) static_cast<void>(platform::TryCloseFile(file));
  platform::LeavePending(status);
}

JobOutcome FileJob(const JobRequest& request, JobReporter& reporter) {
  const uint32_t seed =
      request.seed ? *request.seed : static_cast<uint32_t>(PasswordHash(request.password));
  return RunJob(request, seed, reporter);
}

}  // namespace quillock::cipher
