// Turns the bytes a terminal sends for keys into DOS key codes. Pure: the
// terminal backend feeds it what it reads and flushes it when a lone Esc has
// waited long enough to be a key of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/console.h"

namespace quillock::platform {

// PC scan codes of the extended keys the terminal can send.
enum ScanCode : uint8_t {
  kScanAltCtrlAt = 3,  // Ctrl-@ / Ctrl-Space
  kScanAltBackspace = 14,
  kScanShiftTab = 15,
  kScanF1 = 59,  // F1..F10 are 59..68
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

// The scan code Alt gives with a letter or digit (Alt+N is 49); 0 if none.
uint8_t AltScanCode(uint8_t character);

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence.
  static constexpr int kEscapeTimeoutMs = 30;

  // utf8: multi-byte input is UTF-8; otherwise bytes above 127 are Latin-1.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  void Feed(uint8_t byte);
  void Feed(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Feed(bytes[i]);
  }
  // True while the bytes seen so far are the start of a longer sequence.
  bool Pending() const { return state_ != State::kGround; }
  // No more bytes are coming soon: a lone Esc becomes the Esc key, an
  // unfinished sequence is dropped.
  void Flush();

  bool HasKey() const { return !keys_.empty(); }
  std::optional<Key> Next();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };
  void Ground(uint8_t byte);
  void Escape(uint8_t byte);
  void Csi(uint8_t byte);
  void FinishCsi(uint8_t final);
  void Ss3(uint8_t byte);
  void Utf8(uint8_t byte);
  void Character(uint32_t codePoint);
  void Emit(uint8_t character, uint8_t scan = 0) { keys_.push_back(Key{character, scan}); }

  bool utf8_;
  State state_ = State::kGround;
  std::string params_;  // CSI parameter and intermediate bytes
  bool overlong_ = false;
  uint32_t codePoint_ = 0;
  int utf8Left_ = 0;
  uint32_t utf8Min_ = 0;
  std::deque<Key> keys_;
};

}  // namespace quillock::platform
