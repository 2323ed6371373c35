// The DOS file services on the host filesystem, for the code above this
// folder: names and searches (dos_resolve.h), the file operations
// (dos_file_ops.h), DOS file times (dos_time.h), and how failures are
// reported, as a status or as the pending DOS error code (dos_error.h).
#pragma once

#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"
#include "platform/dos_resolve.h"
#include "platform/dos_time.h"
