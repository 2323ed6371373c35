// The real program in a pseudo-terminal, as a user meets it: the title, the
// main screen with its clock and menu, and every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <vterm.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/screen_layout.h"
#include "app/title_screen.h"
#include "e2e/vterm_harness.h"
#include "platform/cp437.h"
#include "support/scratch_dir.h"

namespace quillock::e2e {
namespace {

namespace layout = app::layout;

constexpr const char* kClock = "QUILLOCK_TEST_CLOCK=09:41:05";
constexpr const char* kPrompt = "Press any key to continue:";

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// The cell as the program's video buffer would hold it.
platform::Cell DosCell(const ScreenCell& cell) {
  return {cell.character, static_cast<uint8_t>(cell.foreground | (cell.background & 7) << 4 |
                                               (cell.blink ? 0x80 : 0))};
}

std::string Differences(Terminal& t, const layout::Picture& picture) {
  return layout::Differences(picture,
                             [&t](int column, int row) { return DosCell(t.CellAt(column, row)); });
}

// What the alternate screen showed just before the program left it: the
// output up to the last switch back, replayed into a terminal of its own.
class ScreenBeforeLeaving {
 public:
  explicit ScreenBeforeLeaving(const std::string& output) {
    vterm_ = vterm_new(platform::kScreenRows, platform::kScreenColumns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    const std::size_t leave = output.rfind("\x1b[?1049l");
    const std::string shown = output.substr(0, leave);
    vterm_input_write(vterm_, shown.data(), shown.size());
    vterm_screen_flush_damage(screen_);
  }
  ~ScreenBeforeLeaving() { vterm_free(vterm_); }
  ScreenBeforeLeaving(const ScreenBeforeLeaving&) = delete;
  ScreenBeforeLeaving& operator=(const ScreenBeforeLeaving&) = delete;

  platform::Cell CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const uint32_t ch = cell.chars[0];
    const uint8_t character =
        ch == 0 || ch == 0xFFFFFFFF ? ' ' : platform::UnicodeToCp437(ch).value_or('?');
    auto dos = [](const VTermColor& color, int fallback) {
      if (!VTERM_COLOR_IS_INDEXED(&color) || color.indexed.idx >= 16) return fallback;
      const int ansi = color.indexed.idx;
      return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8);
    };
    return {character, static_cast<uint8_t>(dos(cell.fg, 7) | (dos(cell.bg, 0) & 7) << 4)};
  }

 private:
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

void ExpectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    directory = scratch_.Path();
  }

  // Standard error goes to a pipe of its own unless the test sets
  // stderrOnTerminal: then it shows on the terminal, as for a user.
  std::unique_ptr<Terminal> Launch(LaunchOptions options = {}) {
    options.workingDirectory = directory.string();
    options.separateStderr = !stderrOnTerminal;
    options.env.push_back(kClock);
    return Terminal::Launch(QUILLOCK_BINARY, options);
  }

  // Starts the program and takes it past the title to the waiting main menu.
  std::unique_ptr<Terminal> LaunchToMainScreen(LaunchOptions options = {}) {
    auto t = Launch(options);
    if (!t) return t;
    EXPECT_TRUE(t->WaitForText(kPrompt)) << DescribeScreen(*t);
    t->Send(" ");
    EXPECT_TRUE(t->WaitForText("[ ESC Aborts ]")) << DescribeScreen(*t);
    t->WaitForQuiet();
    return t;
  }

  static bool WaitFor(Terminal& t, const std::function<bool()>& condition, int timeoutMs = 5000) {
    const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
      t.Pump();
      if (condition()) return true;
      if (NowMs() >= end || !t.Running()) return condition();
      t.WaitForQuiet(5, 5);
    }
  }

  // The screen row whose entry at column 7 is in the bar's black on light grey.
  static int BarRow(Terminal& t) {
    for (int row = 10; row <= 15; ++row) {
      const ScreenCell cell = t.CellAt(7, row);
      if (cell.foreground == 0 && cell.background == 7) return row;
    }
    return 0;
  }

  static void ExpectRestored(Terminal& t) {
    EXPECT_FALSE(t.AltScreen());
    EXPECT_TRUE(t.CursorVisible());
    ExpectSameSettings(t.InitialSettings(), t.Settings());
  }

  quillock::testing::ScratchDirectory scratch_{quillock::testing::ScratchDirectory::kStayHere};
  std::filesystem::path directory;
  bool stderrOnTerminal = false;
};

