// Runs a program in a pseudo-terminal and reads its screen back cell by cell
// through libvterm, the way a user at a terminal would see it.
//
//   auto t = e2e::Terminal::Launch(QUILLOCK_BINARY, {});
//   ASSERT_TRUE(t->WaitForText("Encrypt a File"));
//   t->SendKey(e2e::Keys::kDown);
//   t->Send("\r");
//   EXPECT_EQ(t->RowText(11).substr(6, 14), "Encrypt a File");
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace quillock::e2e {

struct LaunchOptions {
  std::vector<std::string> args;  // without the program name
  // "NAME=value" sets, "NAME" alone removes. Applied over the defaults:
  // the test's environment with TERM=xterm-256color, LANG=LC_ALL=C.UTF-8.
  std::vector<std::string> env;
  std::string workingDirectory;  // empty: the test's own
  int columns = 80;
  int rows = 25;
  // Standard input from this file instead of the terminal (empty: the terminal).
  std::string stdinPath;
  // Standard error to a pipe read by StderrText() instead of the terminal.
  bool separateStderr = false;
};

// One screen cell as the program's DOS screen would hold it.
struct ScreenCell {
  uint8_t character = ' ';  // code page 437; '?' for characters it lacks
  int foreground = 7;       // DOS colour numbers 0..15
  int background = 0;       // 0..15 (the terminal may show bright backgrounds)
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

// The byte sequences an xterm sends for keys.
namespace Keys {
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kEsc = "\x1b";
}  // namespace Keys

class Terminal {
 public:
  // Starts the program; nullptr (with a gtest failure) if it cannot be started.
  static std::unique_ptr<Terminal> Launch(const std::string& path, const LaunchOptions& options);
  ~Terminal();  // kills the program if it still runs
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Typing: bytes exactly as a terminal sends them.
  void Send(std::string_view bytes);
  // A key on its own: sends it, then waits long enough that a lone Esc is
  // not taken as the start of the next key's sequence.
  void SendKey(std::string_view sequence);

  // Reads what the program wrote so far, without waiting.
  void Pump();
  // Waits until the text (code page 437 bytes; ASCII works as is) shows on
  // some row, or the program ends, or timeoutMs passes.
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // Waits until the text is gone from every row.
  bool WaitForTextGone(std::string_view text, int timeoutMs = 5000);
  // Waits until the program has written nothing for quietMs.
  void WaitForQuiet(int quietMs = 100, int timeoutMs = 5000);

  // Screen rows and columns are 1-based.
  std::string RowText(int row);  // the whole row in code page 437
  std::string ScreenText();      // all rows, each followed by '\n'
  ScreenCell CellAt(int column, int row);
  int CursorColumn();
  int CursorRow();
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  int Bells() const { return bells_; }

  void Resize(int columns, int rows);
  void Signal(int signal);
  // The raw wait status once the program has ended (then the output is
  // read to its end); nullopt if it is still running after timeoutMs.
  std::optional<int> WaitForExit(int timeoutMs = 5000);
  // Exit code of a normal exit, or -signal when killed by a signal;
  // nullopt while running.
  std::optional<int> ExitCode(int timeoutMs = 5000);
  bool Running();
  // True while the program is stopped by job control.
  bool Stopped() const;

  // Everything the program wrote to the terminal, unaltered.
  const std::string& Output() const { return output_; }
  std::string StderrText();
  // The terminal's settings as the program's terminal holds them now.
  termios Settings() const;
  int Pid() const { return pid_; }
  // The settings a fresh terminal had before the program started.
  const termios& InitialSettings() const { return initialSettings_; }

 private:
  Terminal() = default;
  bool PumpFor(int waitMs);
  void Feed(const char* bytes, std::size_t count);

  int master_ = -1;
  int slave_ = -1;  // kept open so the output survives the program's end
  int stderrPipe_ = -1;
  int pid_ = -1;       // the program
  int shellPid_ = -1;  // the session leader that runs it as its foreground job
  std::optional<int> status_;
  std::string output_;
  std::string stderr_;
  ::VTerm* vterm_ = nullptr;
  ::VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int bells_ = 0;
  termios initialSettings_{};
  friend struct TerminalCallbacks;
};

// Text of a whole screen that has this text somewhere, for failure messages.
std::string DescribeScreen(Terminal& terminal);

}  // namespace quillock::e2e
