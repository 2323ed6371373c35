// Starting a file's writeback while the writer goes on producing more, so
// that the flush at the end of a long write finds little left to wait for:
// the disk works while the processor does, instead of after it.
#pragma once

#include <cstdint>

#include "platform/dos_file_ops.h"

namespace quillock::platform {

// Written bytes are handed to the disk in windows of this size.
constexpr int64_t kWriteAheadWindow = int64_t{8} << 20;

// Follows the writes of one file and starts the writeback of each window
// once it is complete. Only a head start: nothing is waited for and nothing
// is promised, so a failure changes nothing (the file's own flush, later,
// is what counts and reports).
class WriteAhead {
 public:
  // `n` bytes were written at `offset`.
  void Wrote(const DosFile& file, int64_t offset, int64_t n);

 private:
  int64_t from_ = 0;  // the first byte not yet handed over
  int64_t to_ = 0;    // the end of what was written since
};

}  // namespace quillock::platform
