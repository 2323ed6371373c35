// The lowest drawing layer: which adapter drives the display, where the text
// buffer is, and writes straight into that buffer at screen positions,
// bypassing the console's window, colours and cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace quillock::screen {

// Adapter classes; the screens only ever ask whether it is the colour
// graphics adapter (1), the one that shows snow without a retrace wait.
enum AdapterClass : uint8_t {
  kMonochromeAdapter = 0,
  kColourGraphicsAdapter = 1,
  kEgaAdapter = 2,
  kMcgaAdapter = 3,
  kVgaAdapter = 4,
};

// The answers of the adapter identification queries.
struct AdapterProbe {
  bool answersVideoState = false;  // the video-state buffer-size query (VGA and later)
  bool answersAddressing = false;  // the video-addressing query (MCGA class)
  bool egaAnswered = false;        // the EGA information query filled in its reply
  uint8_t egaDisplay = 0;          // its display type: 0 colour, 1 monochrome
  uint8_t videoMode = 3;
};

// The first test that holds wins; an EGA whose display does not match the
// current mode is not the active adapter.
AdapterClass ClassifyAdapter(const AdapterProbe& probe);

// Kept by InitVideo and DetectAdapter; fixed for the run afterwards.
extern uint8_t videoMode;  // 7 monochrome, 0 to 3 colour text
extern AdapterClass adapterClass;
extern bool waitForRetrace;  // true exactly for the colour graphics adapter

void InitVideo();
// Reads the mode again and classifies the adapter. The terminal behaves as a
// VGA-class colour display in mode 3. Changes nothing on the screen.
AdapterClass DetectAdapter();

// The text video buffer: 25 rows of 80 cells, row after row.
platform::VideoBuffer& VideoSegment();

// Writes the text (at most 255 characters) into consecutive cells from screen
// column, row (1-based); a text running past column 80 goes on at column 1 of
// the next row. Cells that would fall outside the buffer are not written.
// Neither moves the cursor nor touches the console's window or colours.
void DirectWrite(int column, int row, uint8_t attribute, std::string_view text);
// The same, but only the characters; the attributes on screen stay.
void DirectWriteChars(int column, int row, std::string_view text);

}  // namespace quillock::screen
