#include "cipher/job_reporter.h"

#include <cstdint>

#include "app/program_state.h"
#include "platform/console.h"
#include "screen/boxes.h"
#include "screen/effects.h"

namespace quillock::cipher {
namespace {

namespace panel = app::status_panel;

constexpr int kJobColor = 15;
constexpr uint8_t kEsc = 27;
constexpr int kErasingColumn = 45;
constexpr int kErasingRow = 14;

// Every text of the job is in colour 15 on the caller's background; the
// caller's colour is not restored afterwards.
void WriteField(int row, std::string_view text) {
  platform::SetTextColor(kJobColor);
  platform::GoTo(panel::kValueColumn, row);
  platform::Write(text);
}

class StatusPanel final : public JobReporter {
 public:
  void Level(int level) override {
    platform::SetTextColor(kJobColor);
    platform::GoTo(panel::kValueColumn, panel::kLevelRow);
    platform::WriteNumber(level);
  }

  void Progress(int percent) override {
    platform::SetTextColor(kJobColor);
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
    screen::WriteAt(kErasingColumn, kErasingRow, kJobColor, 0, "Erasing Original File...");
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

JobReporter& StatusPanelReporter() {
  static StatusPanel reporter;
  return reporter;
}

void ClearStatusFields() {
  screen::HideCursor();
  for (int row = panel::kSourceRow; row <= panel::kCompleteRow; ++row) {
    platform::GoTo(panel::kValueColumn, row);
    platform::ClearToEndOfLine();
  }
  screen::ShowCursor();
}

}  // namespace quillock::cipher
