/*
 * Drives the light-bar menu, its clock and the key poll with scripted keys and a settable time.
 * The fixture holds a table of six entries, Push turns key records into console input, Run starts
 * the menu with the usual options, and BarEntry finds the highlighted entry from the screen's
 * attributes. Keys have to be queued before Run, because the menu waits until one ends it. For the
 * timing of the clock, a console subclass notes each wait and supplies the final key itself.
 */
#include "screen/menu.h"

#include "screen/boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;
using platform::Key;

constexpr uint8_t kNormal = 0x0F;     // 15 on 0
// The background has three bits, so 15 is cut to 7 and the attribute becomes 7 * 16 + 0.
constexpr uint8_t kHighlight = 0x70;  // 0 on 15 shows black on light grey
// The character comes first and the scan code second, with a character of 0 marking an extended
// key. The 49 of Alt+N is also the code of the character '1', on which one of the cases below
// depends.
constexpr Key kUp{0, 72}, kDown{0, 80}, kHome{0, 71}, kAltN{0, 49}, kEnter{13, 0}, kEsc{27, 0};

Key Char(char c) {
  return {static_cast<uint8_t>(c), 0};
}

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const char* texts[] = {"Encryption Level", "Encrypt a File", "Decrypt a File",
                           "Select Files",     "Help",           "Quit"};
    for (int i = 0; i < 6; ++i)
      items[static_cast<std::size_t>(i)] = {texts[i], 7, static_cast<int16_t>(10 + i)};
    // A filled slot past the count, which the menu must never show.
    items[6] = {"Seventh", 7, 16};
  }

  void Push(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      // An extended key is passed on by its scan code. For an ordinary key the character alone is
      // queued, so the scan code in the record does not matter.
      if (key.character == 0) {
        console->PushExtended(key.scan);
      } else {
        console->PushKey(static_cast<char>(key.character));
      }
    }
  }

  // The clock takes columns 36 to 46 of row 6, clear of the entries, which start at column 7 of
  // row 10.
  MenuResult Run(int initial, bool clockOn = true, int count = 6) {
    return LightBarMenu({.items = items,
                         .count = count,
                         .initial = initial,
                         .clockOn = clockOn,
                         .clockColumn = 36,
                         .clockRow = 6});
  }

  // Which of the six entries shows the bar (0: none); every entry drawn.
  int BarEntry() {
    // Besides finding the bar, this checks the text and colour of each entry and fails the running
    // test on a second bar, so a result of 0 is a valid answer and not an error.
    int bar = 0;
    for (int entry = 1; entry <= 6; ++entry) {
      const MenuItem& item = items[static_cast<std::size_t>(entry - 1)];
      // The end column is inclusive: "Help" at column 7 ends at 10.
      const int end = item.column + static_cast<int>(item.text.size()) - 1;
      EXPECT_EQ(Cells(item.row, item.column, end), item.text);
      // The first cell stands for the colour of the whole entry.
      const uint8_t attribute = console->AttributeAt(item.column, item.row);
      EXPECT_TRUE(attribute == kNormal || attribute == kHighlight) << entry;
      if (attribute == kHighlight) {
        EXPECT_EQ(bar, 0) << "two entries with the bar";
        bar = entry;
      }
    }
    return bar;
  }

  MenuTable items;
};

// One run of the menu: the entry it starts on, the keys typed and what must come out. The initial
// number may lie outside 1 to 6, in which case no entry has the bar.
struct KeyCase {
  const char* what;
  int initial;
  std::vector<Key> keys;
  int choice;
  // True when the menu was ended by a key that is neither a move, a digit nor Enter; the choice
  // then stays where the bar was.
  bool otherKeyPressed;
  uint8_t otherKey;  // 0: not set
  int bar;           // the entry left with the bar, 0 for none
};

