// The job's erasure of a file through a descriptor it holds, for the repair
// of leftovers too: zeros over `size` bytes, flush, the marker, flush.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"
#include "platform/transfer_buffer.h"

namespace quillock::cipher {

// What an erased file holds last: 13, "Sorry Charlie".
inline constexpr std::string_view kErasureMarker{"\rSorry Charlie", 14};

// The first failure, or success.
platform::IoStatus WipeOpenFile(platform::DosFile& file, int64_t size,
                                const platform::TransferBuffer& buffer);

}  // namespace quillock::cipher
