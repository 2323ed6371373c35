#include "platform/write_ahead.h"

#include <fcntl.h>

namespace quillock::platform {

void WriteAhead::Wrote(const DosFile& file, int64_t offset, int64_t n) {
  // A write elsewhere than where the last one ended (the wipe skips holes)
  // starts a new window; what the old one held waits for the flush, so that
  // a file of many small pieces costs no call per piece.
  if (offset != to_) from_ = offset;
  to_ = offset + n;
  if (to_ - from_ < kWriteAheadWindow || !file.IsOpen()) return;
  static_cast<void>(sync_file_range(file.fd, from_, to_ - from_, SYNC_FILE_RANGE_WRITE));
  from_ = to_;
}

}  // namespace quillock::platform
