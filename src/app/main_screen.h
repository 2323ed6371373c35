// The program's one permanent screen and its command loop.
#pragma once

#include <cstdint>
#include <string_view>

#include "cipher/file_job.h"

namespace quillock::app {

inline constexpr std::string_view kProductLine = "Quillock Version 4.01";
inline constexpr std::string_view kCreditLine = "A Data Encryption Program by The Quillock Project";

// Where the menu keeps the clock up to date while it waits.
inline constexpr int kClockColumn = 36;
inline constexpr int kClockRow = 6;

// What the main menu's entries run.
struct MainCommands {
  void (*levelMenu)();
  void (*cryptCommand)(cipher::Direction direction);
  void (*fileSelector)();
  void (*helpScreens)();
};
const MainCommands& StandardCommands();

// Clears the screen, hides the cursor and draws the header, the main menu box
// and the Encrypt/Decrypt box with its labels (the menu entries and the clock
// are the menu's to draw).
void DrawMainScreen();

// Asks the light-bar menu for a choice and runs it, until Quit is chosen or
// the end is asked for (platform::RequestEnd).
// The bar comes back on the entry last chosen; a choice naming no entry
// (0, 7, 8, 9) runs nothing.
void CommandLoop(const MainCommands& commands);

// Installs ExitReport, draws the screen once and runs the loop with the
// standard commands; returns when Quit is chosen or the end was asked for.
void MainScreen();

}  // namespace quillock::app
