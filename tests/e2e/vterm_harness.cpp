#include "e2e/vterm_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/cp437.h"

extern char** environ;

namespace quillock::e2e {
namespace {

// Monotonic time, so a change of the wall clock cannot stretch or cut a deadline.
uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// ANSI palette index to DOS colour number: red and blue trade places.
int DosColor(int ansi) {
  // Bit 0 moves to bit 2 and bit 2 to bit 0; green (2) and the bright bit (8) stay. So 1 becomes
  // 4, 3 becomes 6 and 9 becomes 12.
  return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8);
}

int ColorOf(const VTermColor& color, int fallback) {
  // Only palette entries 0 to 15 have a DOS number; RGB colours and higher indexes give the
  // fallback.
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) return DosColor(color.indexed.idx);
  return fallback;
}

// Built in layers, later ones winning: the test's own environment, minus what would vary between
// machines, then fixed defaults, then the caller's changes. The map keeps one entry per name.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string item = *entry;
    // Splits at the first '=', so a value may itself contain one.
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    env[item.substr(0, eq)] = item.substr(eq + 1);
  }
  // Inherited values of these could override the terminal's size, colours or language, so they go
  // before the changes are applied; a caller can still set NO_COLOR=1.
  for (const char* name : {"COLUMNS", "LINES", "NO_COLOR", "LANGUAGE"}) env.erase(name);
  for (auto it = env.begin(); it != env.end();)
    it = it->first.starts_with("LC_") ? env.erase(it) : ++it;
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  for (const std::string& change : changes) {
    const auto eq = change.find('=');
    if (eq == std::string::npos) {
      env.erase(change);
    } else {
      env[change.substr(0, eq)] = change.substr(eq + 1);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A pipe may deliver less than was asked for, so it reads on until size bytes are in. False means
// an error or that the writers closed early, as when the child exits before it sends the pid.
bool ReadFully(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// In the forked child: stands in for the user's shell. It leads the session
// that owns the terminal and runs the program as the foreground job, so the
// program's process group is not orphaned and a stop signal really stops it.
[[noreturn]] void RunAsShell(int slave, int pidPipe, const LaunchOptions& options,
                             char* const* argv, char* const* envp) {
  // TIOCSCTTY needs a session leader without a controlling terminal, which setsid provides; the
  // order matters.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // This pipe holds the program back until it is the foreground job. Started earlier, it could
  // touch the terminal from the background and be stopped for it.
  int go[2];
  if (pipe(go) != 0) _exit(126);
  const pid_t program = fork();
  if (program < 0) _exit(126);
  if (program == 0) {
    // Parent and child both call setpgid, so the group exists whichever of them runs first.
    setpgid(0, 0);
    // With its own write end closed, the read below sees end of file instead of hanging if the
    // shell dies.
    close(go[1]);
    char byte;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(go[0]);
    // The signal mask and ignored signals survive execve, so both are reset to give the program a
    // plain start whatever the test runner had set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int input = slave;
    if (!options.stdinPath.empty()) input = open(options.stdinPath.c_str(), O_RDONLY);
    dup2(input, 0);
    dup2(slave, 1);
    // With separateStderr, descriptor 2 is already the pipe that Launch put there before calling
    // this.
    if (!options.separateStderr) dup2(slave, 2);
    if (slave > 2) close(slave);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    execve(argv[0], argv, envp);
    const char message[] = "vterm harness: cannot start the program\n";
    [[maybe_unused]] ssize_t w = write(2, message, sizeof message - 1);
    _exit(127);
  }
  close(go[0]);
  setpgid(program, program);
  // tcsetpgrp from a background group raises SIGTTOU, which would stop this process; ignored, the
  // call goes through.
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(slave, program);
  [[maybe_unused]] ssize_t w = write(pidPipe, &program, sizeof program);
  close(pidPipe);
  w = write(go[1], "x", 1);
  close(go[1]);
  int status = 0;
  // Without WUNTRACED this returns only when the program ends, so a program that is merely stopped
  // still counts as running.
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  // Dies of the same signal, so that the wait status Launch's side collects is that of the
  // program. The signal is unblocked first, since a blocked one would stay pending.
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), sig);
    _exit(128 + sig);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

// libvterm calls back through plain C function pointers, so these are static and get the Terminal
// as the user pointer; Terminal names this struct a friend for access to its private fields.
struct TerminalCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* terminal = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) terminal->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) terminal->altScreen_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<Terminal*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, std::size_t count, void* user) {
    // Answers to the program's queries go back as the terminal's input.
    auto* terminal = static_cast<Terminal*>(user);
    terminal->Send(std::string_view(bytes, count));
  }
};

namespace {
// Filled by position: the fourth slot takes property changes, the fifth the bell. libvterm keeps
// the pointer, so the table must outlive every Terminal.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, TerminalCallbacks::SetTermProp, TerminalCallbacks::Bell,
    nullptr, nullptr, nullptr,
};
}  // namespace

