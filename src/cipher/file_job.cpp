#include "cipher/file_job.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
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

// A file of the job: the host entry a listing found when the request gives
// one, so nothing is looked up by name; otherwise its DOS name.
struct FileRef {
  std::string name;
  std::optional<platform::HostEntry> entry;
};

bool OpenFile(DosFile& file, const FileRef& ref) {
  return ref.entry ? platform::OpenFile(file, *ref.entry) : platform::OpenFile(file, ref.name);
}
bool CreateFile(DosFile& file, const FileRef& ref) {
  return ref.entry ? platform::CreateFile(file, *ref.entry) : platform::CreateFile(file, ref.name);
}
bool CreateNewFile(DosFile& file, const FileRef& ref) {
  return ref.entry ? platform::CreateNewFile(file, *ref.entry)
                   : platform::CreateNewFile(file, ref.name);
}
bool EraseFile(const FileRef& ref) {
  return ref.entry ? platform::EraseFile(*ref.entry) : platform::EraseFile(ref.name);
}
bool CanReplaceFile(const FileRef& ref) {
  return ref.entry ? platform::CanReplaceFile(*ref.entry) : platform::CanReplaceFile(ref.name);
}
bool FlushDirectoryOf(const FileRef& ref) {
  return ref.entry ? platform::FlushDirectoryOf(*ref.entry) : platform::FlushDirectoryOf(ref.name);
}
bool RenameFile(const FileRef& from, const FileRef& to) {
  if (from.entry && to.entry) return platform::RenameFile(*from.entry, *to.entry);
  return platform::RenameFile(from.name, to.name);
}

// One job's files and what it has found out so far. The temporary file is
// ours only once we created it.
struct Job {
  FileRef realFile;  // the file itself, links followed: its DOS full name, or its entry
  FileRef tempFile;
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
  if (job.tempExists && EraseFile(job.tempFile)) job.tempExists = false;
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
  EraseFile(job.tempFile);
  if (!Strict(job)) return false;
  job.tempExists = false;
  return true;
}

void EraseOriginal(const FileRef& file, JobReporter& reporter) {
  reporter.Erasing();
  DosFile wiped;
  if (OpenFile(wiped, file)) {
    const int64_t size = platform::FileSize(wiped);
    std::memset(blockBuffer.bytes, 0, kBlockSize);
    for (int64_t left = size; left > 0;) {
      const int64_t n = std::min<int64_t>(left, kBlockSize);
      if (!platform::BlockWrite(wiped, blockBuffer.bytes, n)) break;
      left -= n;
    }
    // Each stage reaches the disk before the next: the zeros must not be
    // dropped from the cache in favour of the marker.
    platform::FlushFile(wiped);
    platform::CloseFile(wiped);
  }
  if (CreateFile(wiped, file)) {
    platform::BlockWrite(wiped, kErasureMarker.data(), static_cast<int64_t>(kErasureMarker.size()));
    platform::FlushFile(wiped);
    platform::CloseFile(wiped);
  }
  EraseFile(file);
}

JobOutcome RunJob(const JobRequest& request, uint32_t seed, JobReporter& reporter) {
  const bool decrypt = request.direction == Direction::kDecrypt;
  Job job;

  const FileRef given{std::string(request.name), request.entry};
  const bool opened = OpenFile(job.source, given);
  platform::IoResult();  // taken here: nothing from before counts against the job
  if (!opened) {
    reporter.AccessDenied();
    return Ended(job, JobEnd::AccessDenied);
  }
  if (!NoBreak(job)) return std::move(job.outcome);

  // The temporary file goes beside the file itself (for a link, its target),
  // so that the final rename never leaves the file's filesystem.
  if (request.entry) {
    platform::HostEntry file;
    job.realFile.entry =
        platform::TryFileEntryOf(*request.entry, file).Ok() ? file : *request.entry;
  } else {
    job.realFile.name = platform::ResolvedFileName(request.name);
    if (job.realFile.name.empty()) job.realFile.name = std::string(request.name);
  }
  // A file whose name could not be given to the result (a directory that
  // takes no writes, someone else's file in a sticky one) is refused here,
  // while it is whole, rather than wiped and left behind a marker.
  if (!CanReplaceFile(job.realFile)) {
    platform::CloseFile(job.source);
    platform::IoResult();
    reporter.AccessDenied();
    return Ended(job, JobEnd::AccessDenied);
  }

  int64_t sourceSize = -1;
  if (!job.realFile.entry) {
    platform::SearchRec rec;
    if (platform::FindFirst(job.realFile.name, platform::kAnyEntry, rec) == 0)
      sourceSize = rec.size;
  }
  if (sourceSize <= 0) {
    sourceSize = platform::FileSize(job.source);
    if (!Strict(job)) return std::move(job.outcome);
  }

  // The first free name; one that is taken after all (made by someone else
  // meanwhile, or not listed, like a dangling link) is passed over, never cut.
  // Beside an entry the names are simply tried: a listing per job would
  // make a batch cost its directory's size for every file.
  bool created = false;
  for (int first = 0;;) {
    if (job.realFile.entry) {
      if (first < kTemporaryNames) {
        job.tempFile.name = TemporaryFileName(first);
        job.tempFile.entry = platform::EntryBeside(*job.realFile.entry, job.tempFile.name);
      } else {
        job.tempFile = {};
      }
    } else {
      job.tempFile.name = FreeTemporaryName(job.realFile.name, first);
    }
    if (job.tempFile.name.empty()) {
      Abandon(job, JobEnd::StepFailed, platform::dos_error::kAccessDenied,
              "every temporary name beside " + job.source.hostPath + " is taken");
      return std::move(job.outcome);
    }
    created = CreateNewFile(job.temp, job.tempFile);
    if (created || platform::PendingIoError() != platform::dos_error::kFileExists) break;
    platform::IoResult();
    const std::string_view tempName(job.tempFile.name);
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
  FlushDirectoryOf(job.tempFile);
  if (!Strict(job) || !NoBreak(job)) return std::move(job.outcome);

  // From here the temporary file may hold the only copy: a break signal
  // stays pending until the result bears the source's name.
  EraseOriginal(job.realFile, reporter);
  const bool renamed = RenameFile(job.tempFile, job.realFile);
  if (renamed) FlushDirectoryOf(job.realFile);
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
  EraseOriginal({std::string(name), std::nullopt}, reporter);
}

JobOutcome FileJob(const JobRequest& request, JobReporter& reporter) {
  const uint32_t seed =
      request.seed ? *request.seed : static_cast<uint32_t>(PasswordHash(request.password));
  return RunJob(request, seed, reporter);
}

}  // namespace quillock::cipher
