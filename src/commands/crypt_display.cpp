/*
 * Writes the status panel's values through the console's shared text window, cursor and colour, so
 * UseStatusPanel must come before the row writers, whose positions count from the window's corner.
 */
#include "commands/crypt_display.h"

#include "app/program_state.h"
#include "cipher/format.h"
#include "platform/console.h"
#include "screen/effects.h"

namespace quillock::commands {

namespace panel = app::status_panel;

namespace {
// 128 for blinking plus 14 for yellow.
constexpr int kBlinkingYellow = 142;
}  // namespace

void UseStatusPanel() {
  platform::SetWindow(panel::kLeft, panel::kTop, panel::kRight, panel::kBottom);
}

void UseWholeScreen() {
  // Corners count from 1 and are inclusive.
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

void ClearErrorRow() {
  platform::GoTo(panel::kValueColumn, panel::kErrorRow);
  platform::ClearToEndOfLine();
}

void WriteDisplayedSize(int64_t size, cipher::Direction direction) {
  // A 5-byte file shows 5 - 12 = -7 here; encrypting shows the size unchanged.
  if (direction == cipher::Direction::kDecrypt) size -= static_cast<int64_t>(cipher::kHeaderSize);
  platform::GoTo(panel::kValueColumn, panel::kSizeRow);
  platform::WriteNumber(size);
  platform::Write(" Bytes");
}

// Colour and hidden cursor stay set on return, so the caller restores both after the job.
void WriteWorking(cipher::Direction direction) {
  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  screen::HideCursor();
  platform::SetTextColor(kBlinkingYellow);
  platform::Write(direction == cipher::Direction::kEncrypt ? "Encrypting..." : "Decrypting...");
}

}  // namespace quillock::commands
