#include "cipher/file_job.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "cipher/block_cipher.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/runtime.h"

namespace quillock::cipher {

namespace {

using platform::DosFile;

// The one block buffer of the program: every job's blocks and the erasure's
// zeros pass through it, so a job allocates nothing per block.
struct BlockBuffer {
  alignas(64) uint8_t bytes[kBlockSize];
};
BlockBuffer blockBuffer;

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

// The number of a DOS name of that form, or -1.
int TemporaryNumber(std::string_view dosName) {
  if (dosName.size() != kTemporaryBaseLength + kTemporaryExtension.size() ||
      dosName.substr(kTemporaryBaseLength) != kTemporaryExtension) {
    return -1;
  }
  size_t i = 0;
  while (i < kTemporaryBaseLength && dosName[i] == '$') ++i;
  if (i == kTemporaryBaseLength) return 0;
  if (i == 0 || dosName[i] == '0') return -1;
  int number = 0;
  for (; i < kTemporaryBaseLength; ++i) {
    if (dosName[i] < '0' || dosName[i] > '9') return -1;
    number = number * 10 + (dosName[i] - '0');
  }
  return number;
}

// One job's files and what it has found out so far. The temporary file is
// ours only once we created it.
struct Job {
  std::string realName;  // the file itself: its DOS full name, links followed
  std::string tempName;
  std::string tempHostPath;
  DosFile source;
  DosFile temp;
  bool tempExists = false;
  JobOutcome outcome;
};

JobOutcome Ended(Job& job, JobEnd end) {
  job.outcome.end = end;
  return std::move(job.outcome);
}

// Before the erasure the source is whole: the partial result goes, and
// nothing but the reason is left behind.
void DropTemporary(Job& job) {
  if (job.source.IsOpen()) platform::CloseFile(job.source);
  if (job.temp.IsOpen()) platform::CloseFile(job.temp);
  if (job.tempExists && platform::EraseFile(job.tempName)) job.tempExists = false;
  platform::IoResult();  // a failure here does not replace the reason for ending
}

// Ends the job before the erasure; always false, for `if (!Strict(job))`.
bool Abandon(Job& job, JobEnd end, int code, std::string reason) {
  DropTemporary(job);
  job.outcome.end = end;
  job.outcome.errorCode = code;
  job.outcome.reason = std::move(reason);
  job.outcome.fileLeft = FileLeft::kUnchanged;
  if (job.tempExists) job.outcome.temporaryFile = job.tempHostPath;
  return false;
}

// A file step before the erasure that must not fail: false when it did.
bool Strict(Job& job) {
  if (platform::PendingIoError() == 0) return true;
  std::string reason = platform::PendingIoMessage();
  const int code = platform::IoResult();
  return Abandon(job, JobEnd::StepFailed, code, std::move(reason));
}

// Break signals are only noted while the job runs and looked at here, where
// the partial result can still be removed: false when one came.
bool NoBreak(Job& job) {
  if (!platform::BreakSignalPending()) return true;
  return Abandon(job, JobEnd::BreakSignal, platform::kBreakCode, "stopped by a break signal");
}

// Closes both files and removes the temporary file; the source is untouched.
bool DiscardResult(Job& job) {
  platform::CloseFile(job.source);
  if (!Strict(job)) return false;
  platform::CloseFile(job.temp);
  if (!Strict(job)) return false;
  platform::EraseFile(job.tempName);
  if (!Strict(job)) return false;
  job.tempExists = false;
  return true;
}

JobOutcome RunJob(const JobRequest& request, uint32_t seed, JobReporter& reporter) {
  const bool decrypt = request.direction == Direction::kDecrypt;
  Job job;

  const bool opened = platform::OpenFile(job.source, request.name);
  platform::IoResult();  // taken here: nothing from before counts against the job
  if (!opened) {
    reporter.AccessDenied();
    return Ended(job, JobEnd::AccessDenied);
  }
  if (!NoBreak(job)) return std::move(job.outcome);

  // The temporary file goes beside the file itself (for a link, its target),
  // so that the final rename never leaves the file's filesystem.
  job.realName = platform::ResolvedFileName(request.name);
  if (job.realName.empty()) job.realName = std::string(request.name);
  // A file whose name could not be given to the result (a directory that
  // takes no writes, someone else's file in a sticky one) is refused here,
  // while it is whole, rather than wiped and left behind a marker.
  if (!platform::CanReplaceFile(job.realName)) {
    platform::CloseFile(job.source);
    platform::IoResult();
    reporter.AccessDenied();
    return Ended(job, JobEnd::AccessDenied);
  }

  int64_t sourceSize = -1;
  {
    platform::SearchRec rec;
    if (platform::FindFirst(job.realName, platform::kAnyEntry, rec) == 0) sourceSize = rec.size;
  }
  if (sourceSize <= 0) {
    sourceSize = platform::FileSize(job.source);
    if (!Strict(job)) return std::move(job.outcome);
  }

  // The first free name; one that is taken after all (made by someone else
  // meanwhile, or not listed, like a dangling link) is passed over, never cut.
  bool created = false;
  for (int first = 0;;) {
    job.tempName = FreeTemporaryName(job.realName, first);
    if (job.tempName.empty()) {
      Abandon(job, JobEnd::StepFailed, platform::dos_error::kAccessDenied,
              "every temporary name beside " + job.source.hostPath + " is taken");
      return std::move(job.outcome);
    }
    created = platform::CreateNewFile(job.temp, job.tempName);
    if (created || platform::PendingIoError() != platform::dos_error::kFileExists) break;
    platform::IoResult();
    const std::string_view tempName(job.tempName);
    first = TemporaryNumber(tempName.substr(platform::DirectoryPart(tempName).size())) + 1;
  }
  job.tempExists = created;
  if (created) job.tempHostPath = job.temp.hostPath;
  if (!Strict(job) || !NoBreak(job)) return std::move(job.outcome);

  uint8_t level = request.level;
  if (!decrypt) {
    const auto header = MakeHeader(level, request.signature);
    platform::BlockWrite(job.temp, header.data(), static_cast<int64_t>(header.size()));
    if (!Strict(job)) return std::move(job.outcome);
  } else {
    const int64_t got = platform::BlockRead(job.source, blockBuffer.bytes, kHeaderSize);
    if (!Strict(job)) return std::move(job.outcome);
    const HeaderCheck check = CheckHeader(
        std::span<const uint8_t>(blockBuffer.bytes, static_cast<size_t>(std::max<int64_t>(got, 0))),
        request.signature);
    if (!check.encrypted) {
      if (!DiscardResult(job)) return std::move(job.outcome);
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
  bool userBreak = false;
  for (;;) {
    const int64_t n = platform::BlockRead(job.source, blockBuffer.bytes, kBlockSize);
    if (!Strict(job) || !NoBreak(job)) return std::move(job.outcome);
    if (n <= 0) break;
    bytesDone += n;
    cipher.Transform(blockBuffer.bytes, static_cast<size_t>(n));
    // Once per block: a block broken off is never written, so the outcome is
    // the same as looking after every byte.
    if (reporter.BreakRequested()) {
      userBreak = true;
      break;
    }
    if (!NoBreak(job)) return std::move(job.outcome);
    reporter.Progress(CompletionPercent(bytesDone, sourceSize));
    platform::BlockWrite(job.temp, blockBuffer.bytes, n);
    if (!Strict(job)) return std::move(job.outcome);
  }

  if (userBreak) {
    if (!DiscardResult(job)) return std::move(job.outcome);
    reporter.UserBreak();
    return Ended(job, JobEnd::UserBreak);
  }

  reporter.Complete();
  // The result takes the source's place, so it takes its permissions too.
  platform::CopyPermissions(job.temp, job.source);
  platform::CloseFile(job.source);
  if (!Strict(job)) return std::move(job.outcome);
  platform::TruncateFile(job.temp);
  if (!Strict(job)) return std::move(job.outcome);
  // The result must be on the disk, under a name, before the first byte of
  // the source is overwritten.
  platform::FlushFile(job.temp);
  if (!Strict(job)) return std::move(job.outcome);
  platform::CloseFile(job.temp);
  if (!Strict(job)) return std::move(job.outcome);
  platform::FlushDirectoryOf(job.tempName);
  if (!Strict(job) || !NoBreak(job)) return std::move(job.outcome);

  // From here the temporary file may hold the only copy: a break signal
  // stays pending until the result bears the source's name.
  OriginalErasure(job.realName, reporter);
  const bool renamed = platform::RenameFile(job.tempName, job.realName);
  if (renamed) platform::FlushDirectoryOf(job.realName);
  if (platform::PendingIoError() != 0) {
    job.outcome.reason = platform::PendingIoMessage();
    job.outcome.errorCode = platform::IoResult();
    job.outcome.fileLeft = renamed ? FileLeft::kReplaced : FileLeft::kOnlyInTemporary;
    if (!renamed) job.outcome.temporaryFile = job.tempHostPath;
    return Ended(job, JobEnd::StepFailed);
  }
  return Ended(job, JobEnd::Done);
}

}  // namespace

std::string FreeTemporaryName(std::string_view realName, int firstNumber) {
  const std::string directory(platform::DirectoryPart(realName));
  std::bitset<kTemporaryNames> taken;
  platform::SearchRec rec;
  for (int status = platform::FindFirst(directory + "*" + std::string(kTemporaryExtension),
                                        platform::kAnyEntry, rec);
       status == 0; status = platform::FindNext(rec)) {
    const int number = TemporaryNumber(rec.name);
    if (number >= 0 && number < kTemporaryNames) taken.set(static_cast<size_t>(number));
  }
  for (int number = std::max(firstNumber, 0); number < kTemporaryNames; ++number) {
    if (!taken.test(static_cast<size_t>(number))) return directory + TemporaryFileName(number);
  }
  return {};
}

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
  DosFile file;
  if (platform::OpenFile(file, name)) {
    const int64_t size = platform::FileSize(file);
    std::memset(blockBuffer.bytes, 0, kBlockSize);
    for (int64_t left = size; left > 0;) {
      const int64_t n = std::min<int64_t>(left, kBlockSize);
      if (!platform::BlockWrite(file, blockBuffer.bytes, n)) break;
      left -= n;
    }
    // Each stage reaches the disk before the next: the zeros must not be
    // dropped from the cache in favour of the marker.
    platform::FlushFile(file);
    platform::CloseFile(file);
  }
  if (platform::CreateFile(file, name)) {
    platform::BlockWrite(file, kErasureMarker.data(), static_cast<int64_t>(kErasureMarker.size()));
    platform::FlushFile(file);
    platform::CloseFile(file);
  }
  platform::EraseFile(name);
}

JobOutcome FileJob(const JobRequest& request, JobReporter& reporter) {
  const uint32_t seed =
      request.seed ? *request.seed : static_cast<uint32_t>(PasswordHash(request.password));
  return RunJob(request, seed, reporter);
}

}  // namespace quillock::cipher