// The rows an exit report leaves on the terminal's own screen, from row 1.
constexpr const char* kKeptReport[] = {"",
                                       "An error has occured with Quillock.",
                                       "Please contact:",
                                       "",
                                       "    The Quillock Project",
                                       "    Manual:  man quillock",
                                       "    Summary: quillock --help",
                                       "",
                                       ""};

// Nothing of the program is left on the terminal.
void ExpectNothingLeft(Terminal& t) {
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(t.RowText(row)), "") << row;
}

// A picture of the whole screen without its row 25, for a terminal of 24 rows.
layout::Picture WithoutRow25(layout::Picture picture) {
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    picture[layout::Index(column, 25)].reset();
  return picture;
}

TEST_F(ProgramTest, TitleShowsTheFieldFramesAndTextsThenScrollsAwayOnAKey) {
  auto t = Launch();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText(kPrompt)) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_TRUE(t->AltScreen());
  EXPECT_FALSE(t->CursorVisible());
  // The fixed clock fixes the seed: 09:41:05.00 is (5 x 256) x 65536 + (9 x 256 + 41).
  const platform::VideoBuffer field = app::TitleField(83888425);
  EXPECT_EQ(Differences(*t, layout::TitlePicture(field)), "") << DescribeScreen(*t);
  // Known answers of the generator for that seed, at the ring's corners.
  EXPECT_EQ(t->RowText(5).substr(4, 4), "\xB3\x8F\x9E\x96");
  EXPECT_EQ(t->CellAt(76, 21).character, 233);

  t->Send("x");
  // The picture leaves upwards, row by row, before the main screen comes.
  int lowestSeen = 18;
  EXPECT_TRUE(WaitFor(*t, [&] {
    for (int row = 1; row <= 25; ++row)
      if (t->RowText(row).find(kPrompt) != std::string::npos) {
        lowestSeen = std::min(lowestSeen, row);
        return false;
      }
    return true;
  }));
  EXPECT_LT(lowestSeen, 18);
  EXPECT_TRUE(t->WaitForText("Current Drive: C:")) << DescribeScreen(*t);
}

TEST_F(ProgramTest, MainScreenShowsEveryLabelAndATickingClockFromTheFixedTime) {
  auto t = LaunchToMainScreen();
  ASSERT_TRUE(t);
  layout::Picture picture = layout::MainScreenPicture("C:");
  layout::PaintMenu(picture, 1);
  EXPECT_EQ(Differences(*t, picture), "") << DescribeScreen(*t);

  const std::string first = t->RowText(6).substr(35, 11);
  EXPECT_EQ(first.substr(0, 7), "09:41:0") << first;
  EXPECT_EQ(first.substr(8), " AM") << first;
  EXPECT_EQ(DosCell(t->CellAt(36, 6)).attribute, 0x0F);
  EXPECT_TRUE(WaitFor(
      *t, [&] { return t->RowText(6).substr(35, 11) != first; }, 3000))
      << "the clock stood still at " << first;
  EXPECT_EQ(t->RowText(6).substr(35, 6), "09:41:");
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProgramTest, UpAndDownMoveTheBarAndWrap) {
  auto t = LaunchToMainScreen();
  ASSERT_TRUE(t);
  EXPECT_EQ(BarRow(*t), 10);
  struct {
    std::string_view key;
    int row;
  } steps[] = {{Keys::kDown, 11}, {Keys::kDown, 12}, {Keys::kUp, 11},
               {Keys::kUp, 10},   {Keys::kUp, 15},   {Keys::kDown, 10}};
  for (const auto& step : steps) {
    t->SendKey(step.key);
    EXPECT_TRUE(WaitFor(*t, [&] { return BarRow(*t) == step.row; })) << step.row << "\n"
                                                                     << DescribeScreen(*t);
  }
  // Only one entry is ever highlighted; the others are back to 15 on 0.
  for (int row = 11; row <= 15; ++row) EXPECT_EQ(DosCell(t->CellAt(7, row)).attribute, 0x0F);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProgramTest, QuitEndsWithZeroAndGivesTheTerminalBackAsItWas) {
  auto t = LaunchToMainScreen();
  ASSERT_TRUE(t);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
  // Nothing is left behind on the terminal and nothing on standard error.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(t->RowText(row)), "") << row;
  EXPECT_EQ(t->StderrText(), "");
}

