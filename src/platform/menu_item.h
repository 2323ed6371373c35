// The plain data of a menu entry. It sits down here because the program
// state holds the main menu's table, and that state is shared by layers that
// must not depend on the screen toolkit for a type.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillock::platform {

// One menu entry: its text (at most 255 characters) and where it starts, in
// the console's current window.
struct MenuItem {
  std::string text;
  int16_t column = 0;
  int16_t row = 0;
};

// Menus take 25 slots of which the first n are used; entry n is slot n - 1.
using MenuTable = std::array<MenuItem, 25>;

}  // namespace quillock::platform
