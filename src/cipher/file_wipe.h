// The job's erasure of a file through a descriptor it holds, for the repair
// of leftovers too: zeros over `size` bytes, flush, the marker, flush.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"
#include "platform/transfer_buffer.h"

namespace quillock::cipher {

// What an erased file holds last: 13, "Sorry Charlie".
inline constexpr std::string_view kErasureMarker{"\rSorry Charlie", 14};

// The first failure, or success.
platform::IoStatus WipeOpenFile(platform::DosFile& file, int64_t size,
                                const platform::TransferBuffer& buffer);

// The steps of that erasure, for the file job, which runs them one phase at
// a time for many files.

// Every stage of a wipe is tried; the first failure is the one reported.
struct FirstFailure {
  platform::IoStatus first;
  bool operator()(platform::IoStatus status) {
    const bool ok = status.Ok();
    if (first.Ok() && !ok) first = std::move(status);
    return ok;
  }
};

// 64 KiB of zeros shared by every wipe.
std::span<const uint8_t> SharedZeros();

// Zeros over the file's data up to `size`, its holes left as they are.
void WriteZeros(platform::DosFile& file, int64_t size, std::span<const uint8_t> zeros,
                FirstFailure& note);

// The marker over the start, flushed when `flush`, and the file cut after it
// unless `cut` is false (for a file deleted next).
void WriteMarker(platform::DosFile& file, int64_t size, FirstFailure& note, bool flush,
                 bool cut = true);

// Zeros, flush, marker, flush (the last left out when `lastFlush` is false).
platform::IoStatus WipeSource(platform::DosFile& file, int64_t size,
                              const platform::TransferBuffer& chunk, bool lastFlush = true);

}  // namespace quillock::cipher
