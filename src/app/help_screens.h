#pragma once

namespace quillock::app {

// The "Help" command: the topic menu and its six pages.
void HelpScreens();

}  // namespace quillock::app
