#include "app/help_screens.h"

namespace quillock::app {

void HelpScreens() {}

}  // namespace quillock::app
