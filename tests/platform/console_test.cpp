/*
 * Drives the text console through its public calls and checks the outcome in a scripted backend
 * that supplies the screen, keys, clock and sound log. The fixture installs that backend before a
 * test and shuts the console down afterwards. Window, cursor, attribute and break flag carry over
 * from one call to the next, so loops over cases first restore what they depend on. Text and
 * attributes are read back in screen coordinates, while cursor positions are relative to the
 * window. Input tests queue keys and then read them, and the last tests run in child processes
 * because the code under test ends the program.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/runtime.h"
#include "platform/scripted_backend.h"

namespace quillock::platform {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { screen = &InstallScriptedConsole(); }
  void TearDown() override { ShutdownConsole(); }

  // Fills every cell with a letter per row so moved rows can be recognised.
  void FillRows() {
    // Goes straight to the row-major buffer, since a Write that fills a window's last cell would
    // scroll it. Row 3, column 11 is index 2 * 80 + 10 = 170 and gets 'C' with attribute 0x1E.
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c)
        TextBuffer()[(r - 1) * kScreenColumns + c - 1] = {static_cast<uint8_t>('A' + r - 1), 0x1E};
  }
  std::string Row(int row) { return screen->RowText(row); }
  // Both ends are 1-based and inclusive: Cells(3, 11, 15) takes five characters from string index
  // 10. Only text is compared here; colours need AttributeAt.
  std::string Cells(int row, int from, int to) { return Row(row).substr(from - 1, to - from + 1); }

  // Borrowed from InstallScriptedConsole; the fixture does not delete it.
  ScriptedBackend* screen = nullptr;
};

TEST_F(ConsoleTest, StartsWithWholeScreenLightGreyAndBreakCheck) {
  EXPECT_EQ(CurrentWindow().left, 1);
  EXPECT_EQ(CurrentWindow().bottom, 25);
  EXPECT_EQ(TextAttribute(), 0x07);
  EXPECT_TRUE(BreakCheck());
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(Row(1), std::string(80, ' '));
}

struct WindowCase {
  int left, top, right, bottom;
  bool accepted;
};

TEST_F(ConsoleTest, WindowIsIgnoredUnlessInsideTheScreen) {
  const WindowCase cases[] = {
      {31, 9, 74, 18, true}, {1, 1, 80, 25, true},  {5, 5, 5, 5, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false},
      {1, 1, 80, 26, false}, {10, 1, 9, 25, false}, {1, 10, 80, 9, false},
  };
  for (const WindowCase& c : cases) {
    // A known window and an off-home cursor make both outcomes visible: an accepted window homes
    // the cursor to 1,1, while a refused one leaves the window at 2,3..40,20 and the cursor at
    // column 4.
    SetWindow(2, 3, 40, 20);
    GoTo(4, 4);
    SetWindow(c.left, c.top, c.right, c.bottom);
    const TextWindow w = CurrentWindow();
    if (c.accepted) {
      EXPECT_EQ(w.left, c.left);
      EXPECT_EQ(w.top, c.top);
      EXPECT_EQ(w.right, c.right);
      EXPECT_EQ(w.bottom, c.bottom);
      EXPECT_EQ(CursorColumn(), 1);
      EXPECT_EQ(CursorRow(), 1);
    } else {
      EXPECT_EQ(w.left, 2) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
      EXPECT_EQ(w.bottom, 20);
      EXPECT_EQ(CursorColumn(), 4);
    }
  }
}

TEST_F(ConsoleTest, GoToOutsideTheWindowIsIgnored) {
  SetWindow(31, 9, 74, 18);  // 44 x 10
  struct {
    int column, row;
    bool moves;
  } cases[] = {{1, 1, true},   {44, 10, true}, {15, 2, true},  {0, 1, false}, {1, 0, false},
               {45, 1, false}, {1, 11, false}, {-1, 5, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // Parks the cursor inside the window, so an ignored move shows as 3,3 rather than as the
    // previous case's position.
    GoTo(3, 3);
    GoTo(c.column, c.row);
    EXPECT_EQ(CursorColumn(), c.moves ? c.column : 3) << c.column << "," << c.row;
    EXPECT_EQ(CursorRow(), c.moves ? c.row : 3) << c.column << "," << c.row;
  }
  GoTo(15, 2);
  // Window position 15,2 maps to screen column 31 + 15 - 1 = 45 and row 9 + 2 - 1 = 10.
  EXPECT_EQ(screen->CursorScreenColumn(), 45);
  EXPECT_EQ(screen->CursorScreenRow(), 10);
}

TEST_F(ConsoleTest, WriteWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  FillRows();
  SetWindow(11, 3, 15, 5);  // 5 x 3
  ClearWindow();
  // The 15th character, 'o', fills the last cell and scrolls once; the 20th, 't', does so again.
  // That leaves "klmno" and "pqrst" above a bottom row holding only 'u', with the cursor at column
  // 2.
  Write("abcdefghijklmnopqrstu");  // 21 characters: two scrolls
  EXPECT_EQ(Cells(3, 11, 15), "klmno");
  EXPECT_EQ(Cells(4, 11, 15), "pqrst");
  EXPECT_EQ(Cells(5, 11, 15), "u    ");
  EXPECT_EQ(Cells(2, 11, 15), "BBBBB");  // above the window
  EXPECT_EQ(Cells(6, 11, 15), "FFFFF");  // below
  EXPECT_EQ(Cells(3, 10, 10), "C");      // left of it
  EXPECT_EQ(Cells(3, 16, 16), "C");      // right of it
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 2);
}

// The scroll comes with the sixth character and does not wait for a seventh, so "abc" is already
// gone and the cursor stands at the start of an empty bottom row. Text that must stay put cannot
// use a window's last cell.
TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsItAtOnce) {
  SetWindow(1, 1, 3, 2);
  Write("abcdef");
  EXPECT_EQ(Cells(1, 1, 3), "def");
  EXPECT_EQ(Cells(2, 1, 3), "   ");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, ScrolledInRowsAreBlankInTheCurrentColours) {
  SetWindow(1, 1, 10, 2);
  SetTextBackground(1);
  SetTextColor(14);
  GoTo(1, 2);
  // On the bottom row this scrolls the window, and the new row takes background 1 and colour 14,
  // that is 0x1E. Column 11 lies just outside the window and keeps 0x07.
  LineEnd();
  EXPECT_EQ(screen->AttributeAt(5, 2), 0x1E);
  EXPECT_EQ(screen->CharAt(5, 2), ' ');
  EXPECT_EQ(screen->AttributeAt(11, 2), 0x07);
}

// Rows from the cursor down to the window's bottom shift by one and the cursor stays where it was.
// With C to G in the window and the cursor on its row 3, an insert drops G and gives "CD EF"; a
// delete removes E and gives "CDFG ".
TEST_F(ConsoleTest, InsertAndDeleteLineStayInsideTheWindow) {
  struct Case {
    bool insert;
    int cursorRow;
    const char* expected;  // first letters of window rows 3..7 after the operation
  } cases[] = {
      {true, 1, " CDEF"},  {true, 3, "CD EF"},  {true, 5, "CDEF "},
      {false, 1, "DEFG "}, {false, 3, "CDFG "}, {false, 5, "CDEF "},
  };
  for (const Case& c : cases) {
    SetWindow(1, 1, 80, 25);
    FillRows();
    SetWindow(21, 3, 40, 7);
    GoTo(7, c.cursorRow);
    c.insert ? InsertLine() : DeleteLine();
    std::string firstLetters;
    // String indexes are 0-based: 20 and 39 are the window's edge columns 21 and 40, while 19 and
    // 40 are the neighbours just outside.
    for (int r = 3; r <= 7; ++r) firstLetters += Row(r)[20];
    EXPECT_EQ(firstLetters, c.expected) << (c.insert ? "insert" : "delete") << c.cursorRow;
    for (int r = 3; r <= 7; ++r) {
      EXPECT_EQ(Row(r)[19], 'A' + r - 1) << "left of the window, row " << r;
      EXPECT_EQ(Row(r)[40], 'A' + r - 1) << "right of the window, row " << r;
      EXPECT_EQ(Row(r)[20], Row(r)[39]) << "whole window width moved, row " << r;
    }
    EXPECT_EQ(Row(2), std::string(80, 'B'));
    EXPECT_EQ(Row(8), std::string(80, 'H'));
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CursorRow(), c.cursorRow);
  }
}

TEST_F(ConsoleTest, ClearToEndOfLineStopsAtTheWindowEdge) {
  FillRows();
  SetWindow(11, 3, 20, 5);
  GoTo(4, 2);
  SetTextBackground(4);
  ClearToEndOfLine();
  // Window position 4,2 is screen column 14, row 4. Columns 14 to 20 go blank, leaving D in 10 to
  // 13 and in 21; the blanks get 0x47, the new background 4 with the starting colour 7.
  EXPECT_EQ(Cells(4, 10, 21), "DDDD       D");
  EXPECT_EQ(screen->AttributeAt(14, 4), 0x47);
  EXPECT_EQ(screen->AttributeAt(21, 4), 0x1E);
  EXPECT_EQ(CursorColumn(), 4);
}

TEST_F(ConsoleTest, ClearWindowFillsOnlyTheWindowAndHomesTheCursor) {
  FillRows();
  SetWindow(31, 9, 74, 18);
  GoTo(10, 5);
  SetTextBackground(1);
  ClearWindow();
  EXPECT_EQ(Cells(9, 30, 75), "I" + std::string(44, ' ') + "I");
  EXPECT_EQ(Row(8), std::string(80, 'H'));
  EXPECT_EQ(Row(19), std::string(80, 'S'));
  EXPECT_EQ(screen->AttributeAt(31, 18), 0x17);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// A colour above 15 sets the blink bit 0x80 and keeps its low four bits; a background keeps its
// low three. So 142 (0x8E) on 1 gives 0x9E, 16 gives 0x80 and background 9 acts as 1.
TEST_F(ConsoleTest, TextColourAndBackgroundNumbers) {
  struct Case {
    int color, background;
    uint8_t attribute;
  } cases[] = {
      {15, 0, 0x0F}, {14, 1, 0x1E}, {142, 1, 0x9E}, {16, 0, 0x80},  {31, 7, 0xFF},
      {7, 8, 0x07},  {7, 9, 0x17},  {12, 15, 0x7C}, {128, 2, 0xA0}, {0, 3, 0x30},
  };
  for (const Case& c : cases) {
    SetTextAttribute(0x07);
    SetTextBackground(c.background);
    SetTextColor(c.color);
    EXPECT_EQ(TextAttribute(), c.attribute) << c.color << " on " << c.background;
  }
  // The background keeps the blink bit, the colour keeps the background.
  SetTextColor(142);
  // From 0x30, colour 142 gives 0xBE. Background 2 then replaces only bits 4 to 6, giving 0xAE,
  // and colour 3 clears the blink bit again.
  SetTextBackground(2);
  EXPECT_EQ(TextAttribute(), 0xAE);
  SetTextColor(3);
  EXPECT_EQ(TextAttribute(), 0x23);
}

TEST_F(ConsoleTest, ControlCodes) {
  struct Case {
    const char* text;
    const char* row1;
    const char* row2;
    int column, row, bells;
  } cases[] = {
      {"ab\acd", "abcd ", "     ", 5, 1, 1},
      {"abc\b\bX", "aXc  ", "     ", 3, 1, 0},  // back, nothing erased
      {"\b\bab", "ab   ", "     ", 3, 1, 0},    // not past the left edge
      {"ab\ncd", "ab   ", "  cd ", 5, 2, 0},    // down, same column
      {"abc\rX", "Xbc  ", "     ", 2, 1, 0},    // to the first column
      {"ab\r\ncd", "ab   ", "cd   ", 3, 2, 0},
      {"a\n\n\nb", "     ", " b   ", 3, 2, 0},  // 10 at the bottom scrolls
  };
  for (const Case& c : cases) {
    // Clears the whole screen before narrowing to 5 x 2, where SetWindow also homes the cursor.
    // The sound log is emptied too, so bells count for one case only.
    SetWindow(1, 1, 80, 25);
    ClearWindow();
    SetWindow(1, 1, 5, 2);
    screen->ClearSounds();
    Write(c.text);
    EXPECT_EQ(Cells(1, 1, 5), c.row1) << c.text;
    EXPECT_EQ(Cells(2, 1, 5), c.row2) << c.text;
    EXPECT_EQ(CursorColumn(), c.column) << c.text;
    EXPECT_EQ(CursorRow(), c.row) << c.text;
    EXPECT_EQ(screen->Bells(), c.bells) << c.text;
  }
}

// The width is a minimum: shorter numbers are padded on the left, sign included, and longer ones
// are written whole. The bar marks where the number ended, so trailing blanks would show.
TEST_F(ConsoleTest, NumbersAreRightAlignedAndNeverCut) {
  struct Case {
    int64_t value;
    int width;
    const char* shown;
  } cases[] = {
      {42, 5, "   42|"},      {42, 0, "42|"},
      {12345, 3, "12345|"},   {-7, 4, "  -7|"},
      {0, 1, "0|"},           {100, 3, "100|"},
      {5120, 8, "    5120|"}, {-2147483648LL, 2, "-2147483648|"},
  };
  for (const Case& c : cases) {
    ClearWindow();
    WriteNumber(c.value, c.width);
    Write("|");
    EXPECT_EQ(Row(1).substr(0, std::string(c.shown).size()), c.shown);
  }
}

TEST_F(ConsoleTest, ExtendedKeysGiveZeroThenTheScanCode) {
  screen->PushKey('a');
  screen->PushExtended(72);
  screen->PushKey('\r');
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code still waits
  EXPECT_EQ(ReadKey(), 72);
  EXPECT_EQ(ReadKey(), 13);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ConsoleTest, CtrlCIsAnOrdinaryKeyWithBreakCheckingOff) {
  SetBreakCheck(false);
  screen->PushKey(3);
  EXPECT_EQ(ReadKey(), 3);
}

TEST_F(ConsoleTest, TimedWaitAdvancesTheVirtualClockAndPresents) {
  // Half a second before midnight, so the 1000 ms wait must wrap the time of day to 0:00:00.50
  // while the monotonic clock simply grows by 1000.
  screen->SetTime(23, 59, 59, 50);
  const uint64_t start = MonotonicMs();
  const int presents = screen->Presents();
  EXPECT_FALSE(WaitForKey(1000));
  EXPECT_EQ(MonotonicMs() - start, 1000u);
  EXPECT_GT(screen->Presents(), presents);
  const TimeOfDay t = GetTimeOfDay();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
  screen->PushKey('x');
  EXPECT_TRUE(WaitForKey(1000));
  EXPECT_EQ(MonotonicMs() - start, 1000u);  // a waiting key returns at once
  EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(ConsoleTest, DelayAdvancesTheClockAndSoundsAreLogged) {
  const uint64_t start = MonotonicMs();
  Sound(3000);
  Delay(25);
  NoSound();
  Sound(18);  // too low: nothing
  Write("\a");
  EXPECT_EQ(MonotonicMs() - start, 25u);
  // The refused Sound(18) leaves no event, and the bell shares the silence's time because nothing
  // advances the clock between them.
  const std::vector<SoundEvent> expected = {
      {SoundEvent::kTone, 3000, start},
      {SoundEvent::kSilence, 0, start + 25},
      {SoundEvent::kBell, 0, start + 25},
  };
  EXPECT_EQ(screen->Sounds(), expected);
}

// The script is consumed in order. Reading ShiftState does not advance it; the first KeyPressed
// takes the shift change and reports no key, and the second finds 'k'.
TEST_F(ConsoleTest, ShiftStateChangesWhenTheScriptReachesIt) {
  screen->SetShiftState(kNumLock);
  screen->PushShiftState(kNumLock | kLeftShift);
  screen->PushKey('k');
  EXPECT_EQ(ShiftState(), kNumLock);
  EXPECT_FALSE(KeyPressed());  // the poll met the shift change
  EXPECT_EQ(ShiftState(), kNumLock | kLeftShift);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'k');
}

TEST_F(ConsoleTest, CursorShapeIsKept) {
  SetCursorShape({0x20, 0});
  EXPECT_TRUE(screen->Shape().Hidden());
  SetCursorShape({6, 7});
  EXPECT_FALSE(GetCursorShape().Hidden());
}

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, ABlockingReadWithNoKeysLeftAbortsTheTest) {
  EXPECT_DEATH(ReadKey(), "scripted console: out of keys");
}

TEST_F(ConsoleDeathTest, AClockLoopWithNoKeysLeftAbortsTheTest) {
  EXPECT_DEATH(
      {
        for (;;) WaitForKey(1000);
      },
      "scripted console: out of keys");
}

// A single poll or timed wait on an empty script just returns false, as earlier tests rely on; it
// is the endless repetition that must abort, so that a stuck loop fails instead of hanging.
TEST_F(ConsoleDeathTest, APollingLoopWithNoKeysLeftAbortsTheTest) {
  EXPECT_DEATH(
      {
        for (;;) KeyPressed();
      },
      "scripted console: out of keys");
}

TEST_F(ConsoleDeathTest, CtrlCAsksForTheEndWhileBreakCheckingIsOn) {
  screen->PushKey(3);
  screen->PushKey('a');
  // ReadKey must run before RequestedEnd, which the left-to-right || ensures. A wrong key or code
  // leaves with status 1, distinct from the expected 128 + SIGINT; the queued 'a' would expose a
  // read that skipped past Ctrl-C.
  EXPECT_EXIT(
      {
        // The read gives Esc, not the key after Ctrl-C, and the end is a break's.
        if (ReadKey() != 27 || RequestedEnd() != kBreakCode) std::_Exit(1);
        EndProgram(RequestedEnd());
      },
      ::testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace quillock::platform
