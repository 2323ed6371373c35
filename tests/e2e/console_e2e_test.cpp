// The console layer in a real pseudo-terminal, through a tiny probe program.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>

#include "e2e/vterm_harness.h"

namespace quillock::e2e {
namespace {

// Drives the probe program in a pseudo-terminal and checks what it leaves there: cells, cursor,
// terminal settings, bells, exit status and stderr. A case launches the probe, usually through
// Start, then sends keys, signals or new sizes and waits for a text to appear before it reads
// cells. Where the probe has ended, ExitCode comes first and the comparison of Settings with
// InitialSettings after it, because restoring is part of the ending. Settings count as the same
// only if the four flag words and the whole control character array agree.
void ExpectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
}

class ProbeTest : public ::testing::Test {
 protected:
  // Returns with the first picture's prompt waited for, so callers can read cells at once. The
  // wait is skipped when stdin comes from a path. A failed launch gives null, which each caller
  // must test with ASSERT_TRUE; the check here is an EXPECT because ASSERT macros need a function
  // returning void.
  std::unique_ptr<Terminal> Start(LaunchOptions options = {}) {
    auto t = Terminal::Launch(CONSOLE_PROBE, options);
    if (t && options.stdinPath.empty()) {
      EXPECT_TRUE(t->WaitForText("Press keys; q quits.")) << DescribeScreen(*t);
    }
    return t;
  }
  // What must hold after every end: main screen, cursor shown, settings back.
  void ExpectRestored(Terminal& t) {
    EXPECT_FALSE(t.AltScreen());
    EXPECT_TRUE(t.CursorVisible());
    ExpectSameSettings(t.InitialSettings(), t.Settings());
  }
};

TEST_F(ProbeTest, DrawsTheScreenWithColoursAndCodePage437) {
  auto t = Start();
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->AltScreen());
  EXPECT_EQ(t->RowText(1).substr(0, 13), "Console probe");
  // The probe draws its title with attribute 0x1E: the low four bits give foreground 14, the next
  // three background 1.
  EXPECT_EQ(t->CellAt(1, 1).foreground, 14);
  EXPECT_EQ(t->CellAt(1, 1).background, 1);
  EXPECT_EQ(t->CellAt(80, 1).background, 1);  // the whole row, last column included
  // RowText is indexed from 0 and CellAt from 1, so index 9 is column 10. The 31 characters are
  // the box's top edge, columns 10 to 40: a corner, 29 lines, a corner.
  EXPECT_EQ(t->RowText(3).substr(9, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
  EXPECT_EQ(t->CellAt(10, 5).character, 0xBA);
  EXPECT_EQ(t->CellAt(10, 5).foreground, 15);
  EXPECT_EQ(t->RowText(10).substr(0, 30),
            "Arrows: \x18\x19\x1A\x1B  Symbols: \x01\x03\x7F\xB0\xDB\xE1\xFE");
  // Each colour number has its own "Co" three columns after the last, so colour 0 is at column 1
  // and colour 15 at column 46.
  for (int color = 0; color < 16; ++color) {
    EXPECT_EQ(t->CellAt(1 + color * 3, 9).foreground, color) << color;
    EXPECT_EQ(t->CellAt(1 + color * 3, 9).background, 0) << color;
  }
  const ScreenCell bar = t->CellAt(2, 11);
  EXPECT_EQ(bar.foreground, 0);
  EXPECT_EQ(bar.background, 7);
  // Attribute 0x8E is the blink bit 0x80 plus foreground 14.
  EXPECT_TRUE(t->CellAt(1, 12).blink);
  EXPECT_EQ(t->CellAt(1, 12).foreground, 14);
  EXPECT_TRUE(t->CursorVisible());
  EXPECT_EQ(t->CursorRow(), 23);  // window row 22 of the window from row 2
  EXPECT_EQ(t->CursorColumn(), 1);
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProbeTest, KeysArriveAsDosCodes) {
  auto t = Start();
  ASSERT_TRUE(t);
  // Each row pairs the bytes a terminal sends with the probe's echo of them. A special key reads
  // as 0 and then a scan code, so it shows two numbers. Several sequences may mean one key: kHome
  // and ESC [ 1 ~ both give 0 71. The UTF-8 pair C3 A9 is one letter, e with an acute accent, and
  // arrives as its code page 437 value, 130.
  struct {
    std::string_view bytes;
    const char* shown;
  } keys[] = {
      {"a", "Last key: 97"},          {Keys::kUp, "Last key: 0 72"},
      {"\x1bOB", "Last key: 0 80"},   {Keys::kHome, "Last key: 0 71"},
      {"\x1b[1~", "Last key: 0 71"},  {Keys::kDelete, "Last key: 0 83"},
      {"\x1b[[A", "Last key: 0 59"},  {"\x1b[24~", "Last key: 0 134"},
      {Keys::kEsc, "Last key: 27"},   {"\x1bn", "Last key: 0 49"},
      {"\x03", "Last key: 3"},        {"\x1a", "Last key: 26"},
      {Keys::kEnter, "Last key: 13"}, {Keys::kBackspace, "Last key: 8"},
      {"\xC3\xA9", "Last key: 130"},
  };
  int count = 0;
  for (const auto& key : keys) {
    t->SendKey(key.bytes);
    // The counter tells this key's echo from the previous one, even if both show the same text.
    // The space after the number keeps 1 from matching 10.
    EXPECT_TRUE(t->WaitForText("keys read: " + std::to_string(++count) + " "))
        << key.shown << "\n"
        << DescribeScreen(*t);
    // The added space makes the number end here: without it, "Last key: 8" would also accept "Last
    // key: 83".
    EXPECT_EQ(t->RowText(21).substr(0, std::strlen(key.shown) + 1), std::string(key.shown) + " ")
        << DescribeScreen(*t);
  }
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProbeTest, NormalEndRestoresTheTerminalAndLeavesTheLastScreenReadable) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
  // This line is written by the probe's exit handler, so finding it after the exit shows both that
  // the handler ran and that its screen was kept.
  EXPECT_TRUE(t->WaitForText("probe ended with code 0")) << DescribeScreen(*t);
}

TEST_F(ProbeTest, FailureCodeIsTheExitStatus) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Send("x");
  // The exit handler itself finishes with EndProgram(0), yet the status must stay the 3 that the
  // first EndProgram call asked for.
  EXPECT_EQ(t->ExitCode(), 3);
  ExpectRestored(*t);
  EXPECT_TRUE(t->WaitForText("probe ended with code 3")) << DescribeScreen(*t);
}

