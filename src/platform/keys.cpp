#include "platform/keys.h"

#include <cstdlib>

#include "platform/cp437.h"

namespace quillock::platform {
namespace {

// Sequences longer than this are garbage, not keys.
constexpr std::size_t kMaxParams = 32;

// PC scan codes of the letter keys, a to z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

uint8_t FunctionKeyScan(int number) {  // 1..12
  if (number >= 1 && number <= 10) return static_cast<uint8_t>(kScanF1 + number - 1);
  if (number == 11) return kScanF11;
  if (number == 12) return kScanF12;
  return 0;
}

// The first number of a CSI parameter string ("1;5" gives 1); 0 when absent.
int FirstParam(const std::string& params) {
  int value = 0;
  for (char ch : params) {
    if (ch < '0' || ch > '9') break;
    value = value * 10 + (ch - '0');
    if (value > 10000) break;
  }
  return value;
}

// Final letters shared by CSI and SS3: cursor keys, Home, End, F1-F4.
uint8_t LetterKeyScan(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return FunctionKeyScan(1);
    case 'Q':
      return FunctionKeyScan(2);
    case 'R':
      return FunctionKeyScan(3);
    case 'S':
      return FunctionKeyScan(4);
    default:
      return 0;
  }
}

// "ESC [ n ~" keys of xterm, VTE, tmux, screen, rxvt and the Linux console.
uint8_t TildeKeyScan(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKeyScan(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKeyScan(number - 11);
    case 23:
    case 24:
      return FunctionKeyScan(number - 12);
    default:
      return 0;
  }
}

}  // namespace

uint8_t AltScanCode(uint8_t character) {
  if (character >= 'a' && character <= 'z') return kLetterScan[character - 'a'];
  if (character >= 'A' && character <= 'Z') return kLetterScan[character - 'A'];
  if (character >= '1' && character <= '9') return static_cast<uint8_t>(120 + character - '1');
  if (character == '0') return 129;
  if (character == '-') return 130;
  if (character == '=') return 131;
  return 0;
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      break;
    case State::kEscape:
      Escape(byte);
      break;
    case State::kCsi:
    case State::kCsiBracket:
      Csi(byte);
      break;
    case State::kSs3:
      Ss3(byte);
      break;
    case State::kUtf8:
      Utf8(byte);
      break;
  }
}

void KeyDecoder::Flush() {
  if (state_ == State::kEscape) Emit(27);
  // Esc O on its own is Alt+O typed quickly.
  if (state_ == State::kSs3) Emit(0, AltScanCode('O'));
  // An unfinished CSI or UTF-8 sequence is dropped whole.
  state_ = State::kGround;
  params_.clear();
  overlong_ = false;
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::kEscape;
  } else if (byte == '\r' || byte == '\n') {
    Emit(13);
  } else if (byte == 0x7F || byte == 0x08) {
    Emit(8);
  } else if (byte == 0) {
    Emit(0, kScanAltCtrlAt);
  } else if (byte < 0x80) {
    Emit(byte);  // printable, Tab, Ctrl-letters
  } else if (!utf8_) {
    Character(byte);  // Latin-1
  } else if ((byte & 0xE0) == 0xC0) {
    state_ = State::kUtf8, codePoint_ = byte & 0x1F, utf8Left_ = 1, utf8Min_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    state_ = State::kUtf8, codePoint_ = byte & 0x0F, utf8Left_ = 2, utf8Min_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    state_ = State::kUtf8, codePoint_ = byte & 0x07, utf8Left_ = 3, utf8Min_ = 0x10000;
  }
  // Stray continuation bytes and invalid leads are dropped.
}

void KeyDecoder::Escape(uint8_t byte) {
  state_ = State::kGround;
  if (byte == '[') {
    state_ = State::kCsi;
    params_.clear();
    overlong_ = false;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == 0x7F || byte == 0x08) {
    Emit(0, kScanAltBackspace);
  } else if (const uint8_t scan = AltScanCode(byte)) {
    Emit(0, scan);
  } else if (byte < 0x20 || byte == 0x1B) {
    // Esc typed before another control key: both are keys of their own.
    Emit(27);
    Ground(byte);
  }
  // Alt with any other printable character has no DOS code: dropped.
}

