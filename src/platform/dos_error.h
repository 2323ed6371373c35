// The DOS way of reporting a failure, for the screens' code: a failed
// operation leaves its DOS error number pending until IoResult takes it.
// Underneath, every call returns an IoStatus (io_status.h), which carries
// that number; this is only the front the screens read it through.
#pragma once

#include "platform/io_status.h"

namespace quillock::platform {

// The pending error code: a failure sets it (a later one replaces it), a
// success leaves it. IoResult takes it and clears it.
int IoResult();
// Makes a failed status the pending one; true for a success.
bool LeavePending(const IoStatus& status);

}  // namespace quillock::platform
