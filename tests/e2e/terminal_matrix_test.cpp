// The main scenario in the terminals people use: every one shows a usable
// screen and takes the arrows, Home, Esc and Enter as its own keyboard sends
// them, in a UTF-8 and in the C locale, at 80 x 25 and at the 80 x 24 most
// terminals open with. Without colours the light bar and the
// selector's highlight still stand out (reverse video).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "e2e/vterm_harness.h"
#include "support/scratch_dir.h"

namespace quillock::e2e {
namespace {

namespace fs = std::filesystem;

struct KeySet {
  const char* up;
  const char* down;
  const char* home;
};

// What each terminal's keyboard sends (normal cursor mode).
constexpr KeySet kXtermKeys = {"\x1b[A", "\x1b[B", "\x1b[H"};
constexpr KeySet kScreenKeys = {"\x1b[A", "\x1b[B", "\x1b[1~"};
constexpr KeySet kVt100Keys = {"\x1bOA", "\x1bOB", "\x1b[1~"};

struct TerminalCase {
  const char* name;
  const char* term;
  KeySet keys;
  bool colours;
  const char* extraEnv;  // nullptr: none
};

constexpr TerminalCase kTerminals[] = {
    {"xterm_256color", "xterm-256color", kXtermKeys, true, nullptr},
    {"xterm", "xterm", kXtermKeys, true, nullptr},
    {"screen", "screen", kScreenKeys, true, nullptr},
    {"tmux_256color", "tmux-256color", kScreenKeys, true, nullptr},
    {"linux", "linux", kScreenKeys, true, nullptr},
    {"vt100", "vt100", kVt100Keys, false, nullptr},
    {"no_color", "xterm-256color", kXtermKeys, false, "NO_COLOR=1"},
};

struct Locale {
  const char* name;
  const char* value;
};
constexpr Locale kLocales[] = {{"utf8", "C.UTF-8"}, {"c", "C"}};

struct Size {
  const char* name;
  int rows;
};
constexpr Size kSizes[] = {{"80x25", 25}, {"80x24", 24}};

void PrintTo(const TerminalCase& terminal, std::ostream* os) {
  *os << terminal.name;
}
void PrintTo(const Locale& locale, std::ostream* os) {
  *os << locale.name;
}
void PrintTo(const Size& size, std::ostream* os) {
  *os << size.name;
}

using MatrixParam = std::tuple<TerminalCase, Locale, Size>;

class TerminalMatrix : public ::testing::TestWithParam<MatrixParam> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    for (const char* name : {"ALPHA.TXT", "BRAVO.TXT", "CHARLIE.TXT"})
      std::ofstream(root_ / name) << "plain text of " << name << "\n";
  }
  // The cell stands out the way this terminal shows a highlight.
  static bool Highlighted(const ScreenCell& cell, bool colours, int highlightForeground,
                          int highlightBackground) {
    if (!colours) return cell.reverse;
    return cell.foreground == highlightForeground && cell.background == highlightBackground;
  }

  quillock::testing::ScratchDirectory scratch_{quillock::testing::ScratchDirectory::kStayHere};
  fs::path root_;
};

TEST_P(TerminalMatrix, MainScenario) {
  const auto& [terminal, locale, size] = GetParam();
  LaunchOptions options;
  options.rows = size.rows;
  options.workingDirectory = root_.string();
  options.env = {std::string("TERM=") + terminal.term, std::string("LANG=") + locale.value,
                 std::string("LC_ALL=") + locale.value, "QUILLOCK_TEST_CLOCK=08:15:00"};
  if (terminal.extraEnv != nullptr) options.env.push_back(terminal.extraEnv);
  auto t = Terminal::Launch(QUILLOCK_BINARY, options);
  ASSERT_TRUE(t);
  const KeySet& keys = terminal.keys;

  ASSERT_TRUE(t->WaitForText("Press any key to continue:")) << DescribeScreen(*t);
  t->Send("\r");
  ASSERT_TRUE(t->WaitForText("[ Main Menu ]")) << DescribeScreen(*t);
  ASSERT_TRUE(t->WaitForText("08:15:0")) << DescribeScreen(*t);
  t->WaitForQuiet();
  for (const char* label : {"Quillock Version 4.01", "Current Drive: C:", "[ Encrypt/Decrypt ]",
                            "Source File:", "Complete   :", "[ ESC Aborts ]"}) {
    EXPECT_NE(t->ScreenText().find(label), std::string::npos) << label << "\n" << t->ScreenText();
  }
  // The main screen's frame closes on row 24, the last of the smaller terminal.
  EXPECT_EQ(t->RowText(24).substr(1, 3), locale.value == std::string("C") ? "---" : "\xCD\xCD\xCD")
      << DescribeScreen(*t);
  // The light bar on the first entry, then moved by the arrows with wrap-around.
  EXPECT_TRUE(Highlighted(t->CellAt(7, 10), terminal.colours, 0, 7)) << DescribeScreen(*t);
  EXPECT_FALSE(Highlighted(t->CellAt(7, 11), terminal.colours, 0, 7));
  t->SendKey(keys.up);
  t->WaitForQuiet();
  EXPECT_TRUE(Highlighted(t->CellAt(7, 15), terminal.colours, 0, 7)) << DescribeScreen(*t);
  t->SendKey(keys.down);
  t->SendKey(keys.down);
  t->SendKey(keys.down);
  t->SendKey(keys.down);
  t->WaitForQuiet();
  EXPECT_TRUE(Highlighted(t->CellAt(7, 13), terminal.colours, 0, 7)) << DescribeScreen(*t);

  // Enter opens the selector; the highlight moves, Enter marks, Home goes back.
  t->Send("\r");
  ASSERT_TRUE(t->WaitForText("File Selection Service")) << DescribeScreen(*t);
  ASSERT_TRUE(t->WaitForText("CHARLIE")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_TRUE(Highlighted(t->CellAt(6, 6), terminal.colours, 1, 0)) << DescribeScreen(*t);
  EXPECT_FALSE(Highlighted(t->CellAt(6, 7), terminal.colours, 1, 0));
  t->SendKey(keys.down);
  t->Send("\r");
  ASSERT_TRUE(t->WaitForText("#Selected:   1")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_EQ(t->RowText(7).substr(0, 15), "  *  BRAVO     ");
  EXPECT_TRUE(Highlighted(t->CellAt(6, 7), terminal.colours, 1, 0)) << DescribeScreen(*t);
  t->SendKey(keys.home);
  t->WaitForQuiet();
  EXPECT_TRUE(Highlighted(t->CellAt(6, 6), terminal.colours, 1, 0)) << DescribeScreen(*t);
  EXPECT_FALSE(Highlighted(t->CellAt(6, 7), terminal.colours, 1, 0));

  // Esc leaves the selector; the main screen comes back with the bar where it was.
  t->SendKey("\x1b");
  ASSERT_TRUE(t->WaitForTextGone("File Selection Service")) << DescribeScreen(*t);
  ASSERT_TRUE(t->WaitForText("[ Main Menu ]")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_TRUE(Highlighted(t->CellAt(7, 13), terminal.colours, 0, 7)) << DescribeScreen(*t);

  t->Send("6");  // Quit
  EXPECT_EQ(t->ExitCode(), 0);
  EXPECT_EQ(t->Settings().c_lflag, t->InitialSettings().c_lflag);
  EXPECT_FALSE(t->AltScreen());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix,
                         ::testing::Combine(::testing::ValuesIn(kTerminals),
                                            ::testing::ValuesIn(kLocales),
                                            ::testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name + "_" + std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace quillock::e2e
