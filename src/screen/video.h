// The lowest drawing layer: where the text buffer is, and writes straight
// into that buffer at screen positions, bypassing the console's window,
// colours and cursor. The terminal is a colour display without snow, so no
// write waits for a retrace.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace quillock::screen {

// The text video buffer: 25 rows of 80 cells, row after row.
platform::VideoBuffer& VideoSegment();

// Writes the text (at most 255 characters) into consecutive cells from screen
// column, row (1-based); a text running past column 80 goes on at column 1 of
// the next row. Cells that would fall outside the buffer are not written.
// Neither moves the cursor nor touches the console's window or colours.
void DirectWrite(int column, int row, uint8_t attribute, std::string_view text);

}  // namespace quillock::screen
