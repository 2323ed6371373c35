// Program-wide state shared by the commands, the file job and the selector.
// This header includes nothing else of app/: it is the one include that
// points upward from the lower layers.
#pragma once

#include <cstdint>
#include <string>

#include "screen/menu_item.h"

namespace quillock::app {

struct ProgramState {
  screen::MenuTable mainMenu;
  std::string signature;  // at most 28 characters
  uint8_t level = 1;
  bool jobFailed = false;
  int16_t fileCount = 0;
  int16_t selectedCount = 0;
};

ProgramState& State();
void InitProgramState();

// The Encrypt/Decrypt box of the main screen. While a command runs its inside
// is the text window; field values start at window column 15.
namespace status_panel {
constexpr int kLeft = 31;
constexpr int kTop = 9;
constexpr int kRight = 74;
constexpr int kBottom = 18;
constexpr int kValueColumn = 15;
constexpr int kSourceRow = 2;
constexpr int kPasswordRow = 3;
constexpr int kSizeRow = 4;
constexpr int kLevelRow = 5;
constexpr int kStatusRow = 6;
constexpr int kErrorRow = 7;
constexpr int kCompleteRow = 8;
constexpr int kLabelColumn = 2;
}  // namespace status_panel

}  // namespace quillock::app
