// A tiny full-screen program on the console layer alone, driven by the
// terminal tests: it draws, shows the keys it reads and ends on request.
//
//   console_probe          draw and echo keys; q quits, x fails with 3,
//                          c crashes, m ends with an exit message, b rings
//   console_probe idle     a clock redrawn once a second while waiting
//   console_probe poll     a job's key polls and progress, timed
//   console_probe shiftwait  a busy wait for a key or a shift change
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/terminal_backend.h"

namespace {

using namespace quillock::platform;

void Put(int column, int row, uint8_t attribute, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    TextBuffer()[(row - 1) * kScreenColumns + column - 1 + static_cast<int>(i)] = {
        static_cast<uint8_t>(text[i]), attribute};
}

void ProbeExit() {
  SetWindow(1, 1, 80, 25);
  SetTextAttribute(0x07);
  ClearWindow();
  Write("probe ended with code ");
  WriteNumber(terminationCode);
  LineEnd();
  KeepScreenAfterEnd();
  EndProgram(0);
}

void DrawScreen() {
  SetTextAttribute(0x1E);
  ClearWindow();
  SetWindow(1, 1, 80, 1);
  ClearWindow();
  Write("Console probe");
  SetWindow(1, 2, 80, 25);
  SetTextAttribute(0x07);
  ClearWindow();
  // A double-line box at columns 10..40, rows 3..7.
  Put(10, 3, 0x0F, "\xC9" + std::string(29, '\xCD') + "\xBB");
  for (int row = 4; row <= 6; ++row) {
    Put(10, row, 0x0F, "\xBA");
    Put(40, row, 0x0F, "\xBA");
  }
  Put(10, 7, 0x0F, "\xC8" + std::string(29, '\xCD') + "\xBC");
  Put(12, 5, 0x0B, "Box");
  for (int color = 0; color < 16; ++color) Put(1 + color * 3, 9, static_cast<uint8_t>(color), "Co");
  Put(1, 10, 0x07, "Arrows: \x18\x19\x1A\x1B  Symbols: \x01\x03\x7F\xB0\xDB\xE1\xFE");
  Put(1, 11, 0x70, " Light bar ");
  Put(1, 12, 0x8E, "Blinking");
  GoTo(1, 19);
  Write("Press keys; q quits.");
}

int keysRead = 0;

void ShowKey(int first, int second) {
  SetWindow(1, 21, 80, 21);
  ClearWindow();
  Write("Last key: ");
  WriteNumber(first);
  if (first == 0) {
    Write(" ");
    WriteNumber(second);
  }
  GoTo(40, 1);
  Write("keys read: ");
  WriteNumber(++keysRead);
  SetWindow(1, 2, 80, 25);
  GoTo(1, 22);
}

int Session() {
  DrawScreen();
  GoTo(1, 22);
  for (;;) {
    const int key = ReadKey();
    if (EndRequested()) return 0;
    const int scan = key == 0 ? ReadKey() : 0;
    ShowKey(key, scan);
    switch (key) {
      case 'q':
        return 0;
      case 'x':
        EndProgram(3);
      case 'c':
        std::raise(SIGSEGV);
        break;
      case 'm':
        SetExitMessage("probe: a message for after the end");
        EndProgram(0);
      case 'b':
        Write("\a");
        break;
      case 'h':
        SetCursorShape({0x20, 0});
        break;
      case 's':
        SetCursorShape({6, 7});
        break;
      default:
        break;
    }
  }
}

// A job's pattern: a key poll after every byte, the progress after every block.
int Poll() {
  ClearWindow();
  const uint64_t start = MonotonicMs();
  constexpr int kBlocks = 2000;
  for (int block = 1; block <= kBlocks; ++block) {
    for (int i = 0; i < 5120; ++i)
      if (KeyPressed() && ReadKey() == 27) return 1;  // Esc, or a break
    GoTo(1, 1);
    WriteNumber(block * 100 / kBlocks, 3);
    Write("%");
  }
  const uint64_t ms = MonotonicMs() - start;
  SetExitMessage("polled " + std::to_string(kBlocks * 5120) + " times in " + std::to_string(ms) +
                 " ms");
  return 0;
}

// Waits for a key or a change of the shift state, as a DOS program polls.
int ShiftWait() {
  ClearWindow();
  Write("Shift wait probe; q quits.");
  for (;;) {
    const uint8_t noted = ShiftState();
    while (!KeyPressed() && ShiftState() == noted) {
    }
    if (KeyPressed() && ReadKey() == 'q') return 0;
    if (EndRequested()) return 0;
  }
}

int Idle() {
  SetCursorShape({0x20, 0});
  ClearWindow();
  Write("Idle probe; q quits.");
  for (;;) {
    const TimeOfDay t = GetTimeOfDay();
    GoTo(70, 1);
    WriteNumber(t.hour, 2);
    Write(":");
    WriteNumber(t.minute, 2);
    Write(":");
    WriteNumber(t.second, 2);
    if (WaitForKey(1000) && ReadKey() == 'q') return 0;
    if (EndRequested()) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const IoStatus status = InitTerminalConsole(); !status.Ok()) {
    std::fprintf(stderr, "console_probe: %s\n", IoMessage(status).c_str());
    return 2;
  }
  SetBreakCheck(false);
  SetExitHandler(ProbeExit);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "idle") {
    Idle();
  } else if (mode == "shiftwait") {
    ShiftWait();
  } else if (mode == "poll") {
    Poll();
  } else {
    Session();
  }
  SetWindow(1, 1, 80, 25);
  // A break comes back as a request to end; the end is here.
  EndProgram(RequestedEnd());
}
