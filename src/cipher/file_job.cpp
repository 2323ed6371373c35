#include "cipher/file_job.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "app/program_state.h"
#include "cipher/block_cipher.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/runtime.h"

namespace quillock::cipher {

BlockBuffer blockBuffer;

namespace {

using platform::DosFile;

// What the erased source holds last, before it is deleted: 13, "Sorry Charlie".
constexpr std::string_view kErasureMarker{"\rSorry Charlie", 14};

constexpr std::string_view kTemporaryExtension = ".$$$";
constexpr size_t kTemporaryBaseLength = 8;

// Names reach the exit message, which goes to a terminal.
std::string Shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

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

// One job's files. The temporary file is ours only once we created it.
struct Job {
  std::string_view userName;  // as the caller gave it, for messages
  std::string realName;       // the file itself: its DOS full name, links followed
  std::string tempName;
  std::string tempHostPath;
  DosFile source;
  DosFile temp;
  bool tempExists = false;
};

// Before the erasure the source is whole: the partial result goes, and
// nothing but the reason is left behind.
void DropTemporary(Job& job) {
  if (job.source.IsOpen()) platform::CloseFile(job.source);
  if (job.temp.IsOpen()) platform::CloseFile(job.temp);
  if (job.tempExists && platform::EraseFile(job.tempName)) job.tempExists = false;
  platform::IoResult();  // a failure here does not replace the reason for ending
}

[[noreturn]] void AbandonJob(Job& job, int code, const std::string& why) {
  DropTemporary(job);
  std::string message = "quillock: " + why + "; " + Shown(job.userName) + " is unchanged";
  if (job.tempExists) message += ", a partial result remains in " + Shown(job.tempHostPath);
  platform::SetExitMessage(std::move(message));
  platform::EndProgram(code);
}

std::string PendingReason() {
  return platform::PendingIoMessage() + " (DOS error " +
         std::to_string(platform::PendingIoError()) + ")";
}

// A file step before the erasure that must not fail.
void Strict(Job& job) {
  if (platform::PendingIoError() == 0) return;
  const std::string why = PendingReason();
  AbandonJob(job, platform::IoResult(), why);
}

// Break signals are held back for the whole job and taken here, where the
// partial result can still be removed.
void CheckBreak(Job& job) {
  if (platform::BreakSignalPending()) AbandonJob(job, 255, "stopped by a break signal");
}

// Closes both files and removes the temporary file; the source is untouched.
void DiscardResult(Job& job) {
  platform::CloseFile(job.source);
  Strict(job);
  platform::CloseFile(job.temp);
  Strict(job);
  platform::EraseFile(job.tempName);
  Strict(job);
  job.tempExists = false;
}

JobEnd RunJob(std::string_view name, uint32_t seed, uint8_t mode, JobReporter& reporter) {
  platform::BreakDeferral deferral;
  app::ProgramState& state = app::State();
  state.jobFailed = false;
  const bool decrypt = mode != 0;
  Job job;
  job.userName = name;

  const bool opened = platform::OpenFile(job.source, name);
  platform::IoResult();  // taken here: nothing from before counts against the job
  if (!opened) {
    reporter.AccessDenied();
    return JobEnd::AccessDenied;
  }
  CheckBreak(job);

  // The temporary file goes beside the file itself (for a link, its target),
  // so that the final rename never leaves the file's filesystem.
  job.realName = platform::ResolvedFileName(name);
  if (job.realName.empty()) job.realName = std::string(name);
  // A file whose name could not be given to the result (a directory that
  // takes no writes, someone else's file in a sticky one) is refused here,
  // while it is whole, rather than wiped and left behind a marker.
  if (!platform::CanReplaceFile(job.realName)) {
    platform::CloseFile(job.source);
    platform::IoResult();
    reporter.AccessDenied();
    return JobEnd::AccessDenied;
  }

  int64_t sourceSize = -1;
  {
    platform::SearchRec rec;
    if (platform::FindFirst(job.realName, platform::kAnyEntry, rec) == 0) sourceSize = rec.size;
  }
  if (sourceSize <= 0) {
    sourceSize = platform::FileSize(job.source);
    Strict(job);
  }

  // The first free name; one that is taken after all (made by someone else
  // meanwhile, or not listed, like a dangling link) is passed over, never cut.
  bool created = false;
  for (int first = 0;;) {
    job.tempName = FreeTemporaryName(job.realName, first);
    if (job.tempName.empty()) {
      AbandonJob(job, platform::dos_error::kAccessDenied,
                 "every temporary name beside " + Shown(job.source.hostPath) + " is taken");
    }
    created = platform::CreateNewFile(job.temp, job.tempName);
    if (created || platform::PendingIoError() != platform::dos_error::kFileExists) break;
    platform::IoResult();
    const std::string_view tempName(job.tempName);
    first = TemporaryNumber(tempName.substr(platform::DirectoryPart(tempName).size())) + 1;
  }
  job.tempExists = created;
  if (created) job.tempHostPath = job.temp.hostPath;
  Strict(job);
  CheckBreak(job);

  uint8_t level = state.level;
  if (!decrypt) {
    const auto header = MakeHeader(level, state.signature);
    platform::BlockWrite(job.temp, header.data(), static_cast<int64_t>(header.size()));
    Strict(job);
  } else {
    const int64_t got = platform::BlockRead(job.source, blockBuffer.bytes, kHeaderSize);
    Strict(job);
    const HeaderCheck check = CheckHeader(
        std::span<const uint8_t>(blockBuffer.bytes, static_cast<size_t>(std::max<int64_t>(got, 0))),
        state.signature);
    if (!check.encrypted) {
      DiscardResult(job);
      state.jobFailed = true;
      reporter.NotEncrypted();
      return JobEnd::NotEncrypted;
    }
    level = check.level;
    // A digit outside 1 to 5 still decrypts (the body passes unchanged), but
    // must not become the level of the next encryption, which would then
    // write the file unchanged behind a header claiming it is encrypted.
    if (IsTransformLevel(level)) state.level = level;
  }
  reporter.Level(level);

  BlockCipher cipher(level, decrypt, seed);
  int64_t bytesDone = 0;
  bool userBreak = false;
  for (;;) {
    const int64_t n = platform::BlockRead(job.source, blockBuffer.bytes, kBlockSize);
    Strict(job);
    CheckBreak(job);
    if (n <= 0) break;
    bytesDone += n;
    cipher.Transform(blockBuffer.bytes, static_cast<size_t>(n));
    // Once per block: a block broken off is never written, so the outcome is
    // the same as looking after every byte.
    if (reporter.BreakRequested()) {
      userBreak = true;
      break;
    }
    CheckBreak(job);
    reporter.Progress(CompletionPercent(bytesDone, sourceSize));
    platform::BlockWrite(job.temp, blockBuffer.bytes, n);
    Strict(job);
  }

  if (userBreak) {
    DiscardResult(job);
    reporter.UserBreak();
    return JobEnd::UserBreak;
  }

  reporter.Complete();
  // The result takes the source's place, so it takes its permissions too.
  platform::CopyPermissions(job.temp, job.source);
  platform::CloseFile(job.source);
  Strict(job);
  platform::TruncateFile(job.temp);
  Strict(job);
  // The result must be on the disk, under a name, before the first byte of
  // the source is overwritten.
  platform::FlushFile(job.temp);
  Strict(job);
  platform::CloseFile(job.temp);
  Strict(job);
  platform::FlushDirectoryOf(job.tempName);
  Strict(job);
  CheckBreak(job);

  // From here the temporary file may hold the only copy: a break signal
  // waits until the result bears the source's name.
  OriginalErasure(job.realName, reporter);
  const bool renamed = platform::RenameFile(job.tempName, job.realName);
  if (renamed) platform::FlushDirectoryOf(job.realName);
  if (platform::PendingIoError() != 0) {
    const std::string why = PendingReason();
    const int code = platform::IoResult();
    if (renamed) {
      platform::SetExitMessage("quillock: " + why + "; " + Shown(job.userName) +
                               " holds the finished result");
    } else {
      platform::SetExitMessage("quillock: " + why + "; the finished result for " +
                               Shown(job.userName) + " is in " + Shown(job.tempHostPath));
    }
    platform::EndProgram(code);
  }
  return JobEnd::Done;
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

void OriginalErasure(std::string_view name) {
  OriginalErasure(name, StatusPanelReporter());
}

JobEnd FileJob(std::string_view name, std::string_view password, uint8_t mode,
               JobReporter& reporter) {
  return RunJob(name, static_cast<uint32_t>(PasswordHash(password)), mode, reporter);
}

JobEnd FileJob(std::string_view name, std::string_view password, uint8_t mode) {
  return FileJob(name, password, mode, StatusPanelReporter());
}

JobEnd FileJobWithSeed(std::string_view name, uint32_t seed, uint8_t mode, JobReporter& reporter) {
  return RunJob(name, seed, mode, reporter);
}

}  // namespace quillock::cipher
