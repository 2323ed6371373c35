#include "app/level_menu.h"

#include <cstdint>
#include <string>

#include "app/main_screen.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/menu.h"
#include "screen/popup.h"
#include "state/program_state.h"

namespace quillock::app {

namespace {

constexpr int kEntries = 6;
constexpr int kExitEntry = 6;

screen::MenuTable LevelTable() {
  screen::MenuTable items;
  for (int level = 1; level <= 5; ++level) {
    items[static_cast<std::size_t>(level - 1)] = {"Level " + std::to_string(level), 12,
                                                  static_cast<int16_t>(11 + level)};
  }
  // Row 17 stays empty between the levels and the way out.
  items[kExitEntry - 1] = {"---Exit---", 11, 18};
  return items;
}

}  // namespace

void LevelMenu() {
  ProgramState& state = State();
  // A decryption may have left a level that names no entry (0, 7 to 9); the
  // menu then opens without a bar and draws nothing for it.
  int highlight = state.level;
  // Without the pop-up the menu still works, on the main screen.
  screen::OpenPopup({.left = 9, .top = 10, .right = 22, .bottom = 20});
  const screen::MenuTable items = LevelTable();

  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::SetTextColor(platform::color::kWhite);
  platform::SetTextBackground(platform::color::kBlack);
  platform::GoTo(11, 10);
  platform::Write("[ Levels ]");

  bool done = false;
  while (!done && !platform::EndRequested()) {
    const int choice = screen::LightBarMenu({.items = items,
                                             .count = kEntries,
                                             .initial = highlight,
                                             .clockOn = true,
                                             .clockColumn = kClockColumn,
                                             .clockRow = kClockRow})
                           .choice;
    highlight = choice;
    if (choice >= 1 && choice <= 5) {
      state.level = static_cast<uint8_t>(choice);
      done = true;
    } else if (choice == kExitEntry) {
      done = true;
    }
  }
  screen::ClosePopup();
}

}  // namespace quillock::app