TEST_F(ProgramTest, TerminateSignalOnTheMainScreenShowsTheReportAndFails) {
  auto t = LaunchToMainScreen();
  ASSERT_TRUE(t);
  t->Signal(SIGTERM);
  EXPECT_EQ(t->ExitCode(), -SIGTERM);
  ExpectRestored(*t);
  EXPECT_EQ(t->StderrText(), "quillock: ended by a break signal from the system\n");

  const ScreenBeforeLeaving last(t->Output());
  EXPECT_EQ(layout::Differences(layout::ReportPicture(0x0F),
                                [&](int column, int row) { return last.CellAt(column, row); }),
            "");
  // And it stays readable on the terminal's own screen afterwards, on the
  // rows it had, with the cursor where the program left it.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(Trimmed(t->RowText(1 + i)), kKeptReport[i]) << DescribeScreen(*t);
  EXPECT_EQ(t->CursorRow(), 10);
  EXPECT_EQ(t->CursorColumn(), 1);
}

// An end by a signal is a death by that signal, as a shell expects, once
// the report is written; the report stays and the standard error line follows it on row 10.
TEST_F(ProgramTest, ABreakSignalEndsByThatSignalAfterTheReportThenTheErrorLine) {
  stderrOnTerminal = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    auto t = LaunchToMainScreen();
    ASSERT_TRUE(t);
    t->Signal(sig);
    EXPECT_EQ(t->ExitCode(), -sig);
    ExpectRestored(*t);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(Trimmed(t->RowText(1 + i)), kKeptReport[i]) << DescribeScreen(*t);
    EXPECT_EQ(Trimmed(t->RowText(10)), "quillock: ended by a break signal from the system")
        << DescribeScreen(*t);
    EXPECT_EQ(Trimmed(t->RowText(11)), "");
  }
}

TEST_F(ProgramTest, AFailedFileStepEndsWithItsDosErrorNumberAndTheReport) {
  stderrOnTerminal = true;
  std::ofstream(directory / "BIG.TXT", std::ios::binary) << std::string(64 * 1024, 'q');
  // A full disk: the program inherits a limit on the size of the files it writes.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 30000;
  setrlimit(RLIMIT_FSIZE, &small);
  auto t = LaunchToMainScreen();
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(t);
  t->Send("2");
  t->WaitForQuiet();
  t->Send("BIG.TXT\r");
  t->WaitForQuiet();
  t->Send("secret\r");
  t->WaitForQuiet();
  t->Send("secret\r");
  EXPECT_EQ(t->ExitCode(10000), 101);  // the write error
  ExpectRestored(*t);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(Trimmed(t->RowText(1 + i)), kKeptReport[i]) << DescribeScreen(*t);
  EXPECT_EQ(t->RowText(10).rfind("quillock: cannot write ", 0), 0u) << DescribeScreen(*t);
  EXPECT_NE((t->RowText(10) + t->RowText(11)).find("(DOS error 101); BIG.TXT is unchanged"),
            std::string::npos)
      << DescribeScreen(*t);
  EXPECT_EQ(std::filesystem::file_size(directory / "BIG.TXT"), 64u * 1024u);
}

// Only a report stays on the terminal: an end during the title leaves it as
// it was before the program started, save the standard error line.
TEST_F(ProgramTest, AnEndDuringTheTitleLeavesNothingOnTheTerminal) {
  auto t = Launch();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText(kPrompt)) << DescribeScreen(*t);
  t->WaitForQuiet();
  t->Signal(SIGTERM);
  EXPECT_EQ(t->ExitCode(), -SIGTERM);
  ExpectRestored(*t);
  ExpectNothingLeft(*t);
  EXPECT_EQ(t->CursorRow(), 1);
  EXPECT_EQ(t->StderrText(), "quillock: ended by a break signal from the system\n");
}

