/*
 * Opens and closes popup windows over a patterned screen and checks that each close gives back the
 * cells, window, cursor and colours found at the open. The popups share one stack, windowStack,
 * whose depth is also the number of the slot in use, and closing works from the newest to the
 * oldest. Tests therefore take a snapshot of the buffer and a Look before each open or close and
 * compare them afterwards. Refused opens must change nothing and sound a chirp.
 */
#include "screen/popup.h"

#include "screen/boxes.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;
using platform::SoundEvent;

// What a refused open must leave as it was.
struct ConsoleLook {
  // The cells are not part of this look; they are compared separately with ChangedCells.
  platform::TextWindow window;
  int column, row;
  uint8_t attribute;
};

ConsoleLook Look() {
  return {platform::CurrentWindow(), platform::CursorColumn(), platform::CursorRow(),
          platform::TextAttribute()};
}

// The label is added to each failure, since the helper is called from loops and several times in
// one test.
void ExpectLook(const ConsoleLook& expected, const char* what) {
  const ConsoleLook now = Look();
  EXPECT_EQ(now.window.left, expected.window.left) << what;
  EXPECT_EQ(now.window.top, expected.window.top) << what;
  EXPECT_EQ(now.window.right, expected.window.right) << what;
  EXPECT_EQ(now.window.bottom, expected.window.bottom) << what;
  EXPECT_EQ(now.column, expected.column) << what;
  EXPECT_EQ(now.row, expected.row) << what;
  EXPECT_EQ(now.attribute, expected.attribute) << what;
}

class PopupTest : public ScreenTest {
 protected:
  // This expects the chirp to be the only sound recorded, so earlier sounds must be cleared first.
  // Times are taken from the first tone, which lets the chirp begin at any moment: three tones of
  // 100 ms each, then silence.
  void ExpectChirp() {
    const std::vector<SoundEvent>& sounds = console->Sounds();
    ASSERT_EQ(sounds.size(), 4u);
    const uint64_t start = sounds[0].atMs;
    EXPECT_EQ(sounds[0], (SoundEvent{SoundEvent::kTone, 200, start}));
    EXPECT_EQ(sounds[1], (SoundEvent{SoundEvent::kTone, 350, start + 100}));
    EXPECT_EQ(sounds[2], (SoundEvent{SoundEvent::kTone, 100, start + 200}));
    EXPECT_EQ(sounds[3], (SoundEvent{SoundEvent::kSilence, 0, start + 300}));
  }
};

TEST_F(PopupTest, AFullScreenPopupSavesEveryCellAndGivesThemBack) {
  const platform::VideoBuffer before = Pattern();
  platform::GoTo(7, 9);
  platform::SetTextAttribute(0x1E);
  // All colours are black, so an attribute the close failed to restore would stand out against the
  // pattern.
  ASSERT_TRUE(OpenPopup({.left = 1,
                         .top = 1,
                         .right = 80,
                         .bottom = 25,
                         .textColor = 0,
                         .textBackground = 0,
                         .frameColor = 0,
                         .frameBackground = 0}));
  ASSERT_EQ(windowStack.depth, 1);
  EXPECT_TRUE(console->Sounds().empty());

  // 2000 cells of two bytes: the 4000 bytes of the screen, in screen order.
  static_assert(sizeof(platform::Cell) == 2);
  // Slots count from 1, so the first popup is in slot 1 and not slot 0.
  const PopupRecord& slot = windowStack.slots[1];
  ASSERT_NE(slot.savedArea, nullptr);
  for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(slot.savedArea[i], before[i]) << i;
  // The slot keeps the cursor from before the open, counted in the window that was current then.
  EXPECT_EQ(slot.cursorColumn, 7);
  EXPECT_EQ(slot.cursorRow, 9);
  EXPECT_EQ(slot.savedAttribute, 0x1E);

  // The window is the frame less one cell on each side, and the cursor starts at its top left
  // corner.
  const platform::TextWindow inside = platform::CurrentWindow();
  EXPECT_EQ(inside.left, 2);
  EXPECT_EQ(inside.top, 2);
  EXPECT_EQ(inside.right, 79);
  EXPECT_EQ(inside.bottom, 24);
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 1);
  // Frame in style 3, everything black.
  EXPECT_EQ(console->CharAt(1, 1), 214);
  EXPECT_EQ(console->CharAt(40, 1), 196);
  EXPECT_EQ(console->CharAt(80, 1), 183);
  EXPECT_EQ(console->CharAt(1, 12), 186);
  EXPECT_EQ(console->CharAt(80, 12), 186);
  EXPECT_EQ(console->CharAt(1, 25), 211);
  EXPECT_EQ(console->CharAt(80, 25), 189);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(console->AttributeAt(column, row), 0);
  EXPECT_EQ(Cells(12, 2, 79), std::string(78, ' '));

  // Text inside the popup must vanish with it.
  platform::Write("covered");
  ClosePopup();
  EXPECT_EQ(windowStack.depth, 0);
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
  // The saved cells are released by the close, so a closed slot holds no memory.
  EXPECT_EQ(windowStack.slots[1].savedArea, nullptr);
  ExpectLook({{1, 1, 80, 25}, 7, 9, 0x1E}, "after the close");
}

