/*
 * Plays a queued script of keys and shift changes to the console, with waits and sleeps that only
 * add to a counter. WaitInput applies a shift change at the front of the queue or reports a key,
 * which ReadInput then takes. Once the queue is empty, waits and sleeps add up in Idle, and a
 * screen that can get no further ends in OutOfKeys, which aborts the process instead of letting
 * the test hang.
 */
#include "platform/scripted_backend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quillock::platform {
namespace {

constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
// Waiting longer than this with nothing left to read means the screen under
// test will never return: a loop that redraws a clock, for example.
constexpr uint64_t kIdleLimitMs = kDayMs;
// Polls with a zero timeout leave the clock where it is, so the idle limit would not catch a loop
// of them; this count does.
constexpr uint64_t kEmptyPollLimit = 1'000'000;

}  // namespace

ScriptedBackend::ScriptedBackend() = default;

void ScriptedBackend::PushKey(char character) {
  script_.push_back({false, Key{static_cast<uint8_t>(character), 0}, 0});
}

void ScriptedBackend::PushExtended(uint8_t scan) {
  script_.push_back({false, Key{0, scan}, 0});
}

void ScriptedBackend::PushText(std::string_view text) {
  for (char ch : text) PushKey(ch);
}

void ScriptedBackend::PushShiftState(uint8_t state) {
  script_.push_back({true, Key{}, state});
}

void ScriptedBackend::SetTime(int hour, int minute, int second, int hundredths) {
  // 01:02:03.04 gives (62 * 60 + 3) * 1000 + 40 = 3,723,040 ms.
  dayBaseMs_ = ((static_cast<uint64_t>(hour) * 60 + static_cast<uint64_t>(minute)) * 60 +
                static_cast<uint64_t>(second)) *
                   1000 +
               static_cast<uint64_t>(hundredths) * 10;
  dayBaseMs_ %= kDayMs;
  // LocalTime adds only what passes after this point.
  timeBaseMono_ = nowMs_;
}

void ScriptedBackend::AdvanceTime(uint64_t ms) {
  nowMs_ += ms;
}

std::size_t ScriptedBackend::KeysLeft() const {
  std::size_t keys = 0;
  for (const Event& e : script_) keys += e.isShift ? 0 : 1;
  return keys;
}

std::string ScriptedBackend::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  const VideoBuffer& buffer = TextBuffer();
  // Rows count from 1 and the buffer from 0: row 2 starts at index kScreenColumns.
  for (int c = 0; c < kScreenColumns; ++c)
    text.push_back(static_cast<char>(buffer[(row - 1) * kScreenColumns + c].character));
  return text;
}

Cell ScriptedBackend::CellAt(int column, int row) const {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return Cell{0, 0};
  return TextBuffer()[(row - 1) * kScreenColumns + (column - 1)];
}

int ScriptedBackend::CursorScreenColumn() const {
  // Both values count from 1, so column 1 of a window whose left is 10 is screen column 10.
  return CurrentWindow().left + CursorColumn() - 1;
}

int ScriptedBackend::CursorScreenRow() const {
  return CurrentWindow().top + CursorRow() - 1;
}

CursorShape ScriptedBackend::Shape() const {
  return GetCursorShape();
}

int ScriptedBackend::Bells() const {
  int bells = 0;
  for (const SoundEvent& e : sounds_) bells += e.kind == SoundEvent::kBell ? 1 : 0;
  return bells;
}

bool ScriptedBackend::ApplyShiftChange() {
  if (script_.empty() || !script_.front().isShift) return false;
  shift_ = script_.front().shift;
  script_.pop_front();
  return true;
}

void ScriptedBackend::OutOfKeys(const char* why) {
  std::fprintf(stderr, "scripted console: out of keys (%s)\n", why);
  std::fflush(stderr);
  std::abort();
}

void ScriptedBackend::Idle(uint64_t ms) {
  nowMs_ += ms;
  idleMs_ += ms;
  // The sum runs over many short waits; only ReadInput taking a key sets it back to 0.
  if (idleMs_ > kIdleLimitMs)
    OutOfKeys("the screen kept waiting for more than a virtual day with no keys queued");
}

bool ScriptedBackend::WaitInput(int timeoutMs) {
  // A shift change ends the wait like a wake-up without a key.
  if (ApplyShiftChange()) return false;
  if (!script_.empty()) {
    emptyPolls_ = 0;
    return true;
  }
  // Only the script supplies input, so a wait without a timeout could not end.
  if (timeoutMs < 0) OutOfKeys("a blocking wait with no keys queued");
  if (timeoutMs == 0) {
    if (++emptyPolls_ > kEmptyPollLimit) OutOfKeys("the screen kept polling with no keys queued");
    return false;
  }
  Idle(static_cast<uint64_t>(timeoutMs));
  return false;
}

std::optional<Key> ScriptedBackend::ReadInput() {
  // A shift change at the front holds back the keys behind it until WaitInput has applied it.
  if (script_.empty() || script_.front().isShift) return std::nullopt;
  const Key key = script_.front().key;
  script_.pop_front();
  idleMs_ = 0;
  emptyPolls_ = 0;
  return key;
}

TimeOfDay ScriptedBackend::LocalTime() {
  // Wraps at midnight: 700 ms after 23:59:59.50 the sum is 86,400,200, which leaves 200 ms, or
  // 00:00:00.20.
  const uint64_t ms = (dayBaseMs_ + (nowMs_ - timeBaseMono_)) % kDayMs;
  TimeOfDay t;
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  return t;
}

void ScriptedBackend::Sleep(int ms) {
  if (ms <= 0) return;
  sleptMs_ += static_cast<uint64_t>(ms);
  // A pause with events still queued does not count as idling.
  if (script_.empty()) {
    Idle(static_cast<uint64_t>(ms));
  } else {
    nowMs_ += static_cast<uint64_t>(ms);
  }
}

void ScriptedBackend::Present(const VideoBuffer&, int, int, CursorShape, bool) {
  ++presents_;
}

void ScriptedBackend::Bell() {
  sounds_.push_back({SoundEvent::kBell, 0, nowMs_});
}

void ScriptedBackend::Sound(int hz) {
  sounds_.push_back({SoundEvent::kTone, hz, nowMs_});
}

void ScriptedBackend::NoSound() {
  sounds_.push_back({SoundEvent::kSilence, 0, nowMs_});
}

uint8_t ScriptedBackend::ShiftState() {
  return shift_;
}

ScriptedBackend& InstallScriptedConsole() {
  auto backend = std::make_unique<ScriptedBackend>();
  // Taken before the move empties the pointer; it holds for as long as the console keeps the
  // backend.
  ScriptedBackend& ref = *backend;
  InitConsole(std::move(backend));
  return ref;
}

}  // namespace quillock::platform
