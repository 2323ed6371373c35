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

}  // namespace quillock::app