TEST_F(ProbeTest, BreakSignalsEndThroughTheExitHandler) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto t = Start();
    ASSERT_TRUE(t);
    t->Signal(sig);
    // A negative ExitCode stands for death by that signal. The exit handler still runs first and
    // sees 255 as its code, so the parent and the handler are told different things.
    EXPECT_EQ(t->ExitCode(), -sig) << sig;
    ExpectRestored(*t);
    EXPECT_TRUE(t->WaitForText("probe ended with code 255")) << DescribeScreen(*t);
  }
}

TEST_F(ProbeTest, ExitMessageComesAfterTheTerminalIsBack) {
  LaunchOptions options;
  // Keeps stderr apart from the terminal's output, so the message can be compared exactly.
  options.separateStderr = true;
  auto t = Start(options);
  ASSERT_TRUE(t);
  t->Send("m");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
  EXPECT_EQ(t->StderrText(), "probe: a message for after the end\n");
}

TEST_F(ProbeTest, CrashRestoresTheTerminalAndDiesOfTheSignal) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Send("c");
  EXPECT_EQ(t->ExitCode(), -SIGSEGV);
  EXPECT_FALSE(t->AltScreen());
  ExpectSameSettings(t->InitialSettings(), t->Settings());
}

TEST_F(ProbeTest, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Signal(SIGTSTP);
  // The stop happens some time after the signal is sent, so it is polled for, with a limit of 500
  // rounds to keep a probe that never stops from hanging the test.
  for (int i = 0; i < 500 && !t->Stopped(); ++i) t->WaitForQuiet(10, 10);
  ASSERT_TRUE(t->Stopped());
  t->Pump();
  EXPECT_FALSE(t->AltScreen());
  ExpectSameSettings(t->InitialSettings(), t->Settings());

  t->Signal(SIGCONT);
  EXPECT_TRUE(t->WaitForText("Press keys; q quits.")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_TRUE(t->AltScreen());
  // With ICANON, ECHO and ISIG off, keys arrive one by one, unechoed, and Ctrl-C is a key and not
  // a signal. The probe has to set this again after the stop gave the old settings back.
  EXPECT_EQ(t->Settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t->CellAt(1, 1).background, 1);  // the whole picture is back
  EXPECT_EQ(t->CellAt(10, 3).character, 0xC9);
  t->SendKey(Keys::kDown);
  EXPECT_TRUE(t->WaitForText("Last key: 0 80"));
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
}

TEST_F(ProbeTest, SmallTerminalShowsANoticeUntilItGrows) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Resize(60, 20);
  EXPECT_TRUE(t->WaitForText("Please make the terminal at least 80 x 24 (it is 60 x 20) or"))
      << DescribeScreen(*t);
  EXPECT_TRUE(t->WaitForText("press Ctrl-C to quit.")) << DescribeScreen(*t);
  EXPECT_TRUE(t->WaitForTextGone("Console probe"));
  t->Send("a");  // not for the program: the user cannot see what it would do
  t->WaitForQuiet();
  t->Resize(100, 30);
  EXPECT_TRUE(t->WaitForText("Console probe")) << DescribeScreen(*t);
  t->WaitForQuiet();
  // The "a" sent while the notice was up must have been dropped, not kept for later.
  EXPECT_EQ(t->ScreenText().find("Last key:"), std::string::npos) << DescribeScreen(*t);
  EXPECT_EQ(t->CellAt(10, 3).character, 0xC9);
  // Nine blanks, the left edge at column 10, a blank, "Box", 25 blanks and the right edge make
  // exactly 40 columns.
  EXPECT_EQ(t->RowText(5).substr(0, 40), "         \xBA Box" + std::string(25, ' ') + "\xBA");
  t->Send("b");
  EXPECT_TRUE(t->WaitForText("Last key: 98")) << DescribeScreen(*t);
  // The count is 1 and not 2, which confirms that the earlier "a" never reached the program.
  EXPECT_TRUE(t->WaitForText("keys read: 1 ")) << DescribeScreen(*t);
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

// The probe's row 25 is blank: a terminal of 24 rows shows it whole.
TEST_F(ProbeTest, TwentyFourRowsShowThePictureWithoutANotice) {
  LaunchOptions options;
  options.rows = 24;
  auto t = Start(options);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RowText(1).substr(0, 13), "Console probe");
  EXPECT_EQ(t->CursorRow(), 23);
  t->Send("a");
  EXPECT_TRUE(t->WaitForText("Last key: 97")) << DescribeScreen(*t);
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProbeTest, WithoutATerminalItSaysSoAndFails) {
  struct {
    const char* stdinPath;
    const char* env;
    const char* message;
  } cases[] = {
      {"/dev/null", "TERM=xterm",
       "console_probe: the full-screen program needs a terminal, but its input is redirected"},
      {"", "TERM=dumb",
       "console_probe: the full-screen program cannot run on a dumb terminal (TERM is dumb)"},
      {"", "TERM", "console_probe: the full-screen program needs a terminal, but TERM is not set"},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    options.stdinPath = c.stdinPath;
    // An entry without "=" takes the variable out of the environment; the third case relies on
    // this to leave TERM unset.
    options.env = {c.env};
    options.separateStderr = true;
    // Launched directly, because Start would wait for a prompt that is never drawn here. Status 2
    // is what the probe's main returns when the console cannot be set up.
    auto t = Terminal::Launch(CONSOLE_PROBE, options);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ExitCode(), 2) << c.message;
    EXPECT_EQ(t->StderrText(), std::string(c.message) + "\n");
    ExpectSameSettings(t->InitialSettings(), t->Settings());
  }
}

