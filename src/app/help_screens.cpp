#include "app/help_screens.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/colors.h"
#include "platform/console.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/popup.h"

namespace quillock::app {

namespace {

// The help window's inside is 49 columns by 14 rows; texts centre on column 25.
constexpr int kCentreColumn = 25;
constexpr int kPromptRow = 14;
constexpr uint8_t kEsc = 27;

struct MenuLine {
  int row;
  std::string_view text;
};

constexpr std::array<MenuLine, 8> kMenuLines = {{
    {1, "Quillock On-Line Help Service"},
    {2, "Choose Help Topic or ESC to quit"},
    {5, "[A] Encryption Level"},
    {6, "[B] Encrypt a File  "},
    {7, "[C] Decrypt a File  "},
    {8, "[D] Select Files    "},
    {9, "[E] Help            "},
    {10, "[F] Quit            "},
}};

struct TopicPage {
  std::string_view title;
  int lineEnds;  // brings the cursor to column 1 of the first text row
  std::array<std::string_view, 7> lines;
  int lineCount;
};

constexpr std::array<TopicPage, 5> kTopicPages = {{
    {"Encryption Level",
     4,
     {"        This function allows you to choose", "   one of five different encryption levels.",
      "   Level 1 is the fastest and least complex", "   level of encryption.  Level 5 is the ",
      "   slowest and the most complex level of", "   encryption."},
     6},
    {"Encrypt a File",
     4,
     {"        This function will encrypt a file", "   according to the level chosen.  If no",
      "   encryption level is chosen, the defult", "   is level 1.  Wild cards are allowed at",
      "   file prompt, and a 20 character password", "   may be used."},
     6},
    {"Decrypt a File",
     3,
     {"        This function will decrypt a file.", "   Choosing an encryption level is not ",
      "   necessary because Quillock has an", "   automatic encryption level detector.",
      "   Wild cards are allowed at prompt, and a", "   20 character password may be used."},
     6},
    {"Select Files",
     3,
     {"        This function is a fullscreen file",
      "   selector.  Use the Up/Down arrows to scroll",
      "   through the filenames, and hit [RETURN] to", "   Mark it.  Hitting [RETURN] again will ",
      "   Unmark the file.  ESC will escape from this",
      "   function, and the files selected will be the", "   ones Encrypted or Decrypted."},
     7},
    {"Help",
     4,
     {"        This is the On-Line help function.", "   Hitting ESC at main Help menu will quit",
      "   the help function.  Pressing the letter", "   corresponding to an option will give you",
      "   help on that topic."},
     5},
}};

void QuitPage() {
  platform::SetTextColor(platform::color::kWhite);
  screen::ConsoleCentreAt(kCentreColumn, 1, "Quit");
  platform::SetTextColor(platform::color::kYellow);
  for (int i = 0; i < 4; ++i) platform::LineEnd();
  screen::ConsoleCentreAt(kCentreColumn, 6, "This will Quit the Quillock");
  screen::ConsoleCentreAt(kCentreColumn, 7, "Encryption program");
}

uint8_t Capital(uint8_t character) {
  return character >= 'a' && character <= 'z' ? static_cast<uint8_t>(character - 'a' + 'A')
                                              : character;
}

}  // namespace

void HelpMenuPage() {
  platform::ClearWindow();
  platform::SetTextColor(platform::color::kWhite);
  for (const MenuLine& line : kMenuLines)
    screen::ConsoleCentreAt(kCentreColumn, line.row, line.text);
}

void HelpTopicPage(char key) {
  platform::ClearWindow();
  if (key == 'F') {
    QuitPage();
  } else if (key >= 'A' && key <= 'E') {
    const TopicPage& page = kTopicPages[static_cast<std::size_t>(key - 'A')];
    platform::SetTextColor(platform::color::kWhite);
    screen::ConsoleCentreAt(kCentreColumn, 1, page.title);
    platform::SetTextColor(platform::color::kYellow);
    for (int i = 0; i < page.lineEnds; ++i) platform::LineEnd();
    for (int i = 0; i < page.lineCount; ++i) {
      platform::Write(page.lines[static_cast<std::size_t>(i)]);
      platform::LineEnd();
    }
  }
  WaitForAnyKey();
}

void WaitForAnyKey() {
  screen::ConsoleCentreAt(kCentreColumn, kPromptRow, "Press any key to continue...");
  if (platform::ReadKey() == 0) platform::ReadKey();
}

void HelpScreens() {
  screen::HideCursor();
  screen::OpenPopup(
      {.left = 15, .top = 5, .right = 65, .bottom = 20, .frameColor = platform::color::kYellow});
  for (;;) {
    HelpMenuPage();
    const uint8_t key = Capital(platform::ReadKey());
    if (key == 0) {
      platform::ReadKey();  // the second code of an extended key
    } else if (key == kEsc) {
      break;
    } else if (key >= 'A' && key <= 'F') {
      HelpTopicPage(static_cast<char>(key));
    }
  }
  screen::ClosePopup();
}

}  // namespace quillock::app
