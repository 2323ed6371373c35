#include "cipher/leftover.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "cipher/block_cipher.h"
#include "cipher/file_job.h"
#include "cipher/file_wipe.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "platform/transfer_buffer.h"

namespace quillock::cipher {

namespace {

using platform::DosFile;
using platform::FileStamp;
using platform::HostDirectory;
using platform::IoStatus;

// A wipe writes whole chunks from the start, so a file it was stopped in
// begins with at least this many zero bytes (or is all zeros, if shorter).
constexpr int64_t kZeroPrefix = 4096;
// A job writes its result in chunks, and a write that a kill cuts short
// stops at a page: a partial result's body is a whole number of pages.
constexpr int64_t kPage = 4096;
// Every password hashes into 0..kHashSeeds - 1, and so does every seed a
// job takes, so every seed can be tried on the start of two files.
constexpr uint32_t kHashSeeds = 66036;
// Bytes of two bodies compared to tell whether one is the other's transform;
// fewer than kLeastEvidence could match under some seed by chance (66,036
// seeds against 2^64 values of eight bytes).
constexpr std::size_t kCompared = 64;
constexpr std::size_t kLeastEvidence = 8;

// What the start of a file shows.
struct Look {
  int64_t size = 0;
  bool header = false;      // starts with the signature's header
  bool marker = false;      // is the erasure marker, alone or followed by zeros
  bool zeroPrefix = false;  // begins with kZeroPrefix zero bytes, or is all zeros if shorter
  bool allZero = false;     // every byte is zero (an empty file too)
  uint8_t level = 0;        // the header's digit
  // The first bytes of the body (after the header, when there is one).
  std::array<uint8_t, kCompared> body{};
  std::size_t bodyBytes = 0;
};

// Whether `encrypted`, a body at `level`, begins with what some seed makes of
// the start of `plain`. Only a match of enough bytes is evidence: the two
// files are then one job's source and result, however their sizes look.
bool TransformOfEachOther(const Look& plain, const Look& encrypted) {
  if (!IsTransformLevel(encrypted.level)) return false;
  const std::size_t n = std::min(plain.bodyBytes, encrypted.bodyBytes);
  if (n < kLeastEvidence) return false;
  std::array<uint8_t, kCompared> made{};
  for (uint32_t seed = 0; seed < kHashSeeds; ++seed) {
    std::memcpy(made.data(), plain.body.data(), n);
    BlockCipher cipher(encrypted.level, false, seed);
    cipher.Transform(made.data(), n);
    if (std::memcmp(made.data(), encrypted.body.data(), n) == 0) return true;
  }
  return false;
}

IoStatus LookAt(DosFile& file, int64_t size, Look& look) {
  look = Look{};
  look.size = size;
  platform::TransferBuffer buffer;
  if (!buffer.Allocate(static_cast<std::size_t>(kChunkSize))) {
    return platform::IoFailure(platform::dos_error::kOutOfMemory, "cannot read", file.hostPath,
                               "out of memory");
  }
  if (IoStatus status = platform::TryRewind(file); !status.Ok()) return status;
  int64_t got = 0;
  if (IoStatus status =
          platform::TryBlockRead(file, buffer.data(), static_cast<int64_t>(buffer.size()), got);
      !status.Ok()) {
    return status;
  }
  const std::span<const uint8_t> start(buffer.data(), static_cast<std::size_t>(got));
  const HeaderCheck header = CheckHeader(start, kSignature);
  look.header = header.encrypted;
  look.level = header.level;
  const std::size_t skip = look.header ? kHeaderSize : 0;
  if (start.size() > skip) {
    look.bodyBytes = std::min(kCompared, start.size() - skip);
    std::memcpy(look.body.data(), start.data() + skip, look.bodyBytes);
  }
  // A wipe writes the marker over the start of its zeros before it cuts the
  // file to the marker: marked is the marker, then nothing but zeros.
  const bool markerFirst =
      got >= static_cast<int64_t>(kErasureMarker.size()) &&
      std::memcmp(start.data(), kErasureMarker.data(), kErasureMarker.size()) == 0;
  const std::size_t from = markerFirst ? kErasureMarker.size() : 0;
  const std::size_t prefix =
      static_cast<std::size_t>(std::min<int64_t>(got, kZeroPrefix + static_cast<int64_t>(from)));
  const bool zeroStart =
      std::all_of(start.begin() + static_cast<long>(from),
                  start.begin() + static_cast<long>(prefix), [](uint8_t b) { return b == 0; });
  look.zeroPrefix = !markerFirst && zeroStart;
  if (!zeroStart) return {};
  // All zeros (after the marker) only if the rest is too.
  bool zero = std::all_of(start.begin() + static_cast<long>(from), start.end(),
                          [](uint8_t b) { return b == 0; });
  for (int64_t n = got; zero && n > 0;) {
    if (IoStatus status =
            platform::TryBlockRead(file, buffer.data(), static_cast<int64_t>(buffer.size()), n);
        !status.Ok()) {
      return status;
    }
    zero = std::all_of(buffer.data(), buffer.data() + n, [](uint8_t b) { return b == 0; });
  }
  look.marker = markerFirst && zero;
  look.allZero = !markerFirst && zero;
  return {};
}

// Opens and locks a file of the directory for a look or a repair. False
// with `busy` when a running job holds it.
IoStatus OpenLocked(const HostDirectory& dir, const std::string& name, DosFile& file, bool& busy,
                    FileStamp& stamp) {
  busy = false;
  if (IoStatus status = platform::TryOpenEntry(file, dir, name); !status.Ok()) return status;
  if (IoStatus status = platform::TryLockFile(file, busy); !status.Ok()) return status;
  return platform::TryStampOf(file, stamp);
}

struct Partner {
  std::string name;
  Look look;
};

// The job that left `temp` (which holds its lock) and what to do with it.
void Judge(const HostDirectory& dir, DosFile& temp, const FileStamp& tempStamp, Leftover& out) {
  Look t;
  if (IoStatus status = LookAt(temp, tempStamp.size, t); !status.Ok()) {
    out.state = LeftoverState::kUncertain;
    out.finding = platform::IoMessage(status);
    return;
  }
  if (t.marker || t.allZero) {
    out.state = LeftoverState::kDisposable;
    return;
  }
  std::vector<platform::ListedEntry> entries;
  if (IoStatus status = platform::TryListEntries(dir, entries); !status.Ok()) {
    out.state = LeftoverState::kUncertain;
    out.finding = platform::IoMessage(status);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::string> erased;
  bool originalBeside = false;
  for (const platform::ListedEntry& entry : entries) {
    if (!entry.stamp.regular || IsTemporaryName(entry.name) || entry.stamp.links != 1) continue;
    const int64_t p = entry.stamp.size;
    const int64_t s = t.size;
    // Only sizes that fit are worth a look.
    const bool exact =
        p == s + static_cast<int64_t>(kHeaderSize) || p + static_cast<int64_t>(kHeaderSize) == s;
    const bool larger = p + static_cast<int64_t>(kHeaderSize) > s;
    if (!exact && !larger && p != static_cast<int64_t>(kErasureMarker.size())) continue;
    DosFile file;
    FileStamp stamp;
    if (!platform::TryOpenEntry(file, dir, entry.name).Ok() ||
        !platform::TryStampOf(file, stamp).Ok()) {
      continue;
    }
    Look look;
    if (!LookAt(file, stamp.size, look).Ok()) continue;
    if (look.marker || (look.zeroPrefix && exact)) {
      // Being erased or erased, with a size that this result fits: an
      // encryption's result is the header longer than its source.
      const bool fits = look.marker || (t.header ? p + static_cast<int64_t>(kHeaderSize) == s
                                                 : p == s + static_cast<int64_t>(kHeaderSize));
      if (fits && !t.zeroPrefix) erased.push_back(entry.name);
      continue;
    }
    if (look.zeroPrefix) continue;
    // An encrypted original half wiped after the exchange shows no header
    // any more; its decrypted result is the header shorter.
    if (t.zeroPrefix && !look.header && p + static_cast<int64_t>(kHeaderSize) == s) {
      originalBeside = true;
      continue;
    }
    // A whole file that is this one's source or result: exactly one of the
    // two has the header, and the sizes fit, or this one is a partial
    // result of it, cut at a page.
    if (t.header == look.header) continue;
    const int64_t full =
        t.header ? p + static_cast<int64_t>(kHeaderSize) : p - static_cast<int64_t>(kHeaderSize);
    const int64_t body = t.header ? s - static_cast<int64_t>(kHeaderSize) : s;
    // Whole chunks end at a chunk of the body, a write cut short at a page
    // of the file.
    const bool cut = body >= 0 && (body % kPage == 0 || s % kPage == 0);
    // Sizes alone could pair the only copy of a file whose name is gone with
    // an unrelated file that happens to fit: the contents must say so too.
    // A header with no body holds nothing of any file; a leftover that
    // starts with zeros is an original whose wipe began (only the exchanged
    // order wipes under a temporary name), so its start compares with nothing.
    const bool related = (t.header && body == 0) || t.zeroPrefix ||
                         (t.header ? TransformOfEachOther(look, t) : TransformOfEachOther(t, look));
    if ((s == full || (s < full && cut)) && related) originalBeside = true;
  }
  if (erased.size() == 1) {
    out.state = LeftoverState::kOnlyCopy;
    out.partner = erased.front();
    return;
  }
  if (erased.size() > 1) {
    out.state = LeftoverState::kUncertain;
    out.finding = "it may be the only copy of any of " + std::to_string(erased.size()) +
                  " erased files beside it";
    return;
  }
  if (originalBeside) {
    out.state = LeftoverState::kDisposable;
    return;
  }
  out.state = LeftoverState::kUncertain;
  out.finding = "it may be the only copy of a file whose name is gone (" + std::to_string(t.size) +
                " bytes, " + (t.header ? "encrypted" : "not encrypted") + ")";
}

IoStatus Changed(const HostDirectory& dir, const std::string& name) {
  return platform::IoFailure(platform::dos_error::kAccessDenied, "cannot repair", dir.PathOf(name),
                             "changed since it was looked at");
}

// Wipes a file held open and removes its name, if the name still leads to it.
IoStatus EraseAndRemove(const HostDirectory& dir, const std::string& name, DosFile& file) {
  FileStamp held;
  if (IoStatus status = platform::TryStampOf(file, held); !status.Ok()) return status;
  platform::TransferBuffer buffer;
  if (!buffer.Allocate(static_cast<std::size_t>(
          std::clamp<int64_t>(held.size, kBlockSize, static_cast<int64_t>(kChunkSize))))) {
    return platform::IoFailure(platform::dos_error::kOutOfMemory, "cannot write", file.hostPath,
                               "out of memory");
  }
  if (IoStatus status = WipeOpenFile(file, held.size, buffer); !status.Ok()) return status;
  FileStamp named;
  if (IoStatus status = platform::TryStampOfEntry(dir, name, named); !status.Ok()) return status;
  if (!named.SameFile(held)) return Changed(dir, name);
  return platform::TryRemoveEntry(dir, name);
}

}  // namespace

IoStatus FindLeftovers(const HostDirectory& dir, std::vector<Leftover>& leftovers) {
  leftovers.clear();
  std::vector<platform::ListedEntry> entries;
  if (IoStatus status = platform::TryListEntries(dir, entries); !status.Ok()) return status;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const platform::ListedEntry& entry : entries) {
    if (!IsTemporaryName(entry.name) || !entry.stamp.regular) continue;
    Leftover leftover;
    leftover.name = entry.name;
    leftover.path = dir.PathOf(entry.name);
    DosFile temp;
    bool busy = false;
    FileStamp stamp;
    if (IoStatus status = OpenLocked(dir, entry.name, temp, busy, stamp); !status.Ok()) {
      leftover.state = busy ? LeftoverState::kInUse : LeftoverState::kUncertain;
      leftover.finding = platform::IoMessage(status);
    } else {
      Judge(dir, temp, stamp, leftover);
    }
    leftovers.push_back(std::move(leftover));
  }
  return {};
}

std::vector<std::string> LeftoverNames(const HostDirectory& dir) {
  std::vector<std::string> names;
  std::vector<platform::ListedEntry> entries;
  if (!platform::TryListMatching(dir, IsTemporaryName, entries).Ok()) return names;
  for (const platform::ListedEntry& entry : entries) {
    if (!entry.stamp.regular) continue;
    DosFile file;
    bool busy = false;
    FileStamp stamp;
    if (!OpenLocked(dir, entry.name, file, busy, stamp).Ok() && busy) continue;
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

IoStatus RepairLeftover(const HostDirectory& dir, const Leftover& leftover) {
  DosFile temp;
  bool busy = false;
  FileStamp stamp;
  if (IoStatus status = OpenLocked(dir, leftover.name, temp, busy, stamp); !status.Ok()) {
    return status;
  }
  // Judged again under the lock: a job may have started or ended meanwhile.
  Leftover now;
  now.name = leftover.name;
  Judge(dir, temp, stamp, now);
  if (now.state != leftover.state || now.partner != leftover.partner) {
    return Changed(dir, leftover.name);
  }
  IoStatus status;
  switch (now.state) {
    case LeftoverState::kDisposable:
      status = EraseAndRemove(dir, leftover.name, temp);
      break;
    case LeftoverState::kOnlyCopy: {
      DosFile erased;
      FileStamp erasedStamp;
      status = OpenLocked(dir, now.partner, erased, busy, erasedStamp);
      if (status.Ok()) status = EraseAndRemove(dir, now.partner, erased);
      if (status.Ok()) status = platform::TryRenameEntry(dir, leftover.name, now.partner);
      break;
    }
    case LeftoverState::kInUse:
    case LeftoverState::kUncertain:
      return platform::IoFailure(platform::dos_error::kAccessDenied, "cannot repair",
                                 dir.PathOf(leftover.name), "it may hold the only copy of a file");
  }
  if (!status.Ok()) return status;
  return platform::TryFlushDirectory(dir);
}

}  // namespace quillock::cipher