TEST_F(ProbeTest, AsciiLocaleDrawsBoxesWithPlainCharacters) {
  LaunchOptions options;
  options.env = {"LANG=C", "LC_ALL=C"};
  auto t = Start(options);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RowText(3).substr(9, 31), "+" + std::string(29, '-') + "+");
  EXPECT_EQ(t->CellAt(10, 5).character, '|');
  // Codes 0x18 to 0x1B are the up, down, right and left arrows, hence this order of substitutes.
  EXPECT_EQ(t->RowText(10).substr(0, 12), "Arrows: ^v><");
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProbeTest, MonochromeTerminalShowsColouredBackgroundsReversed) {
  for (const char* env : {"TERM=vt100", "NO_COLOR=1"}) {
    LaunchOptions options;
    options.env = {env};
    auto t = Start(options);
    ASSERT_TRUE(t);
    // Without colours, a background other than 0 becomes reverse video: the bar's 0x70 and the
    // title's 0x1E do, the plain text's 0x07 does not.
    EXPECT_TRUE(t->CellAt(2, 11).reverse) << env;   // the light bar
    EXPECT_TRUE(t->CellAt(1, 1).reverse) << env;    // the title row
    EXPECT_FALSE(t->CellAt(1, 10).reverse) << env;  // plain text
    EXPECT_EQ(t->CellAt(1, 10).foreground, 7) << env;
    EXPECT_EQ(t->CellAt(2, 11).background, 0) << env;  // no colours at all
    t->Send("q");
    EXPECT_EQ(t->ExitCode(), 0);
  }
}

