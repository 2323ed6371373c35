#include "screen/menu.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "screen/effects.h"

namespace quillock::screen {

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kUpScan = 72;
constexpr uint8_t kDownScan = 80;
constexpr std::size_t kMaxText = 255;

struct MenuLook {
  const MenuTable& items;
  int count;
  int normalForeground;
  int normalBackground;
  int highlightForeground;
  int highlightBackground;
};

// Draws entry `number` if it is one of the menu's; any other number names no
// entry and draws nothing.
void DrawEntry(const MenuLook& menu, int number, bool highlighted) {
  if (number < 1 || number > menu.count) return;
  const MenuItem& item = menu.items[static_cast<std::size_t>(number - 1)];
  platform::GoTo(item.column, item.row);
  platform::SetTextBackground(highlighted ? menu.highlightBackground : menu.normalBackground);
  platform::SetTextColor(highlighted ? menu.highlightForeground : menu.normalForeground);
  platform::Write(std::string_view(item.text).substr(0, kMaxText));
}

// Milliseconds until the clock's next second, so that a wait for a key wakes
// up just in time to redraw it.
int MillisecondsToNextSecond() {
  const platform::TimeOfDay now = platform::GetTimeOfDay();
  return std::clamp(1000 - now.hundredths * 10, 1, 1000);
}

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  if (value < 10) text.insert(0, 1, '0');
  return text;
}

}  // namespace

void PollKey(uint8_t& key, bool& ordinary) {
  ordinary = false;
  if (!platform::KeyPressed()) return;
  const uint8_t first = platform::ReadKey();
  if (first != 0) {
    key = first;
    ordinary = true;
  } else {
    key = platform::ReadKey();
  }
}

void DrawClock(int column, int row, int foreground, int background) {
  const int savedColumn = platform::CursorColumn();
  const int savedRow = platform::CursorRow();
  const platform::TimeOfDay now = platform::GetTimeOfDay();
  int hour = now.hour;
  const char* suffix = hour >= 12 ? " PM" : " AM";
  if (hour > 12) hour -= 12;
  const std::string text =
      TwoDigits(hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second) + suffix;
  platform::GoTo(column, row);
  platform::SetTextBackground(background);
  platform::SetTextColor(foreground);
  platform::Write(text);
  platform::GoTo(savedColumn, savedRow);
}

MenuResult LightBarMenu(const MenuOptions& options) {
  const MenuLook menu{options.items,
                      std::clamp(options.count, 0, static_cast<int>(options.items.size())),
                      options.normalForeground,
                      options.normalBackground,
                      options.highlightForeground,
                      options.highlightBackground};
  const bool clockOn = options.clockOn;
  HideCursor();
  MenuResult result;
  for (int number = 1; number <= menu.count; ++number) DrawEntry(menu, number, false);
  int current = options.initial;
  DrawEntry(menu, current, true);

  uint8_t key = 0;
  bool ordinary = false;
  while (true) {
    // Block until a key or the next second of the clock; never spin.
    while (true) {
      if (clockOn) {
        DrawClock(options.clockColumn, options.clockRow, platform::color::kWhite,
                  platform::color::kBlack);
      }
      if (platform::KeyPressed()) break;
      platform::WaitForKey(clockOn ? MillisecondsToNextSecond() : -1);
    }
    PollKey(key, ordinary);
    if (!ordinary && (key == kUpScan || key == kDownScan)) {
      DrawEntry(menu, current, false);
      // Each direction wraps only at its own end, so a bar on no entry (9 of
      // 6) walks back down with Up: 8, 7, 6.
      if (key == kUpScan) {
        current -= 1;
        if (current < 1) current = menu.count;
      } else {
        current += 1;
        if (current > menu.count) current = 1;
      }
      DrawEntry(menu, current, true);
      continue;
    }
    break;
  }

  // From here an ordinary key's character and an extended key's scan code
  // are taken alike.
  if (key == kEnter) {
    result.choice = current;
  } else if (key >= '0' && key <= '9') {
    DrawEntry(menu, current, false);
    result.choice = key - '0';
    current = result.choice;
    DrawEntry(menu, current, true);
  } else {
    result.choice = current;
    result.otherKeyPressed = true;
    result.otherKey = key;
  }
  ShowCursor();
  platform::SetTextBackground(platform::color::kBlack);
  platform::SetTextColor(platform::color::kWhite);
  return result;
}

}  // namespace quillock::screen