void KeyDecoder::Csi(uint8_t byte) {
  if (byte == 0x1B) {  // an interrupted sequence; a new one starts
    params_.clear();
    overlong_ = false;
    state_ = State::kEscape;
    return;
  }
  if (state_ == State::kCsi && params_.empty() && byte == '[') {
    state_ = State::kCsiBracket;  // Linux console F1-F5: ESC [ [ A .. E
    return;
  }
  if (state_ == State::kCsiBracket) {
    state_ = State::kGround;
    if (byte >= 'A' && byte <= 'E') Emit(0, FunctionKeyScan(byte - 'A' + 1));
    return;
  }
  if (byte == '$' && !params_.empty() &&
      params_.find_first_not_of("0123456789") == std::string::npos) {
    state_ = State::kGround;  // rxvt's shifted editing keys: ESC [ 2 $
    FinishCsi('~');
    params_.clear();
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
    // Overlong parameters are not a key, but the sequence is still swallowed whole.
    if (params_.size() < kMaxParams) {
      params_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    return;
  }
  state_ = State::kGround;
  if (byte >= 0x40 && byte <= 0x7E && !overlong_) FinishCsi(byte);
  params_.clear();
  overlong_ = false;
  // A control byte inside a sequence aborts it.
}

void KeyDecoder::FinishCsi(uint8_t final) {
  // Private sequences (reports, mouse modes) are never keys.
  if (!params_.empty() &&
      (params_[0] == '<' || params_[0] == '=' || params_[0] == '>' || params_[0] == '?'))
    return;
  uint8_t scan = 0;
  if (final == '~' || final == '^' || final == '@') {  // rxvt marks Ctrl with ^ and @
    scan = TildeKeyScan(FirstParam(params_));
  } else if (final == 'Z') {
    scan = kScanShiftTab;
  } else if (final == 'R' && params_.find(';') != std::string::npos && FirstParam(params_) != 1) {
    scan = 0;  // a cursor position report, not F3
  } else if (final >= 'a' && final <= 'd' && params_.empty()) {
    scan = LetterKeyScan(static_cast<uint8_t>(final - 'a' + 'A'));  // rxvt's shifted arrows
  } else {
    scan = LetterKeyScan(final);
  }
  if (scan != 0) Emit(0, scan);
}

void KeyDecoder::Ss3(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return;  // old modifier digits: ESC O 5 A
  state_ = State::kGround;
  if (const uint8_t scan = LetterKeyScan(byte)) {
    Emit(0, scan);
    return;
  }
  if (byte >= 'a' && byte <= 'd') {  // rxvt's Ctrl-arrows
    Emit(0, LetterKeyScan(static_cast<uint8_t>(byte - 'a' + 'A')));
    return;
  }
  // The keypad in application mode.
  if (byte == 'M') {
    Emit(13);
  } else if (byte >= 'j' && byte <= 'y') {
    Emit(static_cast<uint8_t>("*+,-./0123456789"[byte - 'j']));
  } else if (byte == 'X') {
    Emit('=');
  } else if (byte == 0x1B) {
    Emit(0, AltScanCode('O'));
    state_ = State::kEscape;
  }
}

void KeyDecoder::Utf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {  // broken sequence: drop it, read this byte afresh
    state_ = State::kGround;
    Ground(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--utf8Left_ > 0) return;
  state_ = State::kGround;
  if (codePoint_ >= utf8Min_ && codePoint_ <= 0x10FFFF) Character(codePoint_);
}

void KeyDecoder::Character(uint32_t codePoint) {
  // Only the upper half: the symbols below 32 would arrive as control keys.
  const std::optional<uint8_t> code = UnicodeToCp437(codePoint);
  if (code && *code >= 0x80) Emit(*code);
}

}  // namespace quillock::platform