// A frame needs three columns and three rows, two for the border and at least one inside. That is
// why left 79 and top 24 fail although they are on the screen: 79 to 80 leaves no room between the
// borders.
TEST_F(PopupTest, FramesOffTheScreenOrWithoutAnInsideAreRefused) {
  struct Case {
    const char* what;
    int left, top, right, bottom;
  } const cases[] = {
      {"left 79", 79, 5, 80, 10},
      {"right 2", 1, 5, 2, 10},
      {"two columns wide", 10, 5, 11, 10},
      {"bottom 26", 10, 5, 20, 26},
      {"left 0", 0, 5, 20, 10},
      {"top 0", 10, 0, 20, 10},
      {"right 81", 10, 5, 81, 10},
      {"top 24", 10, 24, 20, 25},
      {"two rows high", 10, 5, 20, 6},
      {"right left of left", 30, 5, 10, 10},
      {"bottom above top", 10, 15, 20, 5},
  };
  for (const Case& c : cases) {
    const platform::VideoBuffer before = Pattern();
    platform::SetWindow(1, 1, 80, 25);
    platform::GoTo(7, 9);
    platform::SetTextAttribute(0x1E);
    const ConsoleLook look = Look();
    // Each refusal adds its own four sounds, and ExpectChirp wants exactly four.
    console->ClearSounds();
    EXPECT_FALSE(OpenPopup({.left = c.left, .top = c.top, .right = c.right, .bottom = c.bottom}))
        << c.what;
    EXPECT_EQ(windowStack.depth, 0) << c.what;
    EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0) << c.what;
    ExpectLook(look, c.what);
    ExpectChirp();
  }
}

TEST_F(PopupTest, TheSmallestFrameOnTheScreenEdgeIsAccepted) {
  // Columns 78 to 80 and rows 23 to 25 leave a single cell inside.
  EXPECT_TRUE(OpenPopup({.left = 78, .top = 23, .right = 80, .bottom = 25}));
  const platform::TextWindow inside = platform::CurrentWindow();
  EXPECT_EQ(inside.left, 79);
  EXPECT_EQ(inside.right, 79);
  EXPECT_EQ(inside.top, 24);
  EXPECT_EQ(inside.bottom, 24);
}

TEST_F(PopupTest, AnEleventhPopupIsRefusedAndTenCloseInTurn) {
  const platform::VideoBuffer before = Pattern();
  for (int i = 0; i < 10; ++i) {
    // Each frame lies one cell further right and down than the one before. The second reaches
    // column 61 although the window inside the first ends at 59, so the limit is the screen and
    // not the current window. The tenth covers columns 10 to 69 and rows 10 to 23.
    ASSERT_TRUE(OpenPopup({.left = 1 + i,
                           .top = 1 + i,
                           .right = 60 + i,
                           .bottom = 14 + i,
                           .textBackground = i % 8,
                           .frameColor = 14,
                           .frameBackground = 1}))
        << i;
  }
  EXPECT_EQ(windowStack.depth, 10);
  EXPECT_TRUE(console->Sounds().empty());
  const platform::VideoBuffer tenOpen = platform::TextBuffer();
  const ConsoleLook look = Look();

  // This frame would fit the screen, so the number of open popups is the reason for the refusal.
  EXPECT_FALSE(OpenPopup({.left = 30, .top = 5, .right = 50, .bottom = 15}));
  EXPECT_EQ(windowStack.depth, 10);
  EXPECT_EQ(ChangedCells(tenOpen, platform::TextBuffer()), 0);
  ExpectLook(look, "the eleventh");
  ExpectChirp();

  // The popups overlap, so each saved area includes parts of the ones below. The pattern returns
  // in full only because they close in reverse order.
  for (int i = 0; i < 10; ++i) ClosePopup();
  EXPECT_EQ(windowStack.depth, 0);
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
}

TEST_F(PopupTest, ClosingWithNothingOpenChangesNothing) {
  const platform::VideoBuffer before = Pattern();
  platform::SetWindow(5, 5, 30, 20);
  platform::GoTo(3, 4);
  platform::SetTextAttribute(0x4E);
  const ConsoleLook look = Look();
  ClosePopup();
  EXPECT_EQ(windowStack.depth, 0);
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
  ExpectLook(look, "nothing open");
  // Unlike a refused open, a close with nothing open makes no sound.
  EXPECT_TRUE(console->Sounds().empty());
}

