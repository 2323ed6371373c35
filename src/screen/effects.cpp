#include "screen/effects.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quillock::screen {

bool effectSound = false;

namespace {

constexpr int kScrollLines = 25;
constexpr std::size_t kMaxText = 255;
// How often the shift state is looked at while no key comes.
constexpr int kShiftPollMs = 50;

}  // namespace

void InitEffects() {
  effectSound = true;
}

void HideCursor() {
  platform::SetCursorShape({0x20, 0});
}

void ShowCursor() {
  platform::SetCursorShape({6, 7});
}

void WaitForKeyOrShift(std::string_view message) {
  platform::Write(message.substr(0, kMaxText));
  const uint8_t noted = platform::ShiftState();
  while (!platform::KeyPressed()) {
    if (platform::ShiftState() != noted) return;
    platform::WaitForKey(kShiftPollMs);
  }
  if (platform::ReadKey() == 0) platform::ReadKey();
}

bool FileProbe(std::string_view name) {
  if (platform::ProbeTextFile(name.substr(0, kMaxText))) return true;
  // The caller only wants yes or no; a failure must not be left to a later check.
  platform::IoResult();
  return false;
}

void SpeakerTick() {
  platform::Sound(3000);
  platform::NoSound();
}

void ScrollOff(int type, int delayMs) {
  if ((type != 1 && type != 2) || platform::EndRequested()) return;
  if (type == 1) platform::GoTo(1, platform::kScreenRows);
  for (int line = 0; line < kScrollLines && !platform::EndRequested(); ++line) {
    if (type == 1) {
      platform::LineEnd();
    } else {
      platform::GoTo(1, 1);
      platform::InsertLine();
    }
    if (effectSound) SpeakerTick();
    platform::Delay(delayMs);
  }
}

}  // namespace quillock::screen
