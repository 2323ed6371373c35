#include "screen/toolkit.h"

#include "screen/effects.h"
#include "screen/popup.h"
#include "screen/video.h"

namespace quillock::screen {

void InitScreenToolkit() {
  InitVideo();
  InitPopups();
  InitEffects();
}

}  // namespace quillock::screen
