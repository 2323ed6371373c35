/*
 * Runs the cursor, speaker, waiting and scrolling effects against a scripted console, which plays
 * back queued keys and shift states and records cells, sounds and slept time. Input is queued
 * before a call or pushed from inside a wait, since the call returns only once it is served. Two
 * console subclasses look into a running effect: one delivers input late, the other samples the
 * screen at each pause. InitConsole takes ownership of them, so the tests keep a reference taken
 * before the move.
 */
#include "screen/effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/boxes.h"
#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;
using platform::SoundEvent;

TEST_F(ScreenTest, CursorShapesHideAndShowWithoutMovingIt) {
  platform::GoTo(12, 7);
  HideCursor();
  EXPECT_EQ(console->Shape(), (platform::CursorShape{0x20, 0}));
  EXPECT_TRUE(console->Shape().Hidden());
  ShowCursor();
  EXPECT_EQ(console->Shape(), (platform::CursorShape{6, 7}));
  EXPECT_FALSE(console->Shape().Hidden());
  EXPECT_EQ(platform::CursorColumn(), 12);
  EXPECT_EQ(platform::CursorRow(), 7);
}

TEST_F(ScreenTest, SpeakerTickIsAClickWithoutPause) {
  SpeakerTick();
  const std::vector<SoundEvent>& sounds = console->Sounds();
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0].kind, SoundEvent::kTone);
  EXPECT_EQ(sounds[0].hz, 3000);
  EXPECT_EQ(sounds[1].kind, SoundEvent::kSilence);
  // Equal times show that nothing sleeps between the tone and the silence, so the tick adds
  // nothing to the pauses of a caller.
  EXPECT_EQ(sounds[1].atMs, sounds[0].atMs);
}

TEST_F(ScreenTest, WaitForKeyOrShiftWritesTheMessageAndTakesAWaitingKey) {
  platform::GoTo(5, 3);
  console->PushKey('k');
  console->PushKey('n');
  WaitForKeyOrShift("Press:");
  EXPECT_EQ(Cells(3, 5, 10), "Press:");
  // The six characters fill columns 5 to 10, which leaves the cursor on 11.
  EXPECT_EQ(platform::CursorColumn(), 11);
  EXPECT_EQ(platform::ReadKey(), 'n');
}

TEST_F(ScreenTest, WaitForKeyOrShiftTakesBothCodesOfAnExtendedKey) {
  // An extended key arrives as a zero followed by its scan code. If the wait took just the zero,
  // the next ReadKey would return 72 instead of 'z'.
  console->PushExtended(72);
  console->PushKey('z');
  WaitForKeyOrShift("");
  EXPECT_EQ(console->KeysLeft(), 1u);
  EXPECT_EQ(platform::ReadKey(), 'z');
}

TEST_F(ScreenTest, AShiftChangeEndsTheWaitWithoutTakingAKey) {
  console->PushShiftState(platform::kLeftShift);
  // The key is there as well, so finding it still queued proves that the shift change ended the
  // wait.
  console->PushKey('k');
  WaitForKeyOrShift("");
  EXPECT_EQ(console->KeysLeft(), 1u);
  EXPECT_EQ(platform::ReadKey(), 'k');
}

TEST_F(ScreenTest, ALockKeyLeftOnDoesNotEndTheNextWait) {
  // The lock is on before the wait begins, so it is a state and not a change.
  console->SetShiftState(platform::kCapsLock);
  console->PushKey('k');
  WaitForKeyOrShift("");
  EXPECT_EQ(console->KeysLeft(), 0u);  // it waited for the key and took it
}

// Lets a key or a shift change arrive after a number of timed waits.
class LateInput : public platform::ScriptedBackend {
 public:
  LateInput(std::size_t after, bool shift) : after_(after), shift_(shift) {}
  bool WaitInput(int timeoutMs) override {
    // A timeout of zero is a mere poll and is not counted as a wait.
    if (timeoutMs > 0) {
      timeouts.push_back(timeoutMs);
      // Testing for equality pushes the input once, in wait number after_, and not again in later
      // waits.
      if (timeouts.size() == after_) {
        if (shift_) {
          PushShiftState(platform::kAlt);
        } else {
          PushKey('w');
        }
      }
    }
    // The base class waits after the push, so the new input is already there for this same wait.
    return ScriptedBackend::WaitInput(timeoutMs);
  }
  std::vector<int> timeouts;

 private:
  std::size_t after_;
  bool shift_;
};

TEST_F(ScreenTest, WaitForKeyOrShiftBlocksBetweenLooksAtTheShiftState) {
  for (const bool shift : {false, true}) {
    auto owned = std::make_unique<LateInput>(5, shift);
    LateInput& late = *owned;
    platform::InitConsole(std::move(owned));
    platform::SetBreakCheck(false);
    WaitForKeyOrShift("");
    // A shift change wakes the wait, which sleeps out the rest of its slice.
    EXPECT_EQ(late.timeouts.size(), shift ? 6u : 5u);
    // The lower bound rules out a busy loop, the upper one a slow answer to a shift change.
    for (const int timeout : late.timeouts) {
      EXPECT_GE(timeout, 20);
      EXPECT_LE(timeout, 100);
    }
    EXPECT_EQ(late.KeysLeft(), 0u);
    EXPECT_EQ(late.ShiftState(), shift ? platform::kAlt : 0);
  }
}