TEST_F(ProbeTest, BellRingsAndTheCursorHides) {
  auto t = Start();
  ASSERT_TRUE(t);
  t->Send("b");
  EXPECT_TRUE(t->WaitForText("Last key: 98"));
  // The probe shows the key before it acts on it, so the text can arrive ahead of the bell or the
  // cursor change. Waiting for quiet lets the effect arrive too.
  t->WaitForQuiet();
  EXPECT_EQ(t->Bells(), 1);
  t->Send("h");
  EXPECT_TRUE(t->WaitForText("Last key: 104"));
  t->WaitForQuiet();
  EXPECT_FALSE(t->CursorVisible());
  t->Send("s");
  EXPECT_TRUE(t->WaitForText("Last key: 115"));
  t->WaitForQuiet();
  EXPECT_TRUE(t->CursorVisible());
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

TEST_F(ProbeTest, AWaitForAKeyOrAShiftChangeStillTakesKeys) {
  LaunchOptions options;
  options.args = {"shiftwait"};
  // This mode prints another prompt, so Start cannot be used.
  auto t = Terminal::Launch(CONSOLE_PROBE, options);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText("Shift wait probe; q quits.")) << DescribeScreen(*t);
  // Both keys go in one write: "a" ends the inner wait but not the program, and "q" must still be
  // there for the next round.
  t->Send("aq");
  EXPECT_EQ(t->ExitCode(), 0);
  ExpectRestored(*t);
}

TEST_F(ProbeTest, OnlyChangedCellsAreSentAfterTheFirstPicture) {
  auto t = Start();
  ASSERT_TRUE(t);
  // The first picture has to be complete before the size is taken, or its tail would count as
  // output of the key.
  t->WaitForQuiet();
  const std::size_t before = t->Output().size();
  t->Send("a");
  ASSERT_TRUE(t->WaitForText("Last key: 97"));
  t->WaitForQuiet();
  // One short row changed: far less than a picture of 2000 cells.
  EXPECT_LT(t->Output().size() - before, 200u);
  t->Send("q");
  EXPECT_EQ(t->ExitCode(), 0);
}

}  // namespace
}  // namespace quillock::e2e
