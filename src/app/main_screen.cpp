#include "app/main_screen.h"

#include <string>

#include "app/exit_report.h"
#include "app/help_screens.h"
#include "app/level_menu.h"
#include "commands/crypt_command.h"
#include "commands/status_panel.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/menu.h"
#include "selector/file_selector.h"
#include "state/program_state.h"

namespace quillock::app {

namespace {

constexpr int kEntryCount = 6;
constexpr int kQuitEntry = 6;

void WriteAtCursor(int column, int row, std::string_view text) {
  platform::GoTo(column, row);
  platform::Write(text);
}

}  // namespace

const MainCommands& StandardCommands() {
  static constexpr MainCommands kStandard = {LevelMenu, commands::CryptCommand,
                                             selector::FileSelector, HelpScreens};
  return kStandard;
}

void DrawMainScreen() {
  platform::ClearWindow();
  screen::HideCursor();
  // Only the drive is shown, however deep the directory; it is not refreshed.
  const std::string drive = platform::CurrentDirectory().substr(0, 2);

  screen::DrawBox(1, 1, 79, 4, platform::color::kRed, platform::color::kBlack,
                  screen::kDoubleLineStyle);
  screen::DrawBox(1, 5, 79, 24, platform::color::kRed, platform::color::kBlack,
                  screen::kDoubleLineStyle);

  platform::SetTextColor(platform::color::kYellow);
  screen::ConsoleCentre(2, kProductLine);
  screen::ConsoleCentre(3, kCreditLine);
  WriteAtCursor(5, 6, "Current Drive: " + drive);
  WriteAtCursor(30, 6, "Time: ");

  screen::DrawBox(5, 8, 25, 18, platform::color::kYellow, platform::color::kBlack,
                  screen::kDoubleLineStyle);
  platform::SetTextColor(platform::color::kWhite);
  WriteAtCursor(9, 8, "[ Main Menu ]");

  commands::DrawStatusPanel();
}

void CommandLoop(const MainCommands& commands) {
  bool quit = false;
  // Any other key than a digit or Enter runs the highlighted entry.
  int lastChoice = 1;
  // A command that fails, or a break, asks for the end: the loop stops and
  // the program ends where it started.
  while (!quit && !platform::EndRequested()) {
    const int result = screen::LightBarMenu({.items = State().mainMenu,
                                             .count = kEntryCount,
                                             .initial = lastChoice,
                                             .clockOn = true,
                                             .clockColumn = kClockColumn,
                                             .clockRow = kClockRow})
                           .choice;
    if (platform::EndRequested()) break;
    lastChoice = result;
    switch (result) {
      case 1:
        commands.levelMenu();
        break;
      case 2:
        commands.cryptCommand(cipher::Direction::kEncrypt);
        break;
      case 3:
        commands.cryptCommand(cipher::Direction::kDecrypt);
        break;
      case 4:
        commands.fileSelector();
        break;
      case 5:
        commands.helpScreens();
        break;
      case kQuitEntry:
        quit = true;
        break;
      default:
        break;  // a digit that names no entry
    }
  }
}

void MainScreen() {
  platform::SetExitHandler(ExitReport);
  DrawMainScreen();
  CommandLoop(StandardCommands());
}

}  // namespace quillock::app
