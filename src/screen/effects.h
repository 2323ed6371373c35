// Small routines the screens share: the cursor's shape, waiting for a key or
// a shift change, probing a file name, and the scroll-off that ends the title.
#pragma once

#include <string_view>

namespace quillock::screen {

// While true, ScrollOff ticks the speaker once per line. InitEffects sets it.
extern bool effectSound;
void InitEffects();

// Cursor shape 20h, 0: the cursor disappears. Does not move it.
void HideCursor();
// Cursor shape 6, 7: a two-line underline.
void ShowCursor();

// Writes the message at the cursor (no line end), then waits until a key is
// pressed, which is taken (both codes of an extended key), or the shift state
// (Shift, Ctrl, Alt, the locks) differs from what it was at the call, which
// takes nothing. A terminal that cannot report a lone Shift, Ctrl or Alt ends
// the wait only on a key.
void WaitForKeyOrShift(std::string_view message);

// True when the file opens for reading as a text file (and it is closed
// again); the empty name is the console's input and counts as openable. A
// failed open leaves no error code pending.
bool FileProbe(std::string_view name);

// The window's contents leave line by line, 25 times, with delayMs after each:
// type 1 upwards (line ends on the bottom row), type 2 downwards (a line
// inserted at the top). New rows are blank in the current colours. Any other
// type does nothing.
void ScrollOff(int type, int delayMs);

// The speaker on at 3000 Hz and off again at once: a click.
void SpeakerTick();

}  // namespace quillock::screen