// Most terminals open at 80 x 24: the program shows there whole, its row 25
// holding nothing.
TEST_F(ProgramTest, TheDefault80By24TerminalShowsTheTitleAndTheMainScreen) {
  LaunchOptions options;
  options.rows = 24;
  auto t = Launch(options);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText(kPrompt)) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_EQ(Differences(*t, WithoutRow25(layout::TitlePicture(app::TitleField(83888425)))), "")
      << DescribeScreen(*t);
  t->Send(" ");
  ASSERT_TRUE(t->WaitForText("[ ESC Aborts ]")) << DescribeScreen(*t);
  t->WaitForQuiet();
  layout::Picture picture = layout::MainScreenPicture("C:");
  layout::PaintMenu(picture, 1);
  EXPECT_EQ(Differences(*t, WithoutRow25(picture)), "") << DescribeScreen(*t);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
  ExpectNothingLeft(*t);
}

TEST_F(ProgramTest, ATooSmallTerminalShowsANoticeAndDropsTheKeysTypedMeanwhile) {
  LaunchOptions options;
  options.columns = 70;
  options.rows = 20;
  auto t = Launch(options);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->WaitForText("Please make the terminal at least 80 x 24 (it is 70 x 20)"))
      << DescribeScreen(*t);
  EXPECT_TRUE(t->WaitForText("Ctrl-C to quit.")) << DescribeScreen(*t);
  // Keys the user cannot see the effect of: none may reach the title or the menu.
  for (std::string_view key : {" ", "q", "\x1b", "6", "\r", "\x1c", "\x04"}) t->SendKey(key);
  t->SendKey(Keys::kF1);
  t->WaitForQuiet();
  t->Resize(80, 24);
  ASSERT_TRUE(t->WaitForText(kPrompt)) << DescribeScreen(*t);
  t->WaitForQuiet(300);
  EXPECT_TRUE(t->Running());
  EXPECT_EQ(Differences(*t, WithoutRow25(layout::TitlePicture(app::TitleField(83888425)))), "")
      << DescribeScreen(*t);
  t->Send(" ");
  EXPECT_TRUE(t->WaitForText("[ ESC Aborts ]")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_EQ(BarRow(*t), 10);  // no menu entry ran
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
}

// Ctrl-C under the notice ends the program as a break does: at the title
// without a report, on the main screen with it. The line on standard error
// names the key the user pressed.
TEST_F(ProgramTest, CtrlCUnderTheNoticeQuitsAsABreak) {
  for (bool atTitle : {true, false}) {
    SCOPED_TRACE(atTitle ? "title" : "main screen");
    auto t = atTitle ? Launch() : LaunchToMainScreen();
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->WaitForText(atTitle ? kPrompt : "[ ESC Aborts ]")) << DescribeScreen(*t);
    t->Resize(60, 20);
    ASSERT_TRUE(t->WaitForText("press Ctrl-C to quit.")) << DescribeScreen(*t);
    t->Send("\x03");
    EXPECT_EQ(t->ExitCode(), -SIGINT);
    ExpectRestored(*t);
    EXPECT_EQ(t->StderrText(), "quillock: ended by Ctrl-C\n");
    if (atTitle) {
      ExpectNothingLeft(*t);
    } else {
      EXPECT_EQ(Trimmed(t->RowText(2)), kKeptReport[1]) << DescribeScreen(*t);
    }
  }
}

TEST_F(ProgramTest, WithoutAFullScreenTerminalItSaysWhyAndFails) {
  struct {
    const char* stdinPath;
    const char* env;
    const char* message;
  } cases[] = {
      {"/dev/null", "TERM=xterm-256color",
       "quillock: the full-screen program needs a terminal, but its input is redirected; the "
       "command line works without a terminal (quillock --help)\n"},
      {"", "TERM=dumb",
       "quillock: the full-screen program cannot run on a dumb terminal (TERM is dumb); the "
       "command line works without a terminal (quillock --help)\n"},
      {"", "TERM",
       "quillock: the full-screen program needs a terminal, but TERM is not set; the command "
       "line works without a terminal (quillock --help)\n"},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    options.stdinPath = c.stdinPath;
    options.env = {c.env};
    auto t = Launch(options);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ExitCode(), 2) << c.message;
    EXPECT_EQ(t->StderrText(), c.message);
    ExpectSameSettings(t->InitialSettings(), t->Settings());
  }
}

}  // namespace
}  // namespace quillock::e2e
