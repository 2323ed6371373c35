// Program-wide state shared by the selector, the commands and app/. It is
// plain data in a library of its own (quillock_state) that includes nothing
// above the platform, so the layers below app/ can share it.
// The file job does not use it: its request carries the level and the
// signature, and the commands write the header's level back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/menu_item.h"

namespace quillock::app {

struct ProgramState {
  platform::MenuTable mainMenu;
  std::string signature;  // at most 28 characters
  uint8_t level = 1;
};

// The one state of the run.
ProgramState& State();
// Its start values: level 1, the six entries of the main menu, the
// signature. Nothing else resets the state.
void InitProgramState();

}  // namespace quillock::app
