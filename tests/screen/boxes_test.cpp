/*
 * Checks how frames, colours and centred text land on the 80 x 25 text screen, read back cell by
 * cell. Where stray writes matter, the screen is first filled with a pattern, and cells outside
 * the target must still match it. ExplodeFrames is tested alone for its list of growing
 * rectangles, then ExplodeBox for drawing them one after another until the filled box stands. The
 * last tests set two kinds of position against each other: WriteAt and WriteCentred count from the
 * screen's corner and leave the cursor alone, while ConsoleCentre and ConsoleCentreAt write
 * through the current window and move it.
 */
#include "screen/boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;

TEST(BoxStyleTest, FiveStylesAndAnyOtherCharacter) {
  // The six characters are top left, top right, bottom left, bottom right, horizontal and
  // vertical. A style without a set of its own is used as the character itself, cut to its low
  // byte: 256 + 65 draws with 65.
  struct Case {
    int style;
    BoxChars chars;
  } const cases[] = {
      {0, {32, 32, 32, 32, 32, 32}},
      {1, {218, 191, 192, 217, 196, 179}},
      {2, {201, 187, 200, 188, 205, 186}},
      {3, {214, 183, 211, 189, 196, 186}},
      {4, {213, 184, 212, 190, 205, 179}},
      {42, {42, 42, 42, 42, 42, 42}},
      {5, {5, 5, 5, 5, 5, 5}},
      {256 + 65, {65, 65, 65, 65, 65, 65}},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxStyleChars(c.style), c.chars) << c.style;
}

// The background goes in the high four bits: 14 on 1 is 16 + 14 = 30. A foreground above 15 passes
// through whole, so 142 keeps its blink bit.
TEST(MakeAttributeTest, BackgroundTimesSixteenOrForeground) {
  struct Case {
    int foreground, background, attribute;
  } const cases[] = {{14, 1, 30}, {142, 0, 142}, {0, 15, 240}, {15, 0, 15}, {4, 7, 0x74}};
  for (const Case& c : cases)
    EXPECT_EQ(MakeAttribute(c.foreground, c.background), c.attribute)
        << c.foreground << " on " << c.background;
}

// A count out of range gives one character and not an empty string, so callers that may reach 0
// have to handle that case themselves.
TEST(RepeatCharTest, CountsOutsideOneToEightyGiveOneCharacter) {
  struct Case {
    int n;
    std::size_t length;
  } const cases[] = {{0, 1}, {81, 1}, {-3, 1}, {1, 1}, {80, 80}, {17, 17}};
  for (const Case& c : cases) EXPECT_EQ(RepeatChar(c.n, '#'), std::string(c.length, '#')) << c.n;
}

TEST_F(ScreenTest, DrawBoxFramesTheWholeScreenCellByCell) {
  FillPattern();
  DrawBox(1, 1, 80, 25, 4, 0, 2);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool top = row == 1, bottom = row == 25, left = column == 1, right = column == 80;
      // 0 marks a cell the box must leave alone. DrawBox draws the border and does not fill, so
      // the inside keeps its pattern too.
      uint8_t expected = 0;
      if (top || bottom) {
        expected = left ? (top ? 201 : 200) : right ? (top ? 187 : 188) : 205;
      } else if (left || right) {
        expected = 186;
      }
      if (expected == 0) {
        EXPECT_EQ(At(column, row), PatternCell(column, row)) << column << "," << row;
      } else {
        EXPECT_EQ(At(column, row).character, expected) << column << "," << row;
        EXPECT_EQ(At(column, row).attribute, 0x04) << column << "," << row;
      }
    }
  }
}

// The frame of a box as it should look, cell by cell, in one character.
void ExpectFrameOf(int left, int top, int right, int bottom, uint8_t character, uint8_t attribute) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inRect = column >= left && column <= right && row >= top && row <= bottom;
      // Cells inside the border count as untouched just like those outside, so a box that filled
      // its inside would fail here.
      const bool onBorder =
          inRect && (column == left || column == right || row == top || row == bottom);
      if (onBorder) {
        EXPECT_EQ(At(column, row).character, character) << column << "," << row;
        EXPECT_EQ(At(column, row).attribute, attribute) << column << "," << row;
      } else {
        EXPECT_EQ(At(column, row), PatternCell(column, row)) << column << "," << row;
      }
    }
  }
}

