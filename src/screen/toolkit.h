// The screen toolkit's start-up, in its fixed order: an empty window stack,
// the effect sound on. Each sets only its own state.
#pragma once

namespace quillock::screen {

void InitScreenToolkit();

}  // namespace quillock::screen
