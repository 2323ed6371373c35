// The text console: one 80 x 25 cell buffer that is the program's video
// memory, and the text-window operations of a DOS console on top of it.
// What the terminal shows is decided by this buffer alone; a backend below
// presents it and delivers keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quillock::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// One cell: a code page 437 character and an attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Row-major: screen column c, row r (both 1-based) is index (r - 1) * 80 + (c - 1).
using VideoBuffer = std::array<Cell, kScreenColumns * kScreenRows>;

// Cursor shape as the BIOS knows it: start and end scan line; bit 5 of the
// start line hides the cursor.
struct CursorShape {
  uint8_t start = 6;
  uint8_t end = 7;
  bool Hidden() const { return (start & 0x20) != 0; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

struct TimeOfDay {
  int hour = 0;  // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The keyboard shift-state byte.
enum ShiftBits : uint8_t {
  kRightShift = 0x01,
  kLeftShift = 0x02,
  kCtrl = 0x04,
  kAlt = 0x08,
  kScrollLock = 0x10,
  kNumLock = 0x20,
  kCapsLock = 0x40,
  kInsert = 0x80,
};

// A key as DOS delivers it: a character, or character 0 and a scan code.
struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// The narrow layer below the console: the terminal, or the scripted one of the tests.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Blocks until a key is available or timeoutMs has passed (negative: no
  // limit). True when a key is available. Never spins.
  virtual bool WaitInput(int timeoutMs) = 0;
  // The next key if one is available; never blocks.
  virtual std::optional<Key> ReadInput() = 0;
  virtual uint64_t MonotonicMs() = 0;
  virtual TimeOfDay LocalTime() = 0;
  virtual void Sleep(int ms) = 0;
  // Shows the buffer and the cursor. `waiting` is true when the program is
  // about to block; otherwise the backend may skip frames (it is polling).
  virtual void Present(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
                       CursorShape shape, bool waiting) = 0;
  virtual void Bell() = 0;
  virtual void Sound(int hz) = 0;
  virtual void NoSound() = 0;
  virtual uint8_t ShiftState() = 0;
  // Puts the device back as it was found; called once at the end of the program.
  virtual void Shutdown() {}
};

// Installs the backend (the console owns it) and resets the console state:
// whole screen as window, colour 7 on 0, break checking on, cursor at 1, 1.
void InitConsole(std::unique_ptr<ConsoleBackend> backend);
// The backend installed, and below the state the console keeps
// (BreakCheck, GetCursorShape, MonotonicMs): kept for the tests, which look
// at that state through them; the program only sets it.
ConsoleBackend& Backend();
bool ConsoleReady();
// Ends the backend (restores the terminal); safe to call more than once.
void ShutdownConsole();
// The picture stays readable after the end (an exit report): the terminal
// backend writes its lines on the terminal's own screen. Without it the
// terminal is left as it was before the program started.
void KeepScreenAfterEnd();
bool ScreenKeptAfterEnd();

VideoBuffer& TextBuffer();

struct TextWindow {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;  // screen coordinates
};

// Ignored unless 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25; moves the cursor to 1, 1.
void SetWindow(int left, int top, int right, int bottom);
TextWindow CurrentWindow();
// Window-relative; ignored outside the window (0 included).
void GoTo(int column, int row);
int CursorColumn();  // window-relative
int CursorRow();
void ClearWindow();
void ClearToEndOfLine();
void InsertLine();
void DeleteLine();
// Above 15: mod 16 with blink.
void SetTextColor(int color);
// Mod 8.
void SetTextBackground(int color);
uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);

// Writes at the cursor in the current colours, wrapping at the window's right
// edge and scrolling the window past its last row. Codes 7 (bell, nothing
// shown), 8, 10 and 13 act as controls.
void Write(std::string_view text);
void WriteChar(uint8_t character);
// Right-aligned in `width` columns, never cut.
void WriteNumber(int64_t value, int width = 0);
// Codes 13 and 10.
void LineEnd();

// The waits are the safe points of a break (runtime.h). While the program is
// to end they return at once: KeyPressed and WaitForKey answer true, ReadKey
// gives Esc, Delay does not wait and nothing is shown.
bool KeyPressed();
// Waits for a key; a key without a character gives 0, then its scan code at the next read.
uint8_t ReadKey();
// Blocks up to timeoutMs until a key waits (presenting first); true when one does.
bool WaitForKey(int timeoutMs);

// With break checking on, Ctrl-C read as a key asks for the end as a break does.
void SetBreakCheck(bool on);
bool BreakCheck();

void Delay(int ms);
// Shows the buffer now, one frame of a drawing effect, and paces the
// effect: waits until frameMs have passed since the previous frame. On a
// terminal a drawing is otherwise shown only when it is finished.
void PresentFrame(int frameMs);
void Sound(int hz);  // 18 Hz or less: nothing
void NoSound();

void SetCursorShape(CursorShape shape);
CursorShape GetCursorShape();
uint8_t ShiftState();
TimeOfDay GetTimeOfDay();
uint64_t MonotonicMs();

}  // namespace quillock::platform
