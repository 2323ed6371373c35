#include "app/level_menu.h"

namespace quillock::app {

void LevelMenu() {}

}  // namespace quillock::app
