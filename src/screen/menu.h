// The light-bar menu: entries at fixed places, the chosen one in highlight
// colours, moved with Up and Down and ended by Enter, a digit or any other
// key, with a clock of the time of day kept up to date while it waits.
#pragma once

#include <cstdint>

#include "platform/menu_item.h"

namespace quillock::screen {

using platform::MenuItem;
using platform::MenuTable;

// Shows entries 1 to count of `items` (positions in the console's current
// window) in the normal colours and entry `initial` in the highlight colours,
// then waits for keys:
// - Up and Down move the bar, wrapping from the last entry to the first and back;
// - Enter ends with choice = the entry under the bar;
// - a digit, or an extended key with scan code 48 to 57 (Alt+N is 49), ends
//   with choice = its value, whether or not an entry bears that number;
// - any other key ends with choice = the entry under the bar, otherKeyPressed
//   set and otherKey = its character or, for an extended key, its scan code.
// A `current` outside 1 to count shows no bar. With the clock on, the time is
// drawn at (clockColumn, clockRow) in 15 on 0 before every key and at every
// second while it waits. The cursor is hidden while the menu runs and shown
// after; the colours are left at 15 on 0. A count above 25 counts as 25.
void LightBarMenu(const MenuTable& items, int count, int normalForeground, int normalBackground,
                  int highlightForeground, int highlightBackground, int initial, int& choice,
                  bool& otherKeyPressed, uint8_t& otherKey, bool clockOn, int clockColumn,
                  int clockRow);

// Writes the time of day as "hh:mm:ss AM" (12-hour, 00 for the hour after
// midnight) at (column, row) of the window in those colours, and puts the
// cursor back. The colours stay set.
void DrawClock(int column, int row, int foreground, int background);

// Takes a waiting key, if any: `ordinary` becomes true for a key with a
// character, which goes into `key`; an extended key puts its scan code into
// `key` and leaves `ordinary` false. With no key waiting, `key` stays as it was.
void PollKey(uint8_t& key, bool& ordinary);

}  // namespace quillock::screen
