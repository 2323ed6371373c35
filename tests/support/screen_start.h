// What the program does on its console before the title, for every fixture
// that tests a screen: the screen toolkit's start-up, and Ctrl-C a key like
// any other (break checking off). A fixture installs its console first.
#pragma once

#include "platform/console.h"
#include "screen/toolkit.h"

namespace quillock::testing {

inline void StartScreens() {
  screen::InitScreenToolkit();
  platform::SetBreakCheck(false);
}

}  // namespace quillock::testing