TEST_F(MenuTest, KeysMoveTheBarAndEndTheMenu) {
  // Up goes down by one even from a number past the end, so 9 becomes 8, 7 and then 6, where the
  // bar appears. Down from 9 goes to 1, as it does from the last entry. Digits are returned as
  // typed even when no entry has that number, and an extended key counts as a digit when its scan
  // code equals a digit's character code, as 54 does for '6'.
  const KeyCase cases[] = {
      {"Enter takes the entry under the bar", 2, {kEnter}, 2, false, 0, 2},
      {"Down on the last wraps to the first", 6, {kDown, kEnter}, 1, false, 0, 1},
      {"Up on the first wraps to the last", 1, {kUp, kEnter}, 6, false, 0, 6},
      {"Down and Up walk the entries", 1, {kDown, kDown, kDown, kUp, kEnter}, 3, false, 0, 3},
      {"digit 3 ends at once on entry 3", 1, {Char('3'), Char('x')}, 3, false, 0, 3},
      {"digit 9 names no entry", 2, {Char('9')}, 9, false, 0, 0},
      {"digit 0 names no entry", 4, {Char('0')}, 0, false, 0, 0},
      {"Alt+N acts as digit 1", 5, {kAltN}, 1, false, 0, 1},
      {"scan code 54 acts as digit 6", 2, {{0, 54}}, 6, false, 0, 6},
      {"Esc is another key", 4, {kEsc}, 4, true, 27, 4},
      {"a letter is another key", 3, {Char('q')}, 3, true, 'q', 3},
      {"Home is another key", 5, {kHome}, 5, true, 71, 5},
      {"an ordinary H is not Up", 2, {Char('H')}, 2, true, 'H', 2},
      {"Ctrl-Break is another key", 1, {Char('\x03')}, 1, true, 3, 1},
      {"Up from 9 of 6 walks back", 9, {kUp, kUp, kEnter}, 7, false, 0, 0},
      {"Up from 9 of 6 reaches 6", 9, {kUp, kUp, kUp, kEnter}, 6, false, 0, 6},
      {"Down from 9 of 6 gives 1", 9, {kDown, kEnter}, 1, false, 0, 1},
      {"Up from 0 gives the last", 0, {kUp, kEnter}, 6, false, 0, 6},
      {"an initial of 7 shows no bar", 7, {kEnter}, 7, false, 0, 0},
      {"Esc on no entry", 0, {kEsc}, 0, true, 27, 0},
  };
  for (const KeyCase& c : cases) {
    // Blanking the screen keeps the entries and the bar of the previous case from passing for new
    // output.
    platform::TextBuffer().fill(platform::Cell{' ', 7});
    Push(c.keys);
    const MenuResult result = Run(c.initial);
    EXPECT_EQ(result.choice, c.choice) << c.what;
    EXPECT_EQ(result.otherKeyPressed, c.otherKeyPressed) << c.what;
    EXPECT_EQ(result.otherKey, c.otherKey) << c.what;
    EXPECT_EQ(BarEntry(), c.bar) << c.what;
    EXPECT_EQ(Cells(16, 1, 80), std::string(80, ' ')) << c.what << ": slot 7 was drawn";
    // A digit ends the menu at once; the key after it stays.
    const std::size_t left = c.keys.back() == Char('x') ? 1 : 0;
    EXPECT_EQ(console->KeysLeft(), left) << c.what;
    while (console->KeysLeft() > 0) platform::ReadKey();
  }
}

TEST_F(MenuTest, EntriesAreDrawnInTheirColoursInTheCurrentWindow) {
  platform::SetWindow(9, 10, 22, 20);
  MenuTable levels;
  levels[0] = {"Level 1", 3, 2};
  levels[1] = {"Level 2", 3, 3};
  console->PushKey('\r');
  const int choice = LightBarMenu({.items = levels,
                                   .count = 2,
                                   .initial = 2,
                                   .normalForeground = 14,
                                   .normalBackground = 1})
                         .choice;
  EXPECT_EQ(choice, 2);
  // Column 3 and row 2 of a window that starts at 9, 10 are column 11 and row 11 of the screen.
  EXPECT_EQ(Cells(11, 11, 17), "Level 1");
  EXPECT_EQ(console->AttributeAt(11, 11), 0x1E);
  EXPECT_EQ(Cells(12, 11, 17), "Level 2");
  // The options give no highlight colours, so the bar has the default ones, and it reaches the
  // last letter of the entry.
  EXPECT_EQ(console->AttributeAt(17, 12), 0x70);
  // After the menu: cursor shown, colours 15 on 0.
  EXPECT_EQ(console->Shape(), (platform::CursorShape{6, 7}));
  EXPECT_EQ(platform::TextAttribute(), 0x0F);
}

TEST_F(MenuTest, ACountAbove25CountsAs25) {
  MenuTable many;
  for (int i = 0; i < 25; ++i) {
    MenuItem& item = many[static_cast<std::size_t>(i)];
    item.text = std::to_string(i + 1);
    item.text.insert(item.text.begin(), 'E');
    item.column = 1;
    item.row = static_cast<int16_t>(i + 1);
  }
  // A single Up from the default start wraps to the last entry, which tells whether the menu works
  // with 25 entries or 40.
  console->PushExtended(72);
  console->PushKey('\r');
  EXPECT_EQ(LightBarMenu({.items = many, .count = 40}).choice, 25);
  EXPECT_EQ(Cells(25, 1, 3), "E25");
  EXPECT_EQ(console->AttributeAt(1, 25), kHighlight);
}