TEST_F(PopupTest, ClosingTheInnerOfTwoRestoresItsCellsWindowCursorAndAttribute) {
  const platform::VideoBuffer before = Pattern();
  platform::GoTo(10, 12);
  platform::SetTextAttribute(0x1F);
  ASSERT_TRUE(OpenPopup({.left = 10,
                         .top = 5,
                         .right = 60,
                         .bottom = 20,
                         .textBackground = 1,
                         .frameColor = 14,
                         .frameBackground = 1}));
  EXPECT_EQ(console->AttributeAt(10, 5), 0x1E);
  // The text colour is not given, so the default of 15 on background 1 makes 0x1F.
  EXPECT_EQ(console->AttributeAt(11, 6), 0x1F);
  // Cursor and colours are changed after the open, so the second popup has to save the state of
  // this moment: column 15 of row 3 after the ten letters, and attribute 0x2E.
  platform::GoTo(5, 3);
  platform::Write("outer text");
  platform::SetTextColor(14);
  platform::SetTextBackground(2);
  const platform::VideoBuffer outer = platform::TextBuffer();
  const ConsoleLook outerLook = Look();

  ASSERT_TRUE(OpenPopup({.left = 20,
                         .top = 8,
                         .right = 50,
                         .bottom = 15,
                         .textColor = 0,
                         .textBackground = 7,
                         .frameBackground = 4}));
  EXPECT_EQ(windowStack.depth, 2);
  platform::Write("inner text");
  // A colour set inside the inner popup must not outlive it.
  platform::SetTextAttribute(0x5A);

  ClosePopup();
  EXPECT_EQ(windowStack.depth, 1);
  EXPECT_EQ(ChangedCells(outer, platform::TextBuffer()), 0);
  ExpectLook(outerLook, "the outer one again");
  // The outer frame runs from column 10 to 60 and row 5 to 20, so its inside starts at 11 and ends
  // at row 19.
  EXPECT_EQ(platform::CurrentWindow().left, 11);
  EXPECT_EQ(platform::CurrentWindow().bottom, 19);

  ClosePopup();
  EXPECT_EQ(windowStack.depth, 0);
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
  ExpectLook({{1, 1, 80, 25}, 10, 12, 0x1F}, "the whole screen again");
}

TEST_F(PopupTest, TheWindowOfTheFirstOpenIsTheWholeScreen) {
  const platform::VideoBuffer before = Pattern();
  platform::SetWindow(1, 1, 60, 20);
  // Column 61 exists on the screen but lies outside the window that is current at the first open,
  // and that window sets the limit. The refusal leaves the stack empty, so the next open is again
  // a first one.
  EXPECT_FALSE(OpenPopup({.left = 10, .top = 5, .right = 61, .bottom = 15}));
  console->ClearSounds();
  ASSERT_TRUE(OpenPopup({.left = 10, .top = 5, .right = 60, .bottom = 20}));
  EXPECT_EQ(windowStack.screenWidth, 60);
  EXPECT_EQ(windowStack.screenHeight, 20);
  ClosePopup();
  // The cells come back where they were, rows of the screen being 80 cells
  // whatever window was current.
  EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0);
  const platform::TextWindow whole = platform::CurrentWindow();
  EXPECT_EQ(whole.right, 60);
  EXPECT_EQ(whole.bottom, 20);
}

TEST_F(PopupTest, SaveAndRestoreAreaCopyRowsAndSkipCellsOffTheScreen) {
  FillPattern();
  std::unique_ptr<platform::Cell[]> block = SaveArea(5, 3, 8, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], PatternCell(5, 3));
  EXPECT_EQ(block[3], PatternCell(8, 3));
  // The block holds its rows one after another, here four cells wide: column 8 of row 4 is index 1
  // * 4 + 3 = 7.
  EXPECT_EQ(block[4], PatternCell(5, 4));
  EXPECT_EQ(block[7], PatternCell(8, 4));
  // The screen is blanked so that the pattern can return only from the block.
  platform::TextBuffer().fill(platform::Cell{' ', 7});
  RestoreArea(block.get(), 5, 3, 8, 4);
  EXPECT_EQ(At(5, 3), PatternCell(5, 3));
  EXPECT_EQ(At(8, 4), PatternCell(8, 4));
  EXPECT_EQ(At(9, 4), (platform::Cell{' ', 7}));

  FillPattern();
  // This area extends two columns and one row past the screen, yet a block is still given.
  std::unique_ptr<platform::Cell[]> edge = SaveArea(79, 24, 82, 26);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge[0], PatternCell(79, 24));
  platform::TextBuffer().fill(platform::Cell{' ', 7});
  RestoreArea(edge.get(), 79, 24, 82, 26);
  EXPECT_EQ(At(80, 25), PatternCell(80, 25));
  // Column 81 of row 24 would be index 23 * 80 + 80 = 1920, the same cell as column 1 of row 25. A
  // blank there shows that cells off the right edge are skipped and do not wrap into the next row.
  EXPECT_EQ(At(1, 25), (platform::Cell{' ', 7}));
  // A right edge left of the left one leaves no columns to save, and the result is null.
  EXPECT_EQ(SaveArea(10, 5, 9, 5), nullptr);
}

}  // namespace
}  // namespace quillock::screen
