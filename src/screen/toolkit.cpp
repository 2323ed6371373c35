#include "screen/toolkit.h"

#include "screen/effects.h"
#include "screen/popup.h"

namespace quillock::screen {

void InitScreenToolkit() {
  InitPopups();
  InitEffects();
}

}  // namespace quillock::screen
