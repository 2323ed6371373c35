/*
 * Runs the on-line help on scripted keys and checks, character by character, what it showed while
 * it waited for each one. A test hands its keys to Run, which queues them on the recording
 * console, calls HelpScreens and returns the recorded frames; frame i is the screen before key i
 * took effect. SetUp fills the screen with a pattern and keeps a copy, and ExpectMainScreenBack
 * uses it to tell whether the help restored what it covered. The topic pages are checked from one
 * table, kPages.
 */
#include "app/help_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/effects.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "support/recording_backend.h"
#include "support/screen_start.h"

namespace quillock::app {
namespace {

using quillock::testing::Frame;
using quillock::testing::RecordingBackend;

// The help window's inside starts at screen column 16, row 6.
constexpr int kLeft = 16;
constexpr int kTop = 6;

class HelpScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = &quillock::testing::InstallRecordingConsole();
    quillock::testing::StartScreens();
    // Something to cover: every cell different.
    for (std::size_t i = 0; i < platform::TextBuffer().size(); ++i)
      platform::TextBuffer()[i] = {static_cast<uint8_t>('A' + i % 26),
                                   static_cast<uint8_t>(1 + i % 120)};
    before = platform::TextBuffer();
    platform::SetTextAttribute(0x0F);
    platform::GoTo(36, 6);
    screen::HideCursor();
  }
  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
  }

  // Runs the help on the keys, which must end it; the frames are the screens
  // each key was pressed on.
  const std::vector<Frame>& Run(const std::vector<platform::Key>& keys) {
    // Character 0 marks an extended key, which goes in by its scan code: {0, 72} is Up, while {27,
    // 0} is a plain Esc.
    for (const platform::Key& key : keys) {
      if (key.character == 0) {
        console->PushExtended(key.scan);
      } else {
        console->PushKey(static_cast<char>(key.character));
      }
    }
    HelpScreens();
    // A key left over means the help ended too soon. A number of moments other than the number of
    // keys would shift the frames, so that frames[i] no longer belonged to keys[i].
    EXPECT_EQ(console->KeysLeft(), 0u);
    EXPECT_EQ(console->moments.size(), keys.size());
    return console->moments;
  }

  // Window row `row` from window column 1 to 49.
  static std::string WindowRow(const Frame& frame, int row) {
    return frame.Cells(kTop + row - 1, kLeft, kLeft + 48);
  }
  // A window row holding `text` from window column `column`.
  static std::string Line(int column, const std::string& text) {
    // Padding to 49 columns makes a comparison prove the rest of the row blank as well. The
    // 29-character menu heading at column 11 fills columns 11 to 39. A text running past column 49
    // makes the string longer, so it can't match a WindowRow.
    std::string row(49, ' ');
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
  }

  void ExpectMenu(const Frame& frame) {
    const std::vector<std::string> expected = {
        Line(11, "Quillock On-Line Help Service"),
        Line(9, "Choose Help Topic or ESC to quit"),
        Line(1, ""),
        Line(1, ""),
        Line(15, "[A] Encryption Level"),
        Line(15, "[B] Encrypt a File"),
        Line(15, "[C] Decrypt a File"),
        Line(15, "[D] Select Files"),
        Line(15, "[E] Help"),
        Line(15, "[F] Quit"),
    };
    for (int row = 1; row <= 14; ++row) {
      // The menu's texts end at row 10; rows 11 to 14 must be blank, which catches remains of a
      // page shown before it.
      const std::string want =
          row <= 10 ? expected[static_cast<std::size_t>(row - 1)] : Line(1, "");
      EXPECT_EQ(WindowRow(frame, row), want) << "menu row " << row;
      // The texts in white; blanks keep whatever colour the clear had.
      for (int c = 0; c < 49; ++c) {
        if (want[static_cast<std::size_t>(c)] == ' ') continue;
        ASSERT_EQ(frame.Attribute(kLeft + c, kTop + row - 1), 15) << "menu row " << row;
      }
    }
  }

  // Call this after the help has returned: it reads the live console, not a recorded frame. The
  // values repeat what SetUp put there, so the two must change together.
  void ExpectMainScreenBack() {
    EXPECT_EQ(platform::TextBuffer(), before);
    EXPECT_EQ(platform::TextAttribute(), 0x0F);
    EXPECT_EQ(console->CursorScreenColumn(), 36);
    EXPECT_EQ(console->CursorScreenRow(), 6);
    const platform::TextWindow window = platform::CurrentWindow();
    EXPECT_EQ(window.left, 1);
    EXPECT_EQ(window.top, 1);
    EXPECT_EQ(window.right, 80);
    EXPECT_EQ(window.bottom, 25);
    EXPECT_TRUE(platform::GetCursorShape().Hidden());
    // The pop-up must be closed, not just painted over: matching cells alone would not show a
    // window left on the stack.
    EXPECT_EQ(screen::windowStack.depth, 0);
  }

  RecordingBackend* console = nullptr;
  platform::VideoBuffer before;
};

