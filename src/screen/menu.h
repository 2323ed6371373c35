// The light-bar menu: entries at fixed places, the chosen one in highlight
// colours, moved with Up and Down and ended by Enter, a digit or any other
// key, with a clock of the time of day kept up to date while it waits.
#pragma once

#include <cstdint>

#include "platform/colors.h"
#include "platform/menu_item.h"

namespace quillock::screen {

using platform::MenuItem;
using platform::MenuTable;

struct MenuOptions {
  const MenuTable& items;  // positions in the console's current window
  int count = 0;           // entries 1 to count are shown; above 25 counts as 25
  int initial = 1;         // the entry under the bar at first; outside 1 to count, none
  int normalForeground = platform::color::kWhite;
  int normalBackground = platform::color::kBlack;
  int highlightForeground = platform::color::kBlack;
  int highlightBackground = platform::color::kWhite;
  // The time, drawn at (clockColumn, clockRow) in white on black before every
  // key and at every second while the menu waits.
  bool clockOn = false;
  int clockColumn = 0;
  int clockRow = 0;
};

struct MenuResult {
  int choice = 0;
  bool otherKeyPressed = false;
  uint8_t otherKey = 0;  // its character or, for an extended key, its scan code
};

// Shows the entries in the normal colours and the initial one in the
// highlight colours, then waits for keys:
// - Up and Down move the bar, wrapping from the last entry to the first and back;
// - Enter ends with choice = the entry under the bar;
// - a digit, or an extended key with scan code 48 to 57 (Alt+N is 49), ends
//   with choice = its value, whether or not an entry bears that number;
// - any other key ends with choice = the entry under the bar, otherKeyPressed
//   set and otherKey = the key.
// The cursor is hidden while the menu runs and shown after; the colours are
// left at white on black.
MenuResult LightBarMenu(const MenuOptions& options);

// Writes the time of day as "hh:mm:ss AM" (12-hour, 00 for the hour after
// midnight) at (column, row) of the window in those colours, and puts the
// cursor back. The colours stay set.
void DrawClock(int column, int row, int foreground, int background);

// Takes a waiting key, if any: `ordinary` becomes true for a key with a
// character, which goes into `key`; an extended key puts its scan code into
// `key` and leaves `ordinary` false. With no key waiting, `key` stays as it was.
void PollKey(uint8_t& key, bool& ordinary);

}  // namespace quillock::screen
