/*
 * Holds the screen as a cell buffer in one shared state object and runs the window, cursor, colour
 * and key operations against it. Writing and clearing change memory alone; the picture reaches the
 * backend when a key wait, a delay or a drawing frame presents it. Keys travel the other way, from
 * the backend through a one-key lookahead to the reader, with a second slot for the scan code of
 * an extended key. InitConsole must come before a key read or a clock query, which abort without a
 * live backend, while drawing into the buffer works without one. No lock guards the state, so
 * calls belong on one thread.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/runtime.h"

namespace quillock::platform {
namespace {

constexpr uint8_t kBlank = ' ';

struct ConsoleState {
  std::unique_ptr<ConsoleBackend> backend;
  // True until InitConsole installs a backend, so presenting and sound do nothing before then.
  bool shutDown = true;
  VideoBuffer buffer{};
  TextWindow window{};
  int column = 1;  // window-relative
  int row = 1;
  uint8_t attribute = 0x07;
  bool breakCheck = true;
  CursorShape shape{};
  // A key taken from the backend by KeyPressed but not yet read.
  std::optional<Key> lookahead;
  // The scan code still owed after ReadKey delivered the 0 of an extended key.
  std::optional<uint8_t> pendingScan;
  // When the last frame of a drawing effect was shown.
  std::optional<uint64_t> lastFrameMs;
  bool keepScreen = false;
};

ConsoleState& S() {
  static ConsoleState state;
  return state;
}

int WindowWidth() {
  return S().window.right - S().window.left + 1;
}
int WindowHeight() {
  return S().window.bottom - S().window.top + 1;
}

Cell& ScreenCell(int screenColumn, int screenRow) {
  // Both coordinates are 1-based screen positions and are not checked here: column 80, row 25
  // gives 24 * 80 + 79 = 1999, the last cell.
  return S().buffer[(screenRow - 1) * kScreenColumns + (screenColumn - 1)];
}

void BlankRow(int screenRow) {
  const TextWindow& w = S().window;
  for (int c = w.left; c <= w.right; ++c) ScreenCell(c, screenRow) = {kBlank, S().attribute};
}

// Moves window rows [fromRow, toRow) one up (the first is lost) and blanks the last.
void ScrollUp(int fromScreenRow) {
  const TextWindow& w = S().window;
  // Runs downwards so that each row is read before it is overwritten. When the start is the bottom
  // row nothing is copied and that row is just blanked.
  for (int r = fromScreenRow; r < w.bottom; ++r)
    for (int c = w.left; c <= w.right; ++c) ScreenCell(c, r) = ScreenCell(c, r + 1);
  BlankRow(w.bottom);
}

void ScrollDown(int fromScreenRow) {
  const TextWindow& w = S().window;
  // Runs upwards from the bottom, since the other direction would copy the first row over all
  // those below it.
  for (int r = w.bottom; r > fromScreenRow; --r)
    for (int c = w.left; c <= w.right; ++c) ScreenCell(c, r) = ScreenCell(c, r - 1);
  BlankRow(fromScreenRow);
}

void NextRow() {
  if (S().row < WindowHeight()) {
    ++S().row;
  } else {
    // On the last row the cursor stays where it is and the window's contents move instead.
    ScrollUp(S().window.top);
  }
}

void Present(bool waiting) {
  ConsoleState& s = S();
  if (!s.backend || s.shutDown) return;
  // The cursor is kept relative to the window but the backend takes screen coordinates: a window
  // starting at column 10 with the cursor at column 1 gives 10.
  s.backend->Present(s.buffer, s.window.left + s.column - 1, s.window.top + s.row - 1, s.shape,
                     waiting);
}

ConsoleBackend& LiveBackend() {
  ConsoleState& s = S();
  if (!s.backend || s.shutDown) {
    std::fputs("console: used before InitConsole or after ShutdownConsole\n", stderr);
    std::abort();
  }
  return *s.backend;
}

// Takes a key from the backend into the lookahead. With break checking on,
// Ctrl-C asks for the end as Ctrl-Break would.
void Fetch() {
  ConsoleState& s = S();
  if (s.lookahead) return;
  s.lookahead = LiveBackend().ReadInput();
  if (s.lookahead && s.breakCheck && s.lookahead->character == 3) {
    s.lookahead.reset();
    s.lastFrameMs.reset();
    RequestEnd(kBreakCode);
  }
}

// A safe point of a wait: true when the program is to end, so the wait
// returns at once.
bool Ending() {
  PollBreak();
  return EndRequested();
}

// What a key read gives while the program is to end: every screen leaves on it.
constexpr uint8_t kEndKey = 27;

bool KeyWaiting() {
  // An owed scan code counts as a key, so a caller that polls between the two reads of an extended
  // key is told to read on.
  return S().pendingScan || S().lookahead;
}

}  // namespace

void InitConsole(std::unique_ptr<ConsoleBackend> backend) {
  ConsoleState& s = S();
  // A live backend is shut down before it is replaced, because the assignment below destroys it.
  if (s.backend && !s.shutDown) s.backend->Shutdown();
  s.backend = std::move(backend);
  // A null backend is accepted and leaves the console not ready.
  s.shutDown = s.backend == nullptr;
  s.buffer.fill(Cell{});
  s.window = TextWindow{};
  s.column = 1;
  s.row = 1;
  s.attribute = 0x07;
  s.breakCheck = true;
  s.shape = CursorShape{};
  s.lookahead.reset();
  s.pendingScan.reset();
  s.lastFrameMs.reset();  // a new backend has a clock of its own
  s.keepScreen = false;
}

ConsoleBackend& Backend() {
  return LiveBackend();
}

bool ConsoleReady() {
  return S().backend && !S().shutDown;
}

void ShutdownConsole() {
  ConsoleState& s = S();
  if (!s.backend || s.shutDown) return;
  // Set before the call, so a repeated or nested shutdown returns early. The backend object itself
  // is kept until the next InitConsole.
  s.shutDown = true;
  s.backend->Shutdown();
}

void KeepScreenAfterEnd() {
  S().keepScreen = true;
}

bool ScreenKeptAfterEnd() {
  return S().keepScreen;
}

VideoBuffer& TextBuffer() {
  return S().buffer;
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > kScreenColumns) return;
  if (top < 1 || top > bottom || bottom > kScreenRows) return;
  S().window = {left, top, right, bottom};
  S().column = 1;
  S().row = 1;
}

TextWindow CurrentWindow() {
  return S().window;
}

void GoTo(int column, int row) {
  if (column < 1 || column > WindowWidth() || row < 1 || row > WindowHeight()) return;
  S().column = column;
  S().row = row;
}

int CursorColumn() {
  return S().column;
}
int CursorRow() {
  return S().row;
}

void ClearWindow() {
  for (int r = S().window.top; r <= S().window.bottom; ++r) BlankRow(r);
  S().column = 1;
  S().row = 1;
}

void ClearToEndOfLine() {
  const int screenRow = S().window.top + S().row - 1;
  // Blanks from the cursor to the window's right edge in the current attribute; the cursor does
  // not move.
  for (int c = S().window.left + S().column - 1; c <= S().window.right; ++c)
    ScreenCell(c, screenRow) = {kBlank, S().attribute};
}

void InsertLine() {
  ScrollDown(S().window.top + S().row - 1);
}

void DeleteLine() {
  ScrollUp(S().window.top + S().row - 1);
}

void SetTextColor(int color) {
  auto c = static_cast<uint8_t>(color);
  // Colour 20 (0x14) becomes 0x84, colour 4 with the blink bit. A colour up to 15 switches
  // blinking off, since the mask below keeps just the three background bits.
  if (c > 15) c = static_cast<uint8_t>((c & 0x0F) | 0x80);
  S().attribute = static_cast<uint8_t>((S().attribute & 0x70) | c);
}

void SetTextBackground(int color) {
  // Keeps the foreground and the blink bit: background 9 is taken as 1, turning attribute 0x07
  // into 0x17.
  S().attribute = static_cast<uint8_t>((S().attribute & 0x8F) | ((color & 0x07) << 4));
}

uint8_t TextAttribute() {
  return S().attribute;
}
void SetTextAttribute(uint8_t attribute) {
  S().attribute = attribute;
}

void WriteChar(uint8_t character) {
  ConsoleState& s = S();
  switch (character) {
    case 7:
      if (ConsoleReady()) s.backend->Bell();
      return;
    case 8:
      // Moves back without erasing, and stops at the window's left edge.
      if (s.column > 1) --s.column;
      return;
    case 10:
      // The column is kept; a return to column 1 needs code 13 as well, which is why LineEnd sends
      // both.
      NextRow();
      return;
    case 13:
      s.column = 1;
      return;
    default:
      break;
  }
  ScreenCell(s.window.left + s.column - 1, s.window.top + s.row - 1) = {character, s.attribute};
  // The wrap happens right after the last column is written, not at the next character, so filling
  // the window's bottom right cell scrolls the window at once.
  if (s.column < WindowWidth()) {
    ++s.column;
  } else {
    s.column = 1;
    NextRow();
  }
}

void Write(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

void WriteNumber(int64_t value, int width) {
  std::string digits = std::to_string(value);
  // 42 in width 5 gets three leading spaces, while 12345 in width 3 is written whole.
  if (width > 0 && static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  Write(digits);
}

void LineEnd() {
  WriteChar(13);
  WriteChar(10);
}

bool KeyPressed() {
  if (Ending()) return true;
  if (KeyWaiting()) return true;
  Present(false);
  // A timeout of 0 makes this a poll. The key goes into the lookahead, where ReadKey later finds
  // it.
  if (LiveBackend().WaitInput(0)) Fetch();
  return KeyWaiting();
}

uint8_t ReadKey() {
  ConsoleState& s = S();
  if (Ending()) return kEndKey;
  if (s.pendingScan) {
    const uint8_t scan = *s.pendingScan;
    s.pendingScan.reset();
    return scan;
  }
  while (!s.lookahead) {
    // Tested on every pass, because Fetch may turn a Ctrl-C into a request to end and leave the
    // lookahead empty.
    if (Ending()) return kEndKey;
    Present(true);
    // A wake-up without a key (a signal, a resize) goes round again.
    if (LiveBackend().WaitInput(-1)) Fetch();
  }
  const Key key = *s.lookahead;
  s.lookahead.reset();
  // An extended key takes two reads: a key with character 0 and scan 72 gives 0 now and 72 at the
  // next call.
  if (key.character == 0) {
    s.pendingScan = key.scan;
    return 0;
  }
  return key.character;
}

bool WaitForKey(int timeoutMs) {
  if (Ending()) return true;
  if (KeyWaiting()) return true;
  ConsoleBackend& backend = LiveBackend();
  const uint64_t deadline =
      backend.MonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    Present(true);
    int remaining = -1;
    if (timeoutMs >= 0) {
      const uint64_t now = backend.MonotonicMs();
      // Compared before subtracting, as the unsigned difference would wrap once the deadline has
      // passed. With a deadline of 1500 and the clock at 1200, 300 ms remain.
      remaining = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    // The wait may end without a usable key, so the loop works out the remaining time afresh
    // instead of starting the full timeout again.
    if (backend.WaitInput(remaining)) Fetch();
    if (KeyWaiting() || Ending()) return true;
    if (timeoutMs >= 0 && backend.MonotonicMs() >= deadline) return false;
  }
}

void SetBreakCheck(bool on) {
  S().breakCheck = on;
}
bool BreakCheck() {
  return S().breakCheck;
}

void Delay(int ms) {
  if (Ending() || !ConsoleReady()) return;
  Present(true);
  if (ms > 0) S().backend->Sleep(ms);
  PollBreak();
}

void PresentFrame(int frameMs) {
  // Not a safe point for a break: a drawing is finished before the program
  // ends, at the next wait. Nothing more is shown once it is to end.
  if (!ConsoleReady() || EndRequested()) return;
  Present(true);
  ConsoleState& s = S();
  const uint64_t now = s.backend->MonotonicMs();
  if (s.lastFrameMs) {
    // If the last frame was at 1000 and frameMs is 40, a call at 1015 sleeps 25 ms. A late frame
    // does not sleep, and a negative period counts as 0.
    const uint64_t due = *s.lastFrameMs + static_cast<uint64_t>(std::max(frameMs, 0));
    if (now < due) s.backend->Sleep(static_cast<int>(due - now));
  }
  // The clock is read again after the sleep, so the next period starts from the real time and a
  // late frame is not made up for by shorter ones.
  s.lastFrameMs = s.backend->MonotonicMs();
}

void Sound(int hz) {
  if (hz <= 18 || !ConsoleReady()) return;
  S().backend->Sound(hz);
}

void NoSound() {
  if (ConsoleReady()) S().backend->NoSound();
}

void SetCursorShape(CursorShape shape) {
  S().shape = shape;
}
CursorShape GetCursorShape() {
  return S().shape;
}
uint8_t ShiftState() {
  return LiveBackend().ShiftState();
}
TimeOfDay GetTimeOfDay() {
  return LiveBackend().LocalTime();
}
uint64_t MonotonicMs() {
  return LiveBackend().MonotonicMs();
}

}  // namespace quillock::platform
