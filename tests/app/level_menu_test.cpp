/*
 * Opens the level pop-up on scripted keys and checks both the level it leaves in the program state
 * and the screen at each key. The fixture puts a patterned screen under the menu; BarOn then reads
 * a recorded screen, returns the highlighted entry and checks that the rest of the pattern is
 * intact, while ExpectMainScreenBack checks the live screen after the menu has closed. Most key
 * sequences stand in the table kLevelCases. Keys must be queued before LevelMenu is called.
 */
#include "app/level_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace quillock::app {
namespace {

using commands::testing::AttributeOf;
using commands::testing::CellsOf;
using commands::testing::CommandTest;

constexpr uint8_t kNormal = 0x0F;
constexpr uint8_t kBar = 0x70;  // black on light grey

struct Entry {
  int column;
  int row;
  const char* text;
};
constexpr Entry kEntries[6] = {{12, 12, "Level 1"}, {12, 13, "Level 2"}, {12, 14, "Level 3"},
                               {12, 15, "Level 4"}, {12, 16, "Level 5"}, {11, 18, "---Exit---"}};

bool InPopup(int column, int row) {
  return column >= 9 && column <= 22 && row >= 10 && row <= 20;
}
// The eleven cells of a time such as "02:03:09 PM". The comparisons with the pattern leave them
// out, because the clock is drawn there while the menu is open.
bool InClock(int column, int row) {
  return row == 6 && column >= 36 && column <= 46;
}

// A screen whose every cell is distinct enough to show a stray write.
platform::VideoBuffer PatternScreen() {
  // The characters run from A to Z and the attributes from 1 to 126, so no cell is a blank and
  // even a stray space shows up.
  platform::VideoBuffer screen;
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      screen[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)] = {
          static_cast<uint8_t>('A' + (column + row) % 26),
          static_cast<uint8_t>(1 + (column * 7 + row * 3) % 126)};
  return screen;
}

class LevelMenuTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The copy is the reference for all later comparisons. The window, colour 7 and cursor
    // position 3, 22 set below are the values ExpectMainScreenBack expects to find again.
    before = PatternScreen();
    platform::TextBuffer() = before;
    platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
    platform::SetTextColor(7);
    platform::GoTo(3, 22);
  }

  // The entry under the bar on a screen shown while the menu waited: 1 to 6,
  // or 0 when no entry has it. Checks the rest of the pop-up on the way.
  int BarOn(const platform::VideoBuffer& screen) {
    int bar = 0;
    for (int number = 1; number <= 6; ++number) {
      const Entry& e = kEntries[number - 1];
      const int length = static_cast<int>(std::string(e.text).size());
      EXPECT_EQ(CellsOf(screen, e.row, e.column, e.column + length - 1), e.text);
      // The first cell's attribute stands for the entry, and the loop holds the other cells to it,
      // so a bar covering only part of a text fails.
      const uint8_t attribute = AttributeOf(screen, e.column, e.row);
      for (int c = e.column; c < e.column + length; ++c)
        EXPECT_EQ(AttributeOf(screen, c, e.row), attribute) << e.text;
      if (attribute == kBar) {
        // bar is still 0 unless an earlier entry was highlighted too.
        EXPECT_EQ(bar, 0) << "two bars";
        bar = number;
      } else {
        EXPECT_EQ(attribute, kNormal) << e.text;
      }
    }
    EXPECT_EQ(CellsOf(screen, 10, 9, 22), "\xD6\xC4[ Levels ]\xC4\xB7");
    // Row 17 separates Level 5 from the exit entry and must be blank across the inside of the box,
    // columns 10 to 21.
    EXPECT_EQ(CellsOf(screen, 17, 10, 21), std::string(12, ' '));
    EXPECT_EQ(CellsOf(screen, 20, 9, 9), "\xD3");
    // Nothing but the pop-up and the clock differs from the screen below.
    int strays = 0;
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        if (InPopup(column, row) || InClock(column, row)) continue;
        const std::size_t i =
            static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1);
        strays += screen[i] == before[i] ? 0 : 1;
      }
    EXPECT_EQ(strays, 0);
    return bar;
  }

  void ExpectMainScreenBack() {
    // Counts the differences instead of expecting each cell, so a spoilt screen gives one failure
    // and not up to 2000.
    int changed = 0;
    for (int row = 1; row <= platform::kScreenRows; ++row)
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        if (InClock(column, row)) continue;
        const std::size_t i =
            static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1);
        changed += platform::TextBuffer()[i] == before[i] ? 0 : 1;
      }
    EXPECT_EQ(changed, 0);
    const platform::TextWindow w = platform::CurrentWindow();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 25);
    EXPECT_EQ(platform::CursorColumn(), 3);
    EXPECT_EQ(platform::CursorRow(), 22);
    EXPECT_EQ(platform::TextAttribute(), 7);
  }

  platform::VideoBuffer before;
};

// One run of the menu. bars needs one number for each key, the last included, because each is the
// bar before that key acts: "vv\r" from level 1 gives 1, 2, 3.
struct LevelCase {
  const char* name;
  int levelBefore;
  std::string keys;  // '^' is Up, 'v' is Down
  int levelAfter;
  std::vector<int> bars;  // the entry under the bar as each key was taken
};