// Rows that tell where each came from.
void FillRows() {
  // Row 1 is filled with 'A' and row 25 with 'Y', so a letter found elsewhere gives its starting
  // row.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      At(column, row) = {static_cast<uint8_t>('A' + row - 1), 0x1E};
}

// Records the top rows at every pause of the scroll.
class PauseWatch : public platform::ScriptedBackend {
 public:
  void Sleep(int ms) override {
    // The sample is taken before the base class sleeps and holds one letter from each of the top
    // two rows.
    firstRows.push_back(RowText(1).substr(0, 1) + RowText(2).substr(0, 1));
    ScriptedBackend::Sleep(ms);
  }
  std::vector<std::string> firstRows;
};

TEST_F(ScreenTest, ScrollOffUpwardsLeavesABlankScreenWithATickPerLine) {
  auto owned = std::make_unique<PauseWatch>();
  PauseWatch& watch = *owned;
  platform::InitConsole(std::move(owned));
  FillRows();
  // 15 on 0 makes attribute 0x0F, unlike the 0x1E of the filled rows, so the check below shows
  // that blank rows take the current colours.
  platform::SetTextColor(15);
  platform::SetTextBackground(0);
  ScrollOff(1, 25);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(watch.RowText(row), std::string(80, ' ')) << row;
    EXPECT_EQ(watch.AttributeAt(1, row), 0x0F);
  }
  ASSERT_EQ(watch.firstRows.size(), 25u);
  EXPECT_EQ(watch.firstRows[0], "BC");  // one row gone at the first pause
  EXPECT_EQ(watch.firstRows[1], "CD");
  // 25 lines with a pause of 25 ms each.
  EXPECT_EQ(watch.SleptMs(), 625u);
  const std::vector<SoundEvent>& sounds = watch.Sounds();
  ASSERT_EQ(sounds.size(), 50u);
  for (std::size_t i = 0; i < sounds.size(); i += 2) {
    EXPECT_EQ(sounds[i].hz, 3000);
    EXPECT_EQ(sounds[i + 1].kind, SoundEvent::kSilence);
    // Every tick is a pair of events and comes before the pause of its line: the third, at i = 4,
    // starts at 25 * 2 = 50 ms.
    EXPECT_EQ(sounds[i].atMs, 25 * (i / 2));
  }
}

TEST_F(ScreenTest, ScrollOffDownwardsInsertsAtTheTop) {
  auto owned = std::make_unique<PauseWatch>();
  PauseWatch& watch = *owned;
  platform::InitConsole(std::move(owned));
  FillRows();
  // This silences the ticks but leaves the pauses, so 25 lines of 10 ms still add up to 250.
  effectSound = false;
  ScrollOff(2, 10);
  ASSERT_EQ(watch.firstRows.size(), 25u);
  // The blank row goes in at the top and pushes the 'A' row down to row 2.
  EXPECT_EQ(watch.firstRows[0], " A");
  EXPECT_EQ(watch.firstRows[1], "  ");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(watch.RowText(row), std::string(80, ' '));
  EXPECT_TRUE(watch.Sounds().empty());
  EXPECT_EQ(watch.SleptMs(), 250u);
}

TEST_F(ScreenTest, ScrollOffWithoutDelayStillClearsTheScreen) {
  FillRows();
  ScrollOff(1, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(console->RowText(row), std::string(80, ' '));
  EXPECT_EQ(console->SleptMs(), 0u);
}

TEST_F(ScreenTest, ScrollOffStaysInsideTheWindow) {
  FillRows();
  const platform::VideoBuffer before = platform::TextBuffer();
  platform::SetWindow(10, 5, 30, 12);
  ScrollOff(1, 0);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= 10 && column <= 30 && row >= 5 && row <= 12;
      if (inside) {
        EXPECT_EQ(console->CharAt(column, row), ' ') << column << "," << row;
      } else {
        // The buffer is one run of 80-cell rows counted from zero, so column 10 of row 5 is index
        // 4 * 80 + 9 = 329.
        EXPECT_EQ(At(column, row), before[static_cast<std::size_t>((row - 1) * 80 + column - 1)]);
      }
    }
  }
}

TEST_F(ScreenTest, OtherScrollTypesDoNothing) {
  // Values on both sides of the valid 1 and 2 are tried, with a delay that would show up as slept
  // time if a scroll ran.
  for (const int type : {3, 0, -1, 100}) {
    FillRows();
    const platform::VideoBuffer before = platform::TextBuffer();
    platform::GoTo(4, 6);
    ScrollOff(type, 25);
    EXPECT_EQ(ChangedCells(before, platform::TextBuffer()), 0) << type;
    EXPECT_EQ(platform::CursorColumn(), 4);
    EXPECT_EQ(platform::CursorRow(), 6);
    EXPECT_TRUE(console->Sounds().empty());
    EXPECT_EQ(console->SleptMs(), 0u);
  }
}

}  // namespace
}  // namespace quillock::screen
