// Most terminals open at 80 x 24, and the terminal shows the program whole
// there as long as row 25 shows nothing. The whole program is run here
// through every screen it has (title, main screen, level menu, a file
// encrypted, every help page, the selector over 30 files, the report), and
// every frame it presents is looked at: a change that writes something
// visible on row 25 is caught.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/startup.h"
#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "platform/terminal_presenter.h"

namespace quillock::app {
namespace {

using platform::ScriptedBackend;
using platform::VideoBuffer;

std::string Row(const VideoBuffer& buffer, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    text += static_cast<char>(buffer[layout::Index(column, row)].character);
  return text;
}

bool RowHas(const VideoBuffer& buffer, int row, std::string_view text) {
  return Row(buffer, row).find(text) != std::string::npos;
}

bool ScreenHas(const VideoBuffer& buffer, std::string_view text) {
  for (int row = 1; row <= platform::kScreenRows; ++row)
    if (RowHas(buffer, row, text)) return true;
  return false;
}

// A screen the run must reach, and the keys typed once it waits there.
struct Step {
  const char* screen;
  std::function<bool(const VideoBuffer&)> shows;
  std::function<void(ScriptedBackend&)> type;
};

bool MainMenuWaits(const VideoBuffer& b) {
  return RowHas(b, 8, "[ Encrypt/Decrypt ]") && RowHas(b, 12, "Decrypt a File") &&
         !RowHas(b, 16, "%");
}

bool HelpTopicsWait(const VideoBuffer& b) {
  return ScreenHas(b, "Choose Help Topic or ESC to quit");
}

Step HelpPage(const char* screen, const char* text) {
  return {screen,
          [text](const VideoBuffer& b) {
            return ScreenHas(b, text) && ScreenHas(b, "Press any key to continue...");
          },
          [](ScriptedBackend& keys) { keys.PushKey(' '); }};
}

Step Key(const char* screen, std::function<bool(const VideoBuffer&)> shows, char key) {
  return {screen, std::move(shows), [key](ScriptedBackend& keys) { keys.PushKey(key); }};
}

std::vector<Step> steps;
std::size_t nextStep = 0;
int frames = 0;
std::string firstVisible;  // the first frame with something on row 25

class BottomRowWatch : public ScriptedBackend {
 public:
  void Present(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
               platform::CursorShape shape, bool waiting) override {
    ScriptedBackend::Present(buffer, cursorColumn, cursorRow, shape, waiting);
    ++frames;
    if (firstVisible.empty() && !platform::RowInvisible(buffer, platform::kScreenRows)) {
      const char* after = nextStep == 0 ? "start" : steps[nextStep - 1].screen;
      firstVisible = std::string("row 25 shows something after ") + after + ": \"" +
                     Row(buffer, platform::kScreenRows) + "\"";
    }
    if (waiting && KeysLeft() == 0 && nextStep < steps.size() && steps[nextStep].shows(buffer))
      steps[nextStep++].type(*this);
  }
};

void SayWhatWasSeen() {
  std::string reached;
  for (std::size_t i = 0; i < nextStep; ++i)
    reached += std::string(i ? ", " : "") + steps[i].screen;
  std::fprintf(stderr, "reached: %s\n%s\n", reached.c_str(),
               firstVisible.empty() ? "row 25 showed nothing" : firstVisible.c_str());
}

using BottomRowDeathTest = testing::AppTest;

TEST_F(BottomRowDeathTest, NoScreenOfTheProgramShowsAnythingOnRow25) {
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%02d.TXT", i);
    std::ofstream(directory / name) << "a file to list, number " << i << "\n";
  }
  steps = {
      Key(
          "title", [](const VideoBuffer& b) { return RowHas(b, 18, "Press any key"); }, ' '),
      Key("main screen", MainMenuWaits, '1'),
      Key(
          "level menu", [](const VideoBuffer& b) { return RowHas(b, 10, "[ Levels ]"); }, '3'),
      {"encrypting a file", MainMenuWaits,
       [](ScriptedBackend& keys) { keys.PushText("2FILE01.TXT\rsecret\rsecret\r"); }},
      Key("help", MainMenuWaits, '5'),
      Key("help topics", HelpTopicsWait, 'a'),
      HelpPage("help page A", "one of five different encryption levels."),
      Key("help topics", HelpTopicsWait, 'b'),
      HelpPage("help page B", "according to the level chosen."),
      Key("help topics", HelpTopicsWait, 'c'),
      HelpPage("help page C", "automatic encryption level detector."),
      Key("help topics", HelpTopicsWait, 'd'),
      HelpPage("help page D", "selector.  Use the Up/Down arrows to scroll"),
      Key("help topics", HelpTopicsWait, 'e'),
      HelpPage("help page E", "This is the On-Line help function."),
      Key("help topics", HelpTopicsWait, 'f'),
      HelpPage("help page F", "This will Quit the Quillock"),
      Key("help topics", HelpTopicsWait, 27),
      Key("selector", MainMenuWaits, '4'),
      {"selector with 30 files", [](const VideoBuffer& b) { return RowHas(b, 5, "#Files 30"); },
       [](ScriptedBackend& keys) {
         for (int i = 0; i < 29; ++i) keys.PushExtended(80);  // down to the last, scrolling
         keys.PushKey('\r');
         keys.PushExtended(71);  // Home
         keys.PushKey('\r');
         keys.PushKey(27);
       }},
      {"a break signal", MainMenuWaits, [](ScriptedBackend&) { raise(SIGTERM); }},
      {"report", [](const VideoBuffer& b) { return RowHas(b, 2, "An error has occured"); },
       [](ScriptedBackend&) {}},
  };
  EXPECT_EXIT(
      {
        platform::InstallBreakSignals();
        platform::InitConsole(std::make_unique<BottomRowWatch>());
        std::atexit(SayWhatWasSeen);
        platform::EndProgram(RunProgram());
      },
      ::testing::KilledBySignal(SIGTERM),
      "reached: title, main screen, level menu, encrypting a file, help, help topics, help page "
      "A, .*, help page F, help topics, selector, selector with 30 files, a break signal, "
      "report\nrow 25 showed nothing\n$");
}

}  // namespace
}  // namespace quillock::app
