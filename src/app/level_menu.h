#pragma once

namespace quillock::app {

// The "Encryption Level" command: a pop-up menu that sets ProgramState.level.
void LevelMenu();

}  // namespace quillock::app
