#include "commands/status_panel.h"

#include "cipher/format.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "screen/boxes.h"
#include "screen/effects.h"

namespace quillock::commands {

namespace panel = status_panel;

namespace {

using panel::kValueColor;
constexpr int kBlinkingYellow = platform::color::kYellow + platform::color::kBlink;
constexpr uint8_t kEsc = 27;
constexpr int kErasingColumn = 45;
constexpr int kErasingRow = 14;

void WriteField(int row, std::string_view text) {
  platform::SetTextColor(kValueColor);
  platform::GoTo(panel::kValueColumn, row);
  platform::Write(text);
}

class StatusPanel final : public cipher::JobReporter {
 public:
  void Level(int level) override {
    platform::SetTextColor(kValueColor);
    platform::GoTo(panel::kValueColumn, panel::kLevelRow);
    platform::WriteNumber(level);
  }

  void Progress(int percent) override {
    platform::SetTextColor(kValueColor);
    platform::GoTo(panel::kValueColumn, panel::kCompleteRow);
    platform::WriteNumber(percent);
    platform::Write("%");
  }

  void Complete() override { WriteField(panel::kCompleteRow, "100%"); }

  void AccessDenied() override {
    WriteField(panel::kErrorRow, "Access Denied...\a");
    platform::Delay(1500);
    ClearStatusFields();
  }

  void NotEncrypted() override {
    WriteField(panel::kErrorRow, "File not Encrypted...");
    platform::Delay(1000);
    ClearStatusFields();
  }

  void UserBreak() override {
    WriteField(panel::kErrorRow, "User Break...\a");
    platform::Delay(1000);
  }

  void Erasing() override {
    screen::WriteAt(kErasingColumn, kErasingRow, kValueColor, platform::color::kBlack,
                    "Erasing Original File...");
    // The wipe draws nothing until it is over, and the status word comes
    // right after it: the text is seen only if it is shown now.
    platform::PresentFrame(0);
  }

  bool BreakRequested() override {
    while (platform::KeyPressed()) {
      const uint8_t key = platform::ReadKey();
      if (key == kEsc) return true;
      // An extended key comes as 0 and then its scan code: drop both halves,
      // so that a scan code that happens to be 27 is not taken for Esc.
      if (key == 0) platform::ReadKey();
    }
    return false;
  }
};

}  // namespace

void DrawStatusPanel() {
  const auto writeAt = [](int column, int row, std::string_view text) {
    platform::GoTo(column, row);
    platform::Write(text);
  };
  screen::DrawBox(panel::kBoxLeft, panel::kBoxTop, panel::kBoxRight, panel::kBoxBottom,
                  platform::color::kYellow, platform::color::kBlack, screen::kDoubleLineStyle);
  platform::SetTextColor(kValueColor);
  writeAt(43, panel::kBoxTop, "[ Encrypt/Decrypt ]");
  writeAt(46, panel::kBoxBottom, "[ ESC Aborts ]");

  platform::SetTextColor(panel::kLabelColor);
  const int labelColumn = panel::kLeft + panel::kLabelColumn - 1;
  for (std::size_t i = 0; i < panel::kLabels.size(); ++i)
    writeAt(labelColumn, panel::kTop + panel::kSourceRow + static_cast<int>(i) - 1,
            panel::kLabels[i]);
}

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

void ClearStatusFields() {
  screen::HideCursor();
  for (int row = panel::kSourceRow; row <= panel::kCompleteRow; ++row) {
    platform::GoTo(panel::kValueColumn, row);
    platform::ClearToEndOfLine();
  }
  screen::ShowCursor();
}

void ShowJobFile(std::string_view name, std::optional<int64_t> size, cipher::Direction direction) {
  WriteField(panel::kSourceRow, name);
  if (size) {
    int64_t shown = *size;
    if (direction == cipher::Direction::kDecrypt)
      shown -= static_cast<int64_t>(cipher::kHeaderSize);
    platform::GoTo(panel::kValueColumn, panel::kSizeRow);
    platform::WriteNumber(shown);
    platform::Write(" Bytes");
  }
  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  screen::HideCursor();
  platform::SetTextColor(kBlinkingYellow);
  platform::Write(direction == cipher::Direction::kEncrypt ? "Encrypting..." : "Decrypting...");
}

void ShowWrongPassword() {
  WriteField(panel::kErrorRow, "Wrong Password...\a");
  platform::Delay(1500);
  ClearStatusFields();
}

cipher::JobReporter& StatusPanelReporter() {
  static StatusPanel reporter;
  return reporter;
}

}  // namespace quillock::commands
