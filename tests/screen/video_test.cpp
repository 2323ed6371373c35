/*
 * Checks that DirectWrite puts text straight into the screen buffer and touches nothing else. A
 * table of cases says where the characters must land; each case starts from a fresh pattern, so a
 * stray write shows up as a cell that no longer matches it. A second test sets a window, cursor
 * and colour first and expects to find them unchanged.
 */
#include "screen/video.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;

struct Landing {
  int column, row;
  char character;
};

struct WriteCase {
  const char* what;
  int column, row;
  std::string text;
  std::vector<Landing> cells;  // where the characters land
};

// Checks every cell: the listed ones hold the text, all others the pattern.
void ExpectWritten(const WriteCase& c, uint8_t attribute) {
  std::set<std::pair<int, int>> written;
  for (const auto& [column, row, character] : c.cells) {
    written.insert({column, row});
    const platform::Cell cell = At(column, row);
    EXPECT_EQ(cell.character, static_cast<uint8_t>(character)) << c.what << " at " << column;
    EXPECT_EQ(cell.attribute, attribute) << c.what;
  }
  // Strays are counted first, so a bad write gives one failure for the case and not one for each
  // cell.
  int changed = 0;
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      if (!written.count({column, row}) && !(At(column, row) == PatternCell(column, row)))
        ++changed;
  EXPECT_EQ(changed, 0) << c.what;
}

std::vector<WriteCase> WriteCases() {
  std::vector<Landing> longRun;
  // For i = 254, the last character kept, this gives column 254 % 80 + 1 = 15 and row 254 / 80 + 1
  // = 4.
  for (int i = 0; i < 255; ++i) longRun.push_back({i % 80 + 1, i / 80 + 1, 'L'});
  // Column 0 of row 1 is one cell before the buffer, so 'p' is dropped and 'q' lands in the first
  // cell.
  return {
      {"a text in the middle", 10, 3, "abc", {{10, 3, 'a'}, {11, 3, 'b'}, {12, 3, 'c'}}},
      {"past column 80 onto the next row", 80, 5, "xyz", {{80, 5, 'x'}, {1, 6, 'y'}, {2, 6, 'z'}}},
      {"past the last row stops at the buffer's end",
       78,
       25,
       "12345",
       {{78, 25, '1'}, {79, 25, '2'}, {80, 25, '3'}}},
      {"below the screen writes nothing", 1, 26, "no", {}},
      {"before the first cell starts at the buffer", 0, 1, "pq", {{1, 1, 'q'}}},
      {"an empty text writes nothing", 5, 5, "", {}},
      {"cut to 255 characters", 1, 1, std::string(300, 'L'), longRun},
  };
}

TEST_F(ScreenTest, DirectWriteFillsConsecutiveCellsAndNothingElse) {
  for (const WriteCase& c : WriteCases()) {
    FillPattern();
    DirectWrite(c.column, c.row, 0x4E, c.text);
    ExpectWritten(c, 0x4E);
  }
}

TEST_F(ScreenTest, DirectWriteLeavesTheConsoleAlone) {
  platform::SetWindow(20, 5, 60, 15);
  platform::GoTo(3, 4);
  platform::SetTextAttribute(0x1E);
  // A position taken relative to the window would put this text at column 20, row 5.
  DirectWrite(1, 1, 0x70, "outside the window");
  EXPECT_EQ(Cells(1, 1, 18), "outside the window");
  EXPECT_EQ(console->AttributeAt(1, 1), 0x70);
  EXPECT_EQ(platform::CurrentWindow().left, 20);
  EXPECT_EQ(platform::CurrentWindow().bottom, 15);
  EXPECT_EQ(platform::CursorColumn(), 3);
  EXPECT_EQ(platform::CursorRow(), 4);
  EXPECT_EQ(platform::TextAttribute(), 0x1E);
}

}  // namespace
}  // namespace quillock::screen
