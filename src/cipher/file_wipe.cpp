#include "cipher/file_wipe.h"

#include <algorithm>
#include <cstring>

#include "platform/bound_files.h"
#include "platform/write_ahead.h"

namespace quillock::cipher {

using platform::DosFile;
using platform::IoStatus;

// Zeros for the wipes of many jobs at once. Never written: they take no
// memory until read, and then only the system's page of zeros.
namespace {
uint8_t sharedZeros[std::size_t{64} << 10];
}  // namespace

std::span<const uint8_t> SharedZeros() {
  return sharedZeros;
}

// Zeros over the data of the recorded length. Holes are left as they are:
// they hold nothing to wipe, and filling them would take the file's whole
// length of disk again beside the result.
void WriteZeros(DosFile& file, int64_t size, std::span<const uint8_t> zeros, FirstFailure& note) {
  platform::WriteAhead ahead;  // the zeros reach the disk while more follow
  for (int64_t at = 0; at < size;) {
    int64_t start = 0;
    int64_t end = 0;
    if (!note(platform::TryDataExtent(file, at, size, start, end)) || start >= end) break;
    if (!note(platform::TrySeekTo(file, start))) break;
    bool written = true;
    for (int64_t put = start; written && put < end;) {
      const int64_t n = std::min<int64_t>(end - put, static_cast<int64_t>(zeros.size()));
      written = note(platform::TryBlockWrite(file, zeros.data(), n));
      if (written) ahead.Wrote(file, put, n);
      put += n;
    }
    if (!written) break;
    at = end;
  }
}

// The marker goes over the zeros in place and the file is cut after it:
// cutting first would free every block and take a new one for the marker.
// The flush between the two is left out when `flush` is false: the caller
// does it. Without `cut` the file keeps its zeros after the marker, for a
// caller that deletes it next: its blocks are then freed once, by the
// delete, where the cut would free all but one of them first (and a disk
// that discards freed blocks would wait for that twice).
void WriteMarker(DosFile& file, int64_t size, FirstFailure& note, bool flush, bool cut) {
  if (note(platform::TryRewind(file))) {
    note(platform::TryBlockWrite(file, kErasureMarker.data(),
                                 static_cast<int64_t>(kErasureMarker.size())));
  }
  if (flush) note(platform::TryFlushFile(file));
  if (cut && size > static_cast<int64_t>(kErasureMarker.size())) {
    note(platform::TryCutFile(file, static_cast<int64_t>(kErasureMarker.size())));
  }
}

// Writes zeros over the data, then the marker over their start, each
// flushed, through the job's own descriptor, and cuts the file to the
// marker. The first failure, or success. The last flush is left out when
// `lastFlush` is false: the caller does it.
IoStatus WipeSource(DosFile& file, int64_t size, const platform::TransferBuffer& chunk,
                    bool lastFlush) {
  FirstFailure note;
  std::memset(chunk.data(), 0, chunk.size());
  WriteZeros(file, size, chunk.span(), note);
  // Each stage reaches the disk before the next: the zeros must not be
  // dropped from the cache in favour of the marker.
  note(platform::TryFlushFile(file));
  WriteMarker(file, size, note, lastFlush);
  return note.first;
}

IoStatus WipeOpenFile(DosFile& file, int64_t size, const platform::TransferBuffer& buffer) {
  return WipeSource(file, size, buffer);
}

}  // namespace quillock::cipher
