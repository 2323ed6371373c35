#include "commands/crypt_display.h"

#include "app/program_state.h"
#include "cipher/format.h"
#include "platform/console.h"
#include "screen/effects.h"

namespace quillock::commands {

namespace panel = app::status_panel;

namespace {
constexpr int kBlinkingYellow = 142;
}  // namespace

void UseStatusPanel() {
  platform::SetWindow(panel::kLeft, panel::kTop, panel::kRight, panel::kBottom);
}

void UseWholeScreen() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

void ClearErrorRow() {
  platform::GoTo(panel::kValueColumn, panel::kErrorRow);
  platform::ClearToEndOfLine();
}

void WriteDisplayedSize(int64_t size, uint8_t mode) {
  if (mode == 1) size -= static_cast<int64_t>(cipher::kHeaderSize);
  platform::GoTo(panel::kValueColumn, panel::kSizeRow);
  platform::WriteNumber(size);
  platform::Write(" Bytes");
}

void WriteWorking(uint8_t mode) {
  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  screen::HideCursor();
  platform::SetTextColor(kBlinkingYellow);
  platform::Write(mode == 0 ? "Encrypting..." : "Decrypting...");
}

}  // namespace quillock::commands