TEST_F(HelpScreensTest, TheTopicMenuInItsFrameAndEscGivesTheMainScreenBack) {
  // SetUp hid the cursor; showing it here makes the cursorHidden check below prove that the help
  // hides it itself.
  screen::ShowCursor();
  const std::vector<Frame>& frames = Run({{27, 0}});
  const Frame& menu = frames[0];
  ExpectMenu(menu);
  EXPECT_TRUE(menu.cursorHidden);
  // The frame: single horizontal and double vertical lines in yellow.
  EXPECT_EQ(menu.At(15, 5).character, 0xD6);
  EXPECT_EQ(menu.At(65, 5).character, 0xB7);
  EXPECT_EQ(menu.At(15, 20).character, 0xD3);
  EXPECT_EQ(menu.At(65, 20).character, 0xBD);
  EXPECT_EQ(menu.At(40, 5).character, 0xC4);
  EXPECT_EQ(menu.At(15, 12).character, 0xBA);
  EXPECT_EQ(menu.Attribute(15, 5), 14);
  // Nothing outside the frame changed.
  EXPECT_EQ(menu.At(14, 5), before[4 * 80 + 13]);
  EXPECT_EQ(menu.At(66, 20), before[19 * 80 + 65]);
  ExpectMainScreenBack();
}

struct Page {
  char key;
  const char* title;
  int firstTextRow;
  std::vector<std::string> lines;
};

void PrintTo(const Page& page, std::ostream* os) {
  *os << page.key;
}

class HelpPageTest : public HelpScreensTest, public ::testing::WithParamInterface<Page> {};

TEST_P(HelpPageTest, ShowsItsTextAndReturnsToTheMenu) {
  const Page& page = GetParam();
  // The letter opens the page, the space leaves it and Esc ends the help: frame 0 is the menu,
  // frame 1 the page, frame 2 the menu again.
  const std::vector<Frame>& frames = Run({{static_cast<uint8_t>(page.key), 0}, {' ', 0}, {27, 0}});
  ExpectMenu(frames[0]);
  const Frame& shown = frames[1];
  const std::string title = page.title;
  // Centres on column 25 with integer division: "Encryption Level" has 16 characters and starts at
  // 25 - 8 = 17.
  const int titleColumn = 25 - static_cast<int>(title.size()) / 2;
  EXPECT_EQ(WindowRow(shown, 1), Line(titleColumn, title));
  EXPECT_EQ(shown.Attribute(kLeft + titleColumn - 1, kTop), 15);
  for (int row = 2; row <= 13; ++row) {
    // Rows before and after the text give an index outside lines and must be blank. Topic A has
    // six lines from row 5, so rows 5 to 10 are filled and rows 2 to 4 and 11 to 13 are empty.
    const int index = row - page.firstTextRow;
    const std::string want = index >= 0 && index < static_cast<int>(page.lines.size())
                                 ? page.lines[static_cast<std::size_t>(index)]
                                 : std::string();
    // Page F centres each line as the title is centred; the other pages carry their indent in the
    // text and start at column 1.
    if (page.key == 'F') {
      EXPECT_EQ(WindowRow(shown, row),
                want.empty() ? Line(1, "") : Line(25 - int(want.size()) / 2, want))
          << "row " << row;
    } else {
      EXPECT_EQ(WindowRow(shown, row), Line(1, want)) << "row " << row;
    }
    // firstMark counts from 0, so it is added to kLeft as it is. Only the first printed character
    // of a row has its colour checked.
    const std::size_t firstMark = WindowRow(shown, row).find_first_not_of(' ');
    if (firstMark != std::string::npos) {
      EXPECT_EQ(shown.Attribute(kLeft + static_cast<int>(firstMark), kTop + row - 1), 14)
          << "row " << row;
    }
  }
  EXPECT_EQ(WindowRow(shown, 14), Line(11, "Press any key to continue..."));
  EXPECT_EQ(shown.Attribute(kLeft + 10, kTop + 13), 14);
  ExpectMenu(frames[2]);
  ExpectMainScreenBack();
}