TEST_F(ScreenTest, BoxStyle42DrawsTheWholeBorderInStars) {
  FillPattern();
  DrawBox(10, 5, 30, 12, 15, 1, 42);
  ExpectFrameOf(10, 5, 30, 12, '*', 0x1F);
}

TEST_F(ScreenTest, TwoColumnBoxHasOnlyItsCorners) {
  FillPattern();
  // There is no room between the corners. A horizontal line of at least one character, which is
  // what RepeatChar gives for 0, would push the right corner to column 12, so the pattern is
  // checked there.
  DrawBox(10, 5, 11, 7, 7, 0, 1);
  EXPECT_EQ(console->CharAt(10, 5), 218);
  EXPECT_EQ(console->CharAt(11, 5), 191);
  EXPECT_EQ(console->CharAt(10, 6), 179);
  EXPECT_EQ(console->CharAt(11, 6), 179);
  EXPECT_EQ(console->CharAt(10, 7), 192);
  EXPECT_EQ(console->CharAt(11, 7), 217);
  EXPECT_EQ(At(12, 5), PatternCell(12, 5));
  EXPECT_EQ(At(12, 7), PatternCell(12, 7));
}

// first, n times middle, last: one row of a box.
std::string BoxRow(char first, char middle, std::size_t n, char last) {
  std::string row(1, first);
  row.append(n, middle);
  row.push_back(last);
  return row;
}

TEST(ExplodeFramesTest, TheTitleBoxGrowsInTwentyFourFrames) {
  // The target is 49 columns by 15 rows. Twice the height, 30, is less than the width, so each
  // side moves one column a frame.
  const std::vector<BoxCorners> frames = ExplodeFrames(16, 6, 64, 20);
  ASSERT_EQ(frames.size(), 24u);
  // One column and one row each way per frame until the rows are full.
  for (int k = 0; k < 23; ++k) {
    // Growth starts from a 4 x 4 box in the middle and each side stops at the target. The bottom
    // arrives at k = 5, the top at k = 6 and the right side at k = 22, when the left is at 39 - 22
    // = 17; frame 24 takes the last column.
    const BoxCorners expected{39 - k, std::max(12 - k, 6), std::min(42 + k, 64),
                              std::min(15 + k, 20)};
    EXPECT_EQ(frames[static_cast<std::size_t>(k)], expected) << "frame " << k + 1;
  }
  EXPECT_EQ(frames[0], (BoxCorners{39, 12, 42, 15}));
  EXPECT_EQ(frames[1], (BoxCorners{38, 11, 43, 16}));
  EXPECT_EQ(frames[22], (BoxCorners{17, 6, 64, 20}));
  EXPECT_EQ(frames[23], (BoxCorners{16, 6, 64, 20}));
}

TEST(ExplodeFramesTest, LowWideTargetsGrowTwoColumnsAtATime) {
  // 10 rows by 15 columns: twice the height is more than the width.
  const std::vector<BoxCorners> frames = ExplodeFrames(10, 5, 24, 14);
  ASSERT_GE(frames.size(), 2u);
  // From the first frame to the second each side moves two columns, 16 to 14 and 19 to 21, but one
  // row.
  EXPECT_EQ(frames[0], (BoxCorners{16, 8, 19, 11}));
  EXPECT_EQ(frames[1], (BoxCorners{14, 7, 21, 12}));
  EXPECT_EQ(frames.back(), (BoxCorners{10, 5, 24, 14}));
}

TEST(ExplodeFramesTest, AFourByFourTargetIsDrawnTwice) {
  // The starting box already equals the target, and the target is still added as the closing
  // frame.
  EXPECT_EQ(ExplodeFrames(10, 10, 13, 13),
            (std::vector<BoxCorners>{{10, 10, 13, 13}, {10, 10, 13, 13}}));
}