std::unique_ptr<Terminal> Terminal::Launch(const std::string& path, const LaunchOptions& options) {
  std::unique_ptr<Terminal> t(new Terminal());
  t->master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (t->master_ < 0 || grantpt(t->master_) != 0 || unlockpt(t->master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return nullptr;
  }
  const char* slaveName = ptsname(t->master_);
  t->slave_ = slaveName ? open(slaveName, O_RDWR | O_NOCTTY) : -1;
  if (t->slave_ < 0) {
    ADD_FAILURE() << "cannot open the pseudo-terminal's slave side";
    return nullptr;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  // The size is set before the fork, so the program finds it at its first query.
  ioctl(t->master_, TIOCSWINSZ, &size);
  // Taken before the program exists, as the baseline to compare Settings() with after it ends.
  tcgetattr(t->slave_, &t->initialSettings_);

  int errPipe[2] = {-1, -1};
  if (options.separateStderr && pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  int pidPipe[2];
  if (pipe(pidPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings = BuildEnvironment(options.env);
  std::vector<char*> argv, envp;
  // These pointers lead into the strings' own storage, so argStrings and envStrings must not
  // change from here to execve.
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  const pid_t shell = fork();
  if (shell < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return nullptr;
  }
  if (shell == 0) {
    close(t->master_);
    close(pidPipe[0]);
    if (options.separateStderr) {
      close(errPipe[0]);
      dup2(errPipe[1], 2);
      close(errPipe[1]);
    }
    RunAsShell(t->slave_, pidPipe[1], options, argv.data(), envp.data());
  }
  // While this copy of the write end stayed open, ReadFully could never see end of file if the
  // child exited early.
  close(pidPipe[1]);
  pid_t program = -1;
  const bool gotPid = ReadFully(pidPipe[0], &program, sizeof program);
  close(pidPipe[0]);
  t->shellPid_ = shell;
  // Stays -1 without a pid; the pid_ > 0 checks elsewhere matter because kill(-1) would signal
  // every process it may reach.
  t->pid_ = gotPid ? program : -1;
  if (options.separateStderr) {
    close(errPipe[1]);
    t->stderrPipe_ = errPipe[0];
    SetNonBlocking(t->stderrPipe_);
  }
  // PumpFor reads until nothing is left, which would block for good on a blocking descriptor.
  SetNonBlocking(t->master_);

  t->vterm_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(t->vterm_, 1);
  vterm_output_set_callback(t->vterm_, TerminalCallbacks::Output, t.get());
  t->screen_ = vterm_obtain_screen(t->vterm_);
  vterm_screen_set_callbacks(t->screen_, &kScreenCallbacks, t.get());
  vterm_screen_enable_altscreen(t->screen_, 1);
  vterm_screen_reset(t->screen_, 1);
  if (!gotPid) ADD_FAILURE() << "the program did not start";
  return t;
}

Terminal::~Terminal() {
  // Running() reaps a shell that has already ended. Otherwise the program is killed by itself
  // first, as killing the shell would not end it, and the wait leaves no zombie.
  if (Running()) {
    if (pid_ > 0) kill(pid_, SIGKILL);
    kill(shellPid_, SIGKILL);
    int status;
    while (waitpid(shellPid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (vterm_) vterm_free(vterm_);
  for (int fd : {master_, slave_, stderrPipe_})
    if (fd >= 0) close(fd);
}

// Handles partial writes. When the terminal's input is full, it pumps, because a program blocked
// on its own output cannot get round to reading.
void Terminal::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      PumpFor(5);  // the program is not reading; keep its output moving
    } else {
      return;
    }
  }
}

void Terminal::SendKey(std::string_view sequence) {
  Send(sequence);
  // A lone Esc is told from a sequence by a pause; make that pause.
  if (sequence == "\x1b") {
    // PumpFor returns as soon as output arrives, so it is repeated until the full 80 ms have
    // passed.
    const uint64_t until = NowMs() + 80;
    while (NowMs() < until) PumpFor(static_cast<int>(until - NowMs()));
  }
}

void Terminal::Feed(const char* bytes, std::size_t count) {
  output_.append(bytes, count);
  vterm_input_write(vterm_, bytes, count);
}

// Waits up to waitMs for output, then drains both descriptors. True only if terminal bytes came;
// standard error is collected without counting. poll skips a negative descriptor, so an absent
// stderr pipe needs no special case.
bool Terminal::PumpFor(int waitMs) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {stderrPipe_, POLLIN, 0}};
  const int ready = poll(fds, 2, waitMs < 0 ? 0 : waitMs);
  if (ready <= 0) return false;
  bool got = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    Feed(buffer, static_cast<std::size_t>(n));
    got = true;
  }
  if (stderrPipe_ >= 0) {
    for (;;) {
      const ssize_t n = read(stderrPipe_, buffer, sizeof buffer);
      if (n <= 0) break;
      stderr_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  vterm_screen_flush_damage(screen_);
  return got;
}

void Terminal::Pump() {
  PumpFor(0);
}

bool Terminal::WaitForText(std::string_view text, int timeoutMs) {
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    Pump();
    if (ScreenText().find(text) != std::string::npos) return true;
    if (!Running()) {
      PumpFor(20);
      return ScreenText().find(text) != std::string::npos;
    }
    const uint64_t now = NowMs();
    if (now >= end) return false;
    // Waits at most 50 ms at a time, so an ended program is noticed long before the deadline.
    PumpFor(static_cast<int>(std::min<uint64_t>(end - now, 50)));
  }
}

bool Terminal::WaitForTextGone(std::string_view text, int timeoutMs) {
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    Pump();
    if (ScreenText().find(text) == std::string::npos) return true;
    const uint64_t now = NowMs();
    if (now >= end || !Running()) return false;
    PumpFor(static_cast<int>(std::min<uint64_t>(end - now, 50)));
  }
}

// Each round waits up to quietMs for output and starts over if some came; the first silent round
// ends it. The deadline is checked only between rounds.
void Terminal::WaitForQuiet(int quietMs, int timeoutMs) {
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (NowMs() < end && PumpFor(quietMs)) {
  }
}

// One byte per cell, so column c is at index c - 1 of the string.
std::string Terminal::RowText(int row) {
  int rows = 0, columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int column = 1; column <= columns; ++column)
    text.push_back(static_cast<char>(CellAt(column, row).character));
  return text;
}

std::string Terminal::ScreenText() {
  int rows = 0, columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int row = 1; row <= rows; ++row) text += RowText(row) + "\n";
  return text;
}

