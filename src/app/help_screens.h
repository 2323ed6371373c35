// The "Help" command: a framed window over the main screen with a topic menu
// and a short page for each entry of the main menu. Esc on the topic menu
// leaves and gives the main screen back as it was.
#pragma once

namespace quillock::app {

void HelpScreens();

// Clears the help window and writes the topic menu.
void HelpMenuPage();
// Clears the help window, writes the page of topic `key` ('A' to 'F') and
// waits for a key.
void HelpTopicPage(char key);
// The continue prompt on the window's last row; takes one key, both codes of
// an extended one.
void WaitForAnyKey();

}  // namespace quillock::app