class LevelMenuCases : public LevelMenuTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelMenuCases, KeysChooseTheLevel) {
  const LevelCase& c = GetParam();
  State().level = static_cast<uint8_t>(c.levelBefore);
  // '^' and 'v' are taken for the arrows, so a case can't send them as characters;
  // ALetterChoosesTheBar uses "x".
  for (char key : c.keys) {
    if (key == '^') {
      console->PushExtended(72);
    } else if (key == 'v') {
      console->PushExtended(80);
    } else {
      console->PushKey(key);
    }
  }
  LevelMenu();
  EXPECT_EQ(State().level, c.levelAfter);
  EXPECT_EQ(console->KeysLeft(), 0u);
  ASSERT_EQ(console->moments.size(), c.bars.size());
  for (std::size_t i = 0; i < c.bars.size(); ++i)
    EXPECT_EQ(BarOn(console->moments[i].screen), c.bars[i]) << "key " << i;
  ExpectMainScreenBack();
}

// Entries 1 to 5 set the level; 6 closes the menu without changing it. With the bar on no entry,
// Enter and Esc do nothing, Up counts down and Down goes to entry 1. So "9^^^\r" from level 2
// passes 9, 8 and 7 without a bar, reaches 6 and leaves level 2 in force.
const LevelCase kLevelCases[] = {
    {"FirstUseStartsOnLevel1", 1, "\r", 1, {1}},
    {"StartsOnTheLevelInForce", 4, "\r", 4, {4}},
    {"StartsOnADecryptedFilesLevel", 3, "\r", 3, {3}},
    {"EscKeepsTheLevel", 2, "\x1b", 2, {2}},
    {"ALetterChoosesTheBar", 5, "x", 5, {5}},
    {"DownAndEnter", 1, "vv\r", 3, {1, 2, 3}},
    {"UpWrapsToExit", 1, "^\r", 1, {1, 6}},
    {"DownWrapsFromExit", 2, "vvvvv\r", 1, {2, 3, 4, 5, 6, 1}},
    {"ExitKeepsTheLevel", 2, "vvvv\r", 2, {2, 3, 4, 5, 6}},
    {"Digit1", 4, "1", 1, {4}},
    {"Digit2", 4, "2", 2, {4}},
    {"Digit3", 4, "3", 3, {4}},
    {"Digit4", 1, "4", 4, {1}},
    {"Digit5", 4, "5", 5, {4}},
    {"Digit6Exits", 4, "6", 4, {4}},
    // Digits that name no entry keep the menu open with no bar at all.
    {"Digit0StaysOpen", 2, "0\r3", 3, {2, 0, 0}},
    {"Digit7StaysOpen", 2, "7^\r", 2, {2, 0, 6}},
    {"Digit8StaysOpen", 2, "8v\r", 1, {2, 0, 1}},
    {"Digit9WalksBackWithUp", 2, "9^^^\r", 2, {2, 0, 0, 0, 6}},
    {"DecryptedLevel0OpensWithoutBar",
     0,
     "\x1b"
     "v\r",
     1,
     {0, 0, 1}},
    {"DecryptedLevel9OpensWithoutBar", 9, "\r^^^\r", 9, {0, 0, 0, 0, 6}},
    {"DecryptedLevel6OpensOnExit", 6, "\r", 6, {6}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LevelMenuCases, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelMenuTest, TheNextOpeningStartsOnTheLevelChosen) {
  console->PushKey('4');
  LevelMenu();
  console->PushKey('\r');
  LevelMenu();
  EXPECT_EQ(State().level, 4);
  // The moments of both openings pile up in one list, one for each key: the first menu opened on
  // level 1, the second on the 4 just chosen.
  ASSERT_EQ(console->moments.size(), 2u);
  EXPECT_EQ(BarOn(console->moments[0].screen), 1);
  EXPECT_EQ(BarOn(console->moments[1].screen), 4);
  ExpectMainScreenBack();
}

TEST_F(LevelMenuTest, TheClockKeepsTickingWhileOpen) {
  console->SetTime(14, 3, 9, 0);
  console->stepMs = 1000;  // each key a second later
  // 0 names no entry, so the two zeros keep the menu open while the clock moves on; the 2 then
  // closes it. Each moment must show a time one second later than the last.
  console->PushText("00");
  console->PushKey('2');
  LevelMenu();
  ASSERT_EQ(console->moments.size(), 3u);
  EXPECT_EQ(CellsOf(console->moments[0].screen, 6, 36, 46), "02:03:09 PM");
  EXPECT_EQ(CellsOf(console->moments[1].screen, 6, 36, 46), "02:03:10 PM");
  EXPECT_EQ(CellsOf(console->moments[2].screen, 6, 36, 46), "02:03:11 PM");
  EXPECT_EQ(AttributeOf(console->moments[2].screen, 36, 6), 0x0F);
  EXPECT_TRUE(console->moments[0].cursorHidden);
  EXPECT_EQ(State().level, 2);
}

}  // namespace
}  // namespace quillock::app