TEST(ExplodeFramesTest, EveryTargetEndsWithItselfAndStaysInside) {
  // Targets smaller than the 4 x 4 start, single rows and columns, and the whole screen: the cases
  // where a fixed start or step could pass the edge.
  const BoxCorners targets[] = {
      {10, 10, 10, 10}, {10, 10, 11, 10}, {10, 10, 12, 11}, {10, 5, 10, 20}, {5, 10, 70, 11},
      {10, 10, 12, 12}, {1, 1, 80, 25},   {1, 1, 80, 2},    {40, 1, 41, 25}, {3, 3, 9, 4},
  };
  for (const BoxCorners& t : targets) {
    const std::vector<BoxCorners> frames = ExplodeFrames(t.left, t.top, t.right, t.bottom);
    ASSERT_FALSE(frames.empty());
    // A generous upper limit that catches growth which goes on without reaching the target.
    ASSERT_LE(frames.size(), 200u);
    EXPECT_EQ(frames.back(), t);
    BoxCorners previous = frames.front();
    for (const BoxCorners& f : frames) {
      EXPECT_TRUE(f.left >= t.left && f.right <= t.right && f.top >= t.top && f.bottom <= t.bottom)
          << t.left << "," << t.top << "," << t.right << "," << t.bottom;
      // Frames may stay equal but not shrink on any side. ExplodeBox draws them over each other,
      // so a smaller frame would leave part of the larger one behind.
      EXPECT_TRUE(f.left <= previous.left && f.top <= previous.top && f.right >= previous.right &&
                  f.bottom >= previous.bottom);
      previous = f;
    }
  }
  // Corners in the wrong order, right before left or bottom above top, give no frames at all.
  EXPECT_TRUE(ExplodeFrames(20, 10, 10, 12).empty());
  EXPECT_TRUE(ExplodeFrames(10, 12, 20, 10).empty());
}

TEST_F(ScreenTest, ExplodeBoxEndsAsTheFilledBoxAndTouchesNothingElse) {
  FillPattern();
  ExplodeBox(16, 6, 64, 20, 4, 0, 2);
  // Between the corners at 16 and 64 lie 64 - 16 - 1 = 47 columns. Borders of earlier frames must
  // be gone from the inside, which is blank in the box's colour.
  EXPECT_EQ(Cells(6, 16, 64), BoxRow('\xC9', '\xCD', 47, '\xBB'));
  for (int row = 7; row <= 19; ++row) {
    EXPECT_EQ(Cells(row, 16, 64), BoxRow('\xBA', ' ', 47, '\xBA')) << row;
  }
  EXPECT_EQ(Cells(20, 16, 64), BoxRow('\xC8', '\xCD', 47, '\xBC'));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= 16 && column <= 64 && row >= 6 && row <= 20;
      if (inside) {
        EXPECT_EQ(console->AttributeAt(column, row), 4) << column << "," << row;
      } else {
        EXPECT_EQ(At(column, row), PatternCell(column, row)) << column << "," << row;
      }
    }
  }
}

// Shown frame by frame and paced, so the box is seen to grow on a terminal.
TEST_F(ScreenTest, ExplodeBoxShowsEveryFrame) {
  const int presentsBefore = console->Presents();
  const uint64_t before = platform::MonotonicMs();
  ExplodeBox(16, 6, 64, 20, 4, 0, 2);
  // One present for each of the 24 frames that ExplodeFrames gives for these corners.
  EXPECT_EQ(console->Presents() - presentsBefore, 24);
  const uint64_t took = platform::MonotonicMs() - before;
  // Between 24 frames lie 23 pauses of 15 ms, so at least 345 ms. The upper limit of 360 leaves 15
  // ms for the drawing itself.
  EXPECT_GE(took, 23u * 15u);
  EXPECT_LE(took, 24u * 15u);
}

TEST_F(ScreenTest, ExplodeBoxOfSmallTargetsDrawsOnlyInsideThem) {
  // The last two targets have their corners in the wrong order. No cell counts as inside them, so
  // the whole pattern must survive.
  const BoxCorners targets[] = {{10, 10, 10, 10}, {10, 10, 11, 10}, {10, 10, 12, 11},
                                {10, 5, 10, 20},  {5, 10, 70, 11},  {10, 10, 12, 12},
                                {20, 10, 10, 12}, {10, 12, 20, 10}};
  for (const BoxCorners& t : targets) {
    FillPattern();
    ExplodeBox(t.left, t.top, t.right, t.bottom, 14, 1, 1);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside =
            column >= t.left && column <= t.right && row >= t.top && row <= t.bottom;
        if (inside) {
          // 14 on 1 is 0x1E. The attribute is enough to show that the cell was drawn; which
          // character it holds depends on the target's size.
          EXPECT_EQ(At(column, row).attribute, 0x1E) << column << "," << row;
        } else {
          EXPECT_EQ(At(column, row), PatternCell(column, row))
              << "target " << t.left << "," << t.top << "," << t.right << "," << t.bottom
              << " changed " << column << "," << row;
        }
      }
    }
  }
}

