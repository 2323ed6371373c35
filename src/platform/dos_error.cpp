/*
 * Keeps one process-wide pending code: LeavePending stores a failure's number, and IoResult hands
 * it out once.
 */
#include "platform/dos_error.h"

namespace quillock::platform {

namespace {

int pending = dos_error::kNone;

}  // namespace

int IoResult() {
  const int code = pending;
  pending = dos_error::kNone;
  return code;
}

bool LeavePending(const IoStatus& status) {
  if (status.Ok()) return true;
  pending = status.dosCode;
  return false;
}

}  // namespace quillock::platform
