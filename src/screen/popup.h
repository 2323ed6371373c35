// Pop-up windows: framed rectangles opened over the screen that save the
// cells they cover, and the console's window, cursor and colours, and give
// them back when they close, in reverse order of opening.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/colors.h"
#include "platform/console.h"

namespace quillock::screen {

// One open pop-up.
struct PopupRecord {
  int16_t left = 0;  // the frame's corners, screen columns and rows, inclusive
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  // The covered cells, row after row; owned from open to close.
  std::unique_ptr<platform::Cell[]> savedArea;
  int16_t cursorColumn = 0;  // relative to the window current at the open
  int16_t cursorRow = 0;
  uint8_t savedAttribute = 0;
};

inline constexpr int kMaxPopups = 10;

struct WindowStack {
  // Slot k (1 to 10) belongs to the k-th open pop-up; slot 0 stands for the
  // whole screen, corners 0, 0, screenWidth + 1, screenHeight + 1.
  std::array<PopupRecord, kMaxPopups + 1> slots;
  uint8_t depth = 0;
  // The window's right column and bottom row when the first pop-up opened.
  uint8_t screenWidth = platform::kScreenColumns;
  uint8_t screenHeight = platform::kScreenRows;
};

extern WindowStack windowStack;

// Empties the stack, giving back any saved areas.
void InitPopups();

// Where a pop-up goes and its colours.
struct PopupOptions {
  int left = 0;  // the frame's corners, screen columns and rows, inclusive
  int top = 0;
  int right = 0;
  int bottom = 0;
  int textColor = platform::color::kWhite;  // the inside
  int textBackground = platform::color::kBlack;
  int frameColor = platform::color::kWhite;
  int frameBackground = platform::color::kBlack;
};

// Opens a pop-up framed in BoxStyle 3 in the frame colours, makes its inside
// the console window, cleared in the text colours, with the cursor at its top
// left, and returns true. Refused, returning false after ErrorChirp, when 10
// are open, when the frame does not lie on the screen or encloses no cell, or
// when there is no room to save the covered cells; then nothing else changes.
bool OpenPopup(const PopupOptions& options);
// Closes the most recent pop-up: its cells and the console's attribute come
// back, the inside of the pop-up below (or the whole screen) becomes the
// window, and the cursor returns to where it stood at the open. Does nothing
// when none is open.
void ClosePopup();

// The rectangle's cells, row after row; null when there is no memory for them.
// Cells off the screen are kept as blanks and never read.
std::unique_ptr<platform::Cell[]> SaveArea(int left, int top, int right, int bottom);
// Puts a block of SaveArea back onto the same rectangle; the block stays the caller's.
void RestoreArea(const platform::Cell* block, int left, int top, int right, int bottom);

// The refusal sound: 200, 350 and 100 Hz for 100 ms each.
void ErrorChirp();

}  // namespace quillock::screen
