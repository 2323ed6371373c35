/*
 * Checks the drawing of the main screen and which command each key starts. The loop tests pass
 * CommandLoop a table of recording functions in place of the real commands; each adds its name and
 * the highlighted row to the shared list runs, which is then compared with the case's expectation.
 * The drawing tests build a picture of the expected screen and compare it cell by cell. Keys are
 * queued before the loop starts and must end with a choice of Quit.
 */
#include "app/main_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/exit_report.h"
#include "platform/runtime.h"

namespace quillock::app {
namespace {

using testing::AppTest;

// What the recording commands saw: the command, and the menu row whose entry
// was highlighted when it ran (0 when none was).
std::vector<std::string> runs;

// Looks at the first cell of each entry, column 7, for black on light grey. Entry n stands in row
// 9 + n.
int HighlightedRow() {
  for (int row = 10; row <= 15; ++row)
    if (platform::TextBuffer()[layout::Index(7, row)].attribute == 0x70) return row;
  return 0;
}

// Reads the screen while the command runs, so "crypt0@11" proves that the bar had already moved to
// entry 2 by then.
void Note(const std::string& what) {
  runs.push_back(what + "@" + std::to_string(HighlightedRow()));
}

void RecordLevel() {
  Note("level");
}
void RecordCrypt(cipher::Direction direction) {
  Note(direction == cipher::Direction::kEncrypt ? "crypt0" : "crypt1");
}
void RecordSelector() {
  Note("selector");
}
void RecordHelp() {
  Note("help");
}

constexpr MainCommands kRecording = {RecordLevel, RecordCrypt, RecordSelector, RecordHelp};

constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;

// One scripted key: a character, or 0 with a scan code.
struct K {
  uint8_t character;
  uint8_t scan = 0;
};

class MainScreenTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // runs is global and would otherwise carry the entries of an earlier test into this one.
    runs.clear();
  }
  void Push(const std::vector<K>& keys) {
    for (const K& key : keys) {
      if (key.character == 0) {
        console->PushExtended(key.scan);
      } else {
        console->PushKey(static_cast<char>(key.character));
      }
    }
  }
};

TEST_F(MainScreenTest, DrawsEveryLabelAndBoxInItsColours) {
  // However deep the directory, only the drive shows.
  const auto deep = directory / "one" / "two" / "three";
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  // Starts with the cursor away from the corner, so drawing that relied on its position would
  // show.
  platform::GoTo(20, 20);
  DrawMainScreen();
  layout::Picture picture = layout::MainScreenPicture("C:");
  // Must come after the other painting: it fills the cells still open, which makes anything
  // unexpected on the screen a difference.
  layout::PaintBlanksElsewhere(picture, 0x0F);
  EXPECT_EQ(Differences(picture), "");
  EXPECT_TRUE(console->Shape().Hidden());
}

TEST_F(MainScreenTest, MainScreenInstallsTheReportAndShowsMenuAndClock) {
  console->SetTime(14, 5, 9, 0);
  console->PushKey('6');
  MainScreen();
  // The report is what an end from here on runs.
  EXPECT_EXIT(platform::EndProgram(5), ::testing::ExitedWithCode(5),
              "^quillock: ended after a failure \\(error 5\\)\n$");
  // EXPECT_EXIT ended the program in a child process, so this process still has the screen
  // MainScreen left, with the bar on Quit.
  layout::Picture picture = layout::MainScreenPicture("C:");
  layout::PaintMenu(picture, 6);
  layout::PaintText(picture, 36, 6, "02:05:09 PM", 0x0F);
  layout::PaintBlanksElsewhere(picture, 0x0F);
  EXPECT_EQ(Differences(picture), "");
  EXPECT_EQ(console->KeysLeft(), 0u);
}

struct LoopCase {
  const char* name;
  std::vector<K> keys;
  std::vector<std::string> runs;
};

void PrintTo(const LoopCase& loopCase, std::ostream* out) {
  *out << loopCase.name;
}

class CommandLoopTest : public MainScreenTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(CommandLoopTest, DispatchesTheChoice) {
  DrawMainScreen();
  Push(GetParam().keys);
  CommandLoop(kRecording);
  EXPECT_EQ(runs, GetParam().runs);
  // Keys remain when the loop quits before the script does.
  EXPECT_EQ(console->KeysLeft(), 0u) << "the loop ended early";
}

// The bar starts on entry 1 and stays on the last choice. In UpAndDownWrap, Up goes from 1 to 6
// and Down back to 1, where Enter runs the level command; Up reaches 6 again and Enter quits,
// leaving one run.
INSTANTIATE_TEST_SUITE_P(
    Keys, CommandLoopTest,
    ::testing::Values(
        LoopCase{"DigitOne", {{'1'}, {'6'}}, {"level@10"}},
        LoopCase{"DigitTwo", {{'2'}, {'6'}}, {"crypt0@11"}},
        LoopCase{"DigitThree", {{'3'}, {'6'}}, {"crypt1@12"}},
        LoopCase{"DigitFour", {{'4'}, {'6'}}, {"selector@13"}},
        LoopCase{"DigitFive", {{'5'}, {'6'}}, {"help@14"}}, LoopCase{"QuitAtOnce", {{'6'}}, {}},
        LoopCase{"EnterRunsTheFirstEntryFirst", {{13}, {'6'}}, {"level@10"}},
        LoopCase{"EscRunsTheHighlightedEntry", {{0, kDown}, {27}, {'6'}}, {"crypt0@11"}},
        LoopCase{"TheLastChoiceIsHighlightedNext",
                 {{'3'}, {13}, {'x'}, {'6'}},
                 {"crypt1@12", "crypt1@12", "crypt1@12"}},
        LoopCase{"LeftAndRightRunTheHighlightedEntry",
                 {{'2'}, {0, kLeft}, {0, kRight}, {'6'}},
                 {"crypt0@11", "crypt0@11", "crypt0@11"}},
        LoopCase{"CtrlBreakRunsTheHighlightedEntry", {{'5'}, {3}, {'6'}}, {"help@14", "help@14"}},
        LoopCase{"DigitsWithoutEntriesRunNothing", {{'7'}, {'8'}, {'9'}, {'0'}, {'6'}}, {}},
        // From 7 the bar walks back with Up: 6, then 5.
        LoopCase{"AnArrowBringsTheBarBackAfterAnEmptySlot",
                 {{'7'}, {0, kUp}, {0, kUp}, {13}, {'6'}},
                 {"help@14"}},
        LoopCase{"UpAndDownWrap", {{0, kUp}, {0, kDown}, {13}, {0, kUp}, {13}}, {"level@10"}},
        LoopCase{"EscOnQuitEnds", {{0, kUp}, {27}}, {}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillock::app
