/*
 * Keeps a stack of framed pop-ups on the text screen. Opening one copies the cells it will cover
 * out of the video buffer, notes the console's cursor and attribute in the next slot of
 * windowStack, then draws the frame and narrows the console window to its inside. Closing undoes
 * this from the top slot and takes the window to return to from the slot beneath, so pop-ups must
 * close in reverse order of opening.
 */
#include "screen/popup.h"

#include <cstddef>
#include <new>

#include "screen/boxes.h"

namespace quillock::screen {

WindowStack windowStack;

namespace {

bool OnScreen(int column, int row) {
  return column >= 1 && column <= platform::kScreenColumns && row >= 1 &&
         row <= platform::kScreenRows;
}

// Turns 1-based screen positions into a row-by-row index: column 1 of row 2 gives kScreenColumns.
// There is no range check here, so callers test OnScreen first.
std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>((row - 1) * platform::kScreenColumns + (column - 1));
}

// The corners lie one cell outside the screen, so the one-cell inset ClosePopup applies to a frame
// yields the full screen: 0, 0, 81, 26 becomes 1, 1, 80, 25.
void SetSlotZero() {
  PopupRecord& whole = windowStack.slots[0];
  whole.left = 0;
  whole.top = 0;
  whole.right = static_cast<int16_t>(windowStack.screenWidth + 1);
  whole.bottom = static_cast<int16_t>(windowStack.screenHeight + 1);
}

bool Within(int value, int low, int high) {
  return value >= low && value <= high;
}

}  // namespace

void InitPopups() {
  // Assigning an empty record frees a saved area without painting it back.
  for (PopupRecord& slot : windowStack.slots) slot = PopupRecord{};
  windowStack.depth = 0;
  windowStack.screenWidth = platform::kScreenColumns;
  windowStack.screenHeight = platform::kScreenRows;
  SetSlotZero();
}

std::unique_ptr<platform::Cell[]> SaveArea(int left, int top, int right, int bottom) {
  // A negative width or height would turn into a huge unsigned size below.
  if (right < left || bottom < top) return nullptr;
  const auto width = static_cast<std::size_t>(right - left + 1);
  const auto height = static_cast<std::size_t>(bottom - top + 1);
  std::unique_ptr<platform::Cell[]> block(new (std::nothrow) platform::Cell[width * height]);
  if (!block) return nullptr;
  const platform::VideoBuffer& buffer = platform::TextBuffer();
  platform::Cell* out = block.get();
  for (int row = top; row <= bottom; ++row) {
    // The output position advances for off-screen cells too, keeping the block in step with the
    // same walk in RestoreArea.
    for (int column = left; column <= right; ++column, ++out) {
      if (OnScreen(column, row)) *out = buffer[CellIndex(column, row)];
    }
  }
  return block;
}

void RestoreArea(const platform::Cell* block, int left, int top, int right, int bottom) {
  if (block == nullptr) return;
  platform::VideoBuffer& buffer = platform::TextBuffer();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column, ++block) {
      if (OnScreen(column, row)) buffer[CellIndex(column, row)] = *block;
    }
  }
}

void ErrorChirp() {
  for (const int hz : {200, 350, 100}) {
    platform::Sound(hz);
    platform::Delay(100);
  }
  platform::NoSound();
}

bool OpenPopup(const PopupOptions& options) {
  // Measured only while nothing is open; later the current window is the inside of a pop-up, not
  // the screen.
  if (windowStack.depth == 0) {
    const platform::TextWindow window = platform::CurrentWindow();
    windowStack.screenWidth = static_cast<uint8_t>(window.right);
    windowStack.screenHeight = static_cast<uint8_t>(window.bottom);
    SetSlotZero();
  }
  const int width = windowStack.screenWidth;
  const int height = windowStack.screenHeight;
  const int left = options.left;
  const int top = options.top;
  const int right = options.right;
  const int bottom = options.bottom;
  // The frame lies on the screen and encloses at least one cell.
  const bool fits = windowStack.depth < kMaxPopups && Within(left, 1, width - 2) &&
                    Within(right, 3, width) && right - left >= 2 && Within(top, 1, height - 2) &&
                    Within(bottom, 3, height) && bottom - top >= 2;
  std::unique_ptr<platform::Cell[]> saved;
  if (fits) saved = SaveArea(left, top, right, bottom);
  // Null covers both a frame that does not fit and a failed allocation, and is tested before the
  // stack or console changes.
  if (!saved) {
    ErrorChirp();
    return false;
  }
  windowStack.depth += 1;
  PopupRecord& slot = windowStack.slots[windowStack.depth];
  slot.left = static_cast<int16_t>(left);
  slot.top = static_cast<int16_t>(top);
  slot.right = static_cast<int16_t>(right);
  slot.bottom = static_cast<int16_t>(bottom);
  slot.savedArea = std::move(saved);
  // Read before SetWindow, because the position is relative to the window being left.
  slot.cursorColumn = static_cast<int16_t>(platform::CursorColumn());
  slot.cursorRow = static_cast<int16_t>(platform::CursorRow());
  slot.savedAttribute = platform::TextAttribute();

  platform::SetWindow(1, 1, width, height);
  DrawBox(left, top, right, bottom, options.frameColor, options.frameBackground, kPopupStyle);
  platform::SetWindow(left + 1, top + 1, right - 1, bottom - 1);
  platform::SetTextColor(options.textColor);
  platform::SetTextBackground(options.textBackground);
  platform::ClearWindow();
  return true;
}

void ClosePopup() {
  if (windowStack.depth == 0) return;
  PopupRecord& closed = windowStack.slots[windowStack.depth];
  RestoreArea(closed.savedArea.get(), closed.left, closed.top, closed.right, closed.bottom);
  closed.savedArea.reset();
  platform::SetTextAttribute(closed.savedAttribute);
  windowStack.depth -= 1;
  // When the last pop-up closes this is slot 0, so that case needs no branch.
  const PopupRecord& below = windowStack.slots[windowStack.depth];
  platform::SetWindow(below.left + 1, below.top + 1, below.right - 1, below.bottom - 1);
  // Comes after SetWindow, since the saved position counts from the window just brought back.
  platform::GoTo(closed.cursorColumn, closed.cursorRow);
}

}  // namespace quillock::screen