// Leading blanks in these lines are the indent and count; trailing ones make no difference,
// because Line pads the row anyway.
const Page kPages[] = {
    {'A',
     "Encryption Level",
     5,
     {"        This function allows you to choose", "   one of five different encryption levels.",
      "   Level 1 is the fastest and least complex", "   level of encryption.  Level 5 is the ",
      "   slowest and the most complex level of", "   encryption."}},
    {'B',
     "Encrypt a File",
     5,
     {"        This function will encrypt a file", "   according to the level chosen.  If no",
      "   encryption level is chosen, the defult", "   is level 1.  Wild cards are allowed at",
      "   file prompt, and a 20 character password", "   may be used."}},
    {'C',
     "Decrypt a File",
     4,
     {"        This function will decrypt a file.", "   Choosing an encryption level is not ",
      "   necessary because Quillock has an", "   automatic encryption level detector.",
      "   Wild cards are allowed at prompt, and a", "   20 character password may be used."}},
    {'D',
     "Select Files",
     4,
     {"        This function is a fullscreen file",
      "   selector.  Use the Up/Down arrows to scroll",
      "   through the filenames, and hit [RETURN] to", "   Mark it.  Hitting [RETURN] again will ",
      "   Unmark the file.  ESC will escape from this",
      "   function, and the files selected will be the", "   ones Encrypted or Decrypted."}},
    {'E',
     "Help",
     5,
     {"        This is the On-Line help function.", "   Hitting ESC at main Help menu will quit",
      "   the help function.  Pressing the letter", "   corresponding to an option will give you",
      "   help on that topic."}},
    {'F', "Quit", 6, {"This will Quit the Quillock", "Encryption program"}},
};

INSTANTIATE_TEST_SUITE_P(Topics, HelpPageTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<Page>& info) {
                           return std::string(1, info.param.key);
                         });

TEST_F(HelpScreensTest, ALowerCaseLetterOpensItsPage) {
  const std::vector<Frame>& frames = Run({{'c', 0}, {'x', 0}, {27, 0}});
  EXPECT_EQ(WindowRow(frames[1], 1), Line(18, "Decrypt a File"));
  EXPECT_EQ(WindowRow(frames[1], 4), Line(1, "        This function will decrypt a file."));
  ExpectMenu(frames[2]);
}

TEST_F(HelpScreensTest, OtherKeysOnTheMenuOnlyRedrawIt) {
  // F7 sends scan code 65, an "A" if it were read as a key of its own; the
  // others are Up, Ctrl-Break, a digit, a letter past F and Enter.
  const std::vector<Frame>& frames =
      Run({{0, 65}, {0, 72}, {3, 0}, {'7', 0}, {'g', 0}, {13, 0}, {27, 0}});
  // Frame 0 precedes the first key, so frames 1 to 6 show the answers to the six ignored keys; the
  // final Esc ends the help.
  for (const Frame& frame : frames) ExpectMenu(frame);
  ExpectMainScreenBack();
}

// Scan code 66 is also the letter B: taken in two halves, the key would leave the page and then
// open topic B from the menu. Frame 4 shows that the first Esc closed page E without ending the
// help.
TEST_F(HelpScreensTest, AnExtendedKeyOnAPageIsTakenWholeAndReturnsToTheMenu) {
  // Esc on the page only returns to the menu, like any other key.
  const std::vector<Frame>& frames = Run({{'a', 0}, {0, 66}, {'E', 0}, {27, 0}, {27, 0}});
  ExpectMenu(frames[0]);
  EXPECT_EQ(WindowRow(frames[1], 1), Line(17, "Encryption Level"));
  ExpectMenu(frames[2]);
  EXPECT_EQ(WindowRow(frames[3], 1), Line(23, "Help"));
  ExpectMenu(frames[4]);
  ExpectMainScreenBack();
}

}  // namespace
}  // namespace quillock::app
