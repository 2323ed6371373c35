#include "platform/write_ahead.h"

#include <fcntl.h>

namespace quillock::platform {

void WriteAhead::Wrote(const DosFile& file, int64_t offset, int64_t n) {
  // A write elsewhere than where the last one ended (the wipe seeks over
  // holes) hands over what was pending first.
  if (offset != to_) {
    if (to_ > from_ && file.IsOpen())
      sync_file_range(file.fd, from_, to_ - from_, SYNC_FILE_RANGE_WRITE);
    from_ = offset;
  }
  to_ = offset + n;
  if (to_ - from_ < kWriteAheadWindow || !file.IsOpen()) return;
  sync_file_range(file.fd, from_, to_ - from_, SYNC_FILE_RANGE_WRITE);
  from_ = to_;
}

}  // namespace quillock::platform