ScreenCell Terminal::CellAt(int column, int row) {
  ScreenCell result;
  VTermScreenCell cell{};
  // Callers count from 1, libvterm from 0. A position off the screen gives the default blank cell.
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell)) return result;
  const uint32_t ch = cell.chars[0];
  // 0 is an empty cell and 0xFFFFFFFF the right half of a wide character; both read as a space,
  // which keeps the columns aligned.
  if (ch == 0 || ch == 0xFFFFFFFF) {
    result.character = ' ';
  } else {
    result.character = platform::UnicodeToCp437(ch).value_or('?');
  }
  result.foreground = ColorOf(cell.fg, 7);
  result.background = ColorOf(cell.bg, 0);
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

int Terminal::CursorColumn() {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int Terminal::CursorRow() {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

void Terminal::Resize(int columns, int rows) {
  // Output written for the old size is parsed at that size first; libvterm is then resized before
  // the ioctl, so the redraw after SIGWINCH lands on the new grid.
  Pump();
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the program's foreground job gets SIGWINCH
}

void Terminal::Signal(int signal) {
  Pump();
  if (pid_ > 0) kill(pid_, signal);
}

bool Terminal::Running() {
  // The shell can be reaped only once, so the status is kept and answers every later call.
  if (status_) return false;
  int status = 0;
  const pid_t done = waitpid(shellPid_, &status, WNOHANG);
  if (done == shellPid_) {
    status_ = status;
    // Everything it wrote is still in the terminal: the slave side is ours too.
    while (PumpFor(0)) {
    }
    return false;
  }
  return done == 0;
}

bool Terminal::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the program name in parentheses, which may itself contain ')'; hence
  // the last one is sought. In "12 (a) b) T 1" it is the T.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

std::optional<int> Terminal::WaitForExit(int timeoutMs) {
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (Running()) {
    const uint64_t now = NowMs();
    if (now >= end) return std::nullopt;
    // Pumping while waiting keeps a program with much to write from blocking on a full terminal
    // and never ending.
    PumpFor(static_cast<int>(std::min<uint64_t>(end - now, 10)));
  }
  return status_;
}

std::optional<int> Terminal::ExitCode(int timeoutMs) {
  const std::optional<int> status = WaitForExit(timeoutMs);
  if (!status) return std::nullopt;
  // Exit code 3 gives 3; death by SIGTERM (15) gives -15, so the two cannot be confused.
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) return -WTERMSIG(*status);
  return std::nullopt;
}

std::string Terminal::StderrText() {
  Pump();
  return stderr_;
}

termios Terminal::Settings() const {
  termios settings{};
  tcgetattr(slave_, &settings);
  return settings;
}

std::string DescribeScreen(Terminal& terminal) {
  std::ostringstream out;
  out << "screen:\n";
  int row = 1;
  std::istringstream rows(terminal.ScreenText());
  for (std::string line; std::getline(rows, line); ++row) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << (row < 10 ? " " : "") << row << "|" << line << "\n";
  }
  return out.str();
}

}  // namespace quillock::e2e