TEST_F(ScreenTest, SmallTargetsKeepTheirBorder) {
  FillPattern();
  ExplodeBox(10, 10, 11, 12, 7, 0, 1);  // two columns, three rows
  EXPECT_EQ(Cells(10, 10, 11), "\xDA\xBF");
  EXPECT_EQ(Cells(11, 10, 11), "\xB3\xB3");
  EXPECT_EQ(Cells(12, 10, 11), "\xC0\xD9");
  FillPattern();
  ExplodeBox(30, 5, 33, 5, 7, 0, 2);  // one row: the bottom line covers the top one
  EXPECT_EQ(Cells(5, 30, 33), "\xC8\xCD\xCD\xBC");
}

TEST_F(ScreenTest, WriteAtAndWriteCentredUseScreenPositions) {
  // A window away from the corner and a cursor inside it: if WriteAt used either, "Hi" would not
  // land on column 3 of row 2 of the screen.
  platform::SetWindow(31, 9, 74, 18);
  platform::GoTo(5, 5);
  WriteAt(3, 2, 14, 1, "Hi");
  EXPECT_EQ(Cells(2, 3, 4), "Hi");
  EXPECT_EQ(console->AttributeAt(3, 2), 30);

  // The start is 40 minus half the length, rounded down: 10 and 11 characters both start at 35, 21
  // at 30, 26 at 27 and a single one at 40.
  struct Case {
    std::string text;
    int startColumn;
  } const cases[] = {{"0123456789", 35},
                     {"0123456789A", 35},
                     {"Quillock Version 4.01", 30},
                     {"Press any key to continue:", 27},
                     {"X", 40}};
  for (const Case& c : cases) {
    FillPattern();
    WriteCentred(8, 142, 0, c.text);
    const int end = c.startColumn + static_cast<int>(c.text.size()) - 1;
    EXPECT_EQ(Cells(8, c.startColumn, end), c.text);
    EXPECT_EQ(console->AttributeAt(c.startColumn, 8), 142);
    // The cells just before and after the text must keep the pattern, so the line is not padded or
    // cleared.
    EXPECT_EQ(At(c.startColumn - 1, 8), PatternCell(c.startColumn - 1, 8)) << c.text;
    EXPECT_EQ(At(end + 1, 8), PatternCell(end + 1, 8)) << c.text;
  }
  const platform::VideoBuffer before = Pattern();
  WriteCentred(8, 14, 0, "");
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
  // Cursor, in window positions, and text colour are still as they were before all these writes.
  EXPECT_EQ(platform::CursorColumn(), 5);
  EXPECT_EQ(platform::CursorRow(), 5);
  EXPECT_EQ(platform::TextAttribute(), 0x07);
}

TEST_F(ScreenTest, ConsoleCentreWritesThroughTheWindowInItsColours) {
  platform::SetTextColor(14);
  ConsoleCentre(2, "Quillock 4.01 File Selection Service");
  // 36 characters start at 40 - 18 = 22 and end at 57, which leaves the cursor on 58.
  EXPECT_EQ(Cells(2, 22, 57), "Quillock 4.01 File Selection Service");
  EXPECT_EQ(console->AttributeAt(22, 2), 0x0E);
  EXPECT_EQ(platform::CursorColumn(), 58);
  EXPECT_EQ(platform::CursorRow(), 2);

  // The help window: centred on its column 25.
  platform::SetWindow(16, 6, 64, 19);
  // The start is 25 - 10 = 15 in the window, and the window begins at screen column 16, so the
  // text starts at 16 + 15 - 1 = 30. Row 14 is screen row 6 + 14 - 1 = 19, the window's last. The
  // cursor ends on window column 35.
  ConsoleCentreAt(25, 14, "01234567890123456789");
  EXPECT_EQ(Cells(19, 30, 49), "01234567890123456789");
  EXPECT_EQ(platform::CursorColumn(), 35);
  ConsoleCentreAt(25, 1, "Quillock On-Line Help Service");
  EXPECT_EQ(Cells(6, 26, 54), "Quillock On-Line Help Service");

  // A start column of 0 or less is ignored: the text goes where the cursor is.
  platform::GoTo(3, 5);
  // 5 - 10 gives -5, so the row 8 asked for is ignored as well. The cursor at 3, 5 in the window
  // is column 18 of screen row 10, and the text starts there.
  ConsoleCentreAt(5, 8, "0123456789ABCDEFGHIJ");
  EXPECT_EQ(Cells(10, 18, 37), "0123456789ABCDEFGHIJ");
}

}  // namespace
}  // namespace quillock::screen