// Hours above 12 lose 12, so 14 shows as 02. Midnight stays 00 AM and is not turned into 12, while
// noon is 12 PM.
TEST_F(MenuTest, DrawClockShowsTwelveHourTime) {
  struct Case {
    int hour, minute, second;
    const char* shown;
  } const cases[] = {
      {0, 0, 0, "00:00:00 AM"},   {12, 0, 0, "12:00:00 PM"},  {14, 3, 9, "02:03:09 PM"},
      {13, 0, 0, "01:00:00 PM"},  {9, 5, 7, "09:05:07 AM"},   {23, 59, 59, "11:59:59 PM"},
      {0, 59, 30, "00:59:30 AM"}, {12, 59, 0, "12:59:00 PM"}, {11, 10, 10, "11:10:10 AM"},
  };
  for (const Case& c : cases) {
    console->SetTime(c.hour, c.minute, c.second, 0);
    platform::SetWindow(1, 1, 80, 25);
    // The position counts from the window's corner, so the window is set first. The clock must put
    // the cursor back here after writing elsewhere.
    platform::GoTo(4, 20);
    DrawClock(36, 6, 14, 1);
    EXPECT_EQ(Cells(6, 36, 46), c.shown);
    EXPECT_EQ(console->AttributeAt(36, 6), 0x1E);
    EXPECT_EQ(console->AttributeAt(46, 6), 0x1E);
    EXPECT_EQ(platform::CursorColumn(), 4);
    EXPECT_EQ(platform::CursorRow(), 20);
    EXPECT_EQ(platform::TextAttribute(), 0x1E);  // the colours stay set
  }
}

TEST_F(MenuTest, TheClockIsDrawnBeforeAKeyThatIsAlreadyWaiting) {
  console->SetTime(14, 3, 9, 0);
  // With Enter already queued the menu could end at once, so the clock appears only if it is drawn
  // before the keys are looked at.
  console->PushKey('\r');
  Run(1);
  EXPECT_EQ(Cells(6, 36, 46), "02:03:09 PM");
  EXPECT_EQ(console->AttributeAt(36, 6), kNormal);
}

TEST_F(MenuTest, WithoutTheClockNothingIsWrittenThere) {
  console->PushKey('\r');
  // The clock's place is still passed in; the flag alone keeps it empty.
  Run(1, false);
  EXPECT_EQ(Cells(6, 36, 46), std::string(11, ' '));
}

// Records every wait of the menu and lets a key come after some of them.
class ClockWatch : public platform::ScriptedBackend {
 public:
  explicit ClockWatch(std::size_t keyAfter) : keyAfter_(keyAfter) {}
  bool WaitInput(int timeoutMs) override {
    // Polls with a timeout of zero are left out, so the lists hold one entry for each blocking
    // wait.
    if (timeoutMs > 0) {
      timeouts.push_back(timeoutMs);
      // Column 36 is index 35 of the row's text, and the time takes 11 characters.
      clocks.push_back(RowText(6).substr(35, 11));
      hidden.push_back(Shape().Hidden());
      // The key is pushed before the base class waits, so the last wait ends at once and adds no
      // time.
      if (timeouts.size() == keyAfter_) PushKey('\r');
    }
    return ScriptedBackend::WaitInput(timeoutMs);
  }
  std::vector<int> timeouts;
  std::vector<std::string> clocks;
  std::vector<bool> hidden;

 private:
  std::size_t keyAfter_;
};

TEST_F(MenuTest, WhileWaitingTheClockIsRedrawnEverySecondWithoutSpinning) {
  auto owned = std::make_unique<ClockWatch>(4);
  ClockWatch& watch = *owned;
  platform::InitConsole(std::move(owned));
  // The last argument is in hundredths: at 25 of them the next second is 750 ms away, which makes
  // the first wait shorter than the others.
  watch.SetTime(14, 3, 9, 25);
  const int choice = LightBarMenu({.items = items,
                                   .count = 6,
                                   .initial = 3,
                                   .clockOn = true,
                                   .clockColumn = 36,
                                   .clockRow = 6})
                         .choice;
  EXPECT_EQ(choice, 3);
  // Each wait blocks until the next second, and the clock shows the second it waits in.
  EXPECT_EQ(watch.timeouts, (std::vector<int>{750, 1000, 1000, 1000}));
  EXPECT_EQ(watch.clocks,
            (std::vector<std::string>{"02:03:09 PM", "02:03:10 PM", "02:03:11 PM", "02:03:12 PM"}));
  EXPECT_EQ(watch.hidden, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(watch.RowText(6).substr(35, 11), "02:03:12 PM");
  // 750 + 1000 + 1000 ms.
  EXPECT_EQ(watch.MonotonicMs(), 2750u);  // the fourth wait ended with the key
}

TEST_F(MenuTest, PollKeyTakesOneKeyOrLeavesTheOldOne) {
  // Both start with values that a call without a key must treat differently: the key stays and the
  // flag is cleared.
  uint8_t key = 99;
  bool ordinary = true;
  PollKey(key, ordinary);
  EXPECT_EQ(key, 99);
  EXPECT_FALSE(ordinary);

  console->PushKey('a');
  PollKey(key, ordinary);
  EXPECT_EQ(key, 'a');
  EXPECT_TRUE(ordinary);

  console->PushExtended(72);
  console->PushKey('b');
  PollKey(key, ordinary);
  EXPECT_EQ(key, 72);
  // The flag is false for an extended key as well as for no key, and it is what separates the scan
  // code 72 from an ordinary 'H', which has the same number.
  EXPECT_FALSE(ordinary);
  EXPECT_EQ(platform::ReadKey(), 'b');  // both codes of the extended key were taken
}

}  // namespace
}  // namespace quillock::screen
