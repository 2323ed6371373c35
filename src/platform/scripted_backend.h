// A console backend for tests: keys come from a queue, time is a virtual
// clock that waits advance at once, and sounds are recorded. Screens read
// back through it at exact cells.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace quillock::platform {

struct SoundEvent {
  enum Kind { kBell, kTone, kSilence };
  Kind kind = kBell;
  int hz = 0;         // kTone only
  uint64_t atMs = 0;  // virtual monotonic time
  friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

class ScriptedBackend : public ConsoleBackend {
 public:
  ScriptedBackend();

  // --- what the test scripts ---
  void PushKey(char character);
  void PushExtended(uint8_t scan);
  void PushText(std::string_view text);
  // The shift-state byte changes when the script reaches this point (a
  // poll or wait applies it), as if the user pressed a shift key there.
  void PushShiftState(uint8_t state);
  void SetShiftState(uint8_t state) { shift_ = state; }
  // Sets the local time of day; the monotonic clock is not moved.
  void SetTime(int hour, int minute, int second, int hundredths);
  void AdvanceTime(uint64_t ms);
  std::size_t KeysLeft() const;

  // --- what the test reads back (the console's live state) ---
  std::string RowText(int row) const;  // 80 characters of screen row 1..25
  Cell CellAt(int column, int row) const;
  uint8_t CharAt(int column, int row) const { return CellAt(column, row).character; }
  uint8_t AttributeAt(int column, int row) const { return CellAt(column, row).attribute; }
  // Cursor in screen coordinates.
  int CursorScreenColumn() const;
  int CursorScreenRow() const;
  CursorShape Shape() const;
  const std::vector<SoundEvent>& Sounds() const { return sounds_; }
  int Bells() const;
  void ClearSounds() { sounds_.clear(); }
  int Presents() const { return presents_; }
  uint64_t SleptMs() const { return sleptMs_; }

  // --- ConsoleBackend ---
  bool WaitInput(int timeoutMs) override;
  std::optional<Key> ReadInput() override;
  uint64_t MonotonicMs() override { return nowMs_; }
  TimeOfDay LocalTime() override;
  void Sleep(int ms) override;
  void Present(const VideoBuffer& buffer, int cursorColumn, int cursorRow, CursorShape shape,
               bool waiting) override;
  void Bell() override;
  void Sound(int hz) override;
  void NoSound() override;
  uint8_t ShiftState() override;

 private:
  struct Event {
    bool isShift = false;
    Key key;
    uint8_t shift = 0;
  };
  // Applies a shift change at the front of the script; true if there was one.
  bool ApplyShiftChange();
  void Idle(uint64_t ms);
  [[noreturn]] static void OutOfKeys(const char* why);

  std::deque<Event> script_;
  uint64_t nowMs_ = 0;
  uint64_t dayBaseMs_ = 12ull * 3600 * 1000;  // time of day at nowMs_ == timeBaseMono_
  uint64_t timeBaseMono_ = 0;
  uint64_t idleMs_ = 0;
  uint64_t emptyPolls_ = 0;
  uint64_t sleptMs_ = 0;
  uint8_t shift_ = 0;
  int presents_ = 0;
  std::vector<SoundEvent> sounds_;
};

// Installs a fresh scripted backend as the console's and returns it.
ScriptedBackend& InstallScriptedConsole();

}  // namespace quillock::platform
