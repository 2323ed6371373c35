#include "platform/terminal_backend.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/runtime.h"
#include "platform/signal_wake.h"
#include "platform/terminal_presenter.h"
#include "platform/terminal_restore.h"

namespace quillock::platform {
namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;
// While the program only polls, frames closer together than this are skipped.
constexpr uint64_t kFrameIntervalMs = 16;
constexpr int kShiftLookMs = 25;
constexpr uint8_t kCtrlC = 3;

// Alternate screen, cleared; cursor hidden; no autowrap (the last column of
// the last row must not scroll).
constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[0m\x1b[2J\x1b[?25l\x1b[?7l";
constexpr std::string_view kLeaveSequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t continuePending = 0;

void OnResize(int) {
  resizePending = 1;
  WakeFromSignal();
}

void OnContinue(int) {
  continuePending = 1;
  WakeFromSignal();
}

// A stop from outside: give the shell its normal terminal, then really stop.
void OnStop(int) {
  const int saved = errno;
  RestoreTerminalFromSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGTSTP, &fallback, nullptr);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = OnStop;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  continuePending = 1;
  WakeFromSignal();
  errno = saved;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(kOutputFd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{kOutputFd, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return;  // the terminal is gone
    }
  }
}

bool LocaleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

// Test-only: QUILLOCK_TEST_CLOCK=HH:MM:SS makes the time of day start at that
// time when it is first read and run on with the monotonic clock. The
// end-to-end tests set it so that the clock and the title's random field
// (seeded from the time of day) are known; nothing else should.
std::optional<uint64_t> TestClockStartMs() {
  const char* value = std::getenv("QUILLOCK_TEST_CLOCK");
  if (value == nullptr || std::strlen(value) != 8 || value[2] != ':' || value[5] != ':')
    return std::nullopt;
  int parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const char high = value[i * 3];
    const char low = value[i * 3 + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
    parts[i] = (high - '0') * 10 + (low - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return ((static_cast<uint64_t>(parts[0]) * 60 + static_cast<uint64_t>(parts[1])) * 60 +
          static_cast<uint64_t>(parts[2])) *
         1000;
}

ColorMode ColorsFor(std::string_view term) {
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor && *noColor) return ColorMode::kMonochrome;
  const bool vtSeries =
      term.size() >= 3 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
  const bool mono = term.ends_with("-mono") || term.ends_with("-m") || term == "ansi-mono";
  if (vtSeries || mono) return ColorMode::kMonochrome;
  if (term == "linux" || term.starts_with("linux-")) return ColorMode::kBoldBright;
  return ColorMode::kColor16;
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend(const termios& original, bool utf8, ColorMode colors)
      : original_(original),
        decoder_(utf8),
        presenter_({utf8, colors}),
        testClockStartMs_(TestClockStartMs()) {}

  void Start() {
    RegisterTerminalRestore(kInputFd, kOutputFd, original_, kLeaveSequence);
    EnterRaw();
    Handle(SIGWINCH, OnResize);
    Handle(SIGCONT, OnContinue);
    Handle(SIGTSTP, OnStop);
    UpdateSize();
  }

  bool WaitInput(int timeoutMs) override {
    ProcessSignals();
    DiscardKeysUnderNotice();
    if (decoder_.HasKey()) return true;
    const uint64_t start = NowMs();
    // A job polls the keyboard after every byte: look at the terminal at
    // most once a millisecond so that costs no system calls in between.
    if (timeoutMs == 0 && start == lastPollMs_ && !decoder_.Pending()) return false;
    lastPollMs_ = start;
    for (;;) {
      const uint64_t now = NowMs();
      int waitMs = -1;
      if (timeoutMs >= 0) {
        const uint64_t end = start + static_cast<uint64_t>(timeoutMs);
        waitMs = now >= end ? 0 : static_cast<int>(end - now);
      }
      if (decoder_.Pending()) {
        const uint64_t flushAt = lastByteMs_ + KeyDecoder::kEscapeTimeoutMs;
        const int escapeMs = now >= flushAt ? 0 : static_cast<int>(flushAt - now);
        waitMs = waitMs < 0 ? escapeMs : std::min(waitMs, escapeMs);
      }
      pollfd fds[2] = {{hungUp_ ? -1 : kInputFd, POLLIN, 0}, {WakeReadFd(), POLLIN, 0}};
      const int ready = poll(fds, 2, waitMs);
      if (ready < 0 || (fds[1].revents & POLLIN)) {
        DrainWake();
        ProcessSignals();
        DiscardKeysUnderNotice();
        if (BreakSignalPending()) return decoder_.HasKey();
      }
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadBytes();
      if (decoder_.Pending() && NowMs() - lastByteMs_ >= KeyDecoder::kEscapeTimeoutMs)
        decoder_.Flush();
      // A Ctrl-C dropped here wakes the next poll through its signal.
      DiscardKeysUnderNotice();
      if (decoder_.HasKey()) return true;
      if (timeoutMs >= 0 && NowMs() - start >= static_cast<uint64_t>(timeoutMs)) return false;
    }
  }

  std::optional<Key> ReadInput() override {
    if (!decoder_.HasKey()) WaitInput(0);
    return decoder_.Next();
  }

  uint64_t MonotonicMs() override { return NowMs(); }

  TimeOfDay LocalTime() override {
    if (testClockStartMs_) return TestClockTime();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
  }

  void Sleep(int ms) override {
    const uint64_t end = NowMs() + static_cast<uint64_t>(ms < 0 ? 0 : ms);
    for (;;) {
      const uint64_t now = NowMs();
      if (now >= end) return;
      // Under the notice the keys are read away as they come, so Ctrl-C
      // quits during a pause too.
      const bool watchKeys = presenter_.ShowingNotice() && !hungUp_;
      pollfd fds[2] = {{WakeReadFd(), POLLIN, 0}, {watchKeys ? kInputFd : -1, POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(end - now));
      if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ReadBytes();
        DiscardKeysUnderNotice();
      }
      if (ready != 0) {
        DrainWake();
        ProcessSignals();
        if (BreakSignalPending()) return;  // the caller's safe point ends the program
      }
    }
  }

  void Present(const VideoBuffer& buffer, int cursorColumn, int cursorRow, CursorShape shape,
               bool waiting) override {
    ProcessSignals();
    last_ = &buffer;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    shape_ = shape;
    const uint64_t now = NowMs();
    if (!waiting && now - lastFrameMs_ < kFrameIntervalMs) return;
    lastFrameMs_ = now;
    Draw();
  }

  void Bell() override { WriteAll("\a"); }
  void Sound(int) override {}
  void NoSound() override {}
  // A terminal does not report modifier keys on their own, so the state never
  // changes. A loop that waits for a key or a change of it would spin; let
  // each look wait a little for input instead.
  uint8_t ShiftState() override {
    if (!decoder_.HasKey()) {
      pollfd fds[2] = {{hungUp_ ? -1 : kInputFd, POLLIN, 0}, {WakeReadFd(), POLLIN, 0}};
      poll(fds, 2, kShiftLookMs);
    }
    return 0;
  }

  void Shutdown() override {
    if (!active_) return;
    active_ = false;
    WriteAll(kLeaveSequence);
    while (tcsetattr(kInputFd, TCSAFLUSH, &original_) != 0 && errno == EINTR) {
    }
    ClearTerminalRestore();
    Handle(SIGWINCH, SIG_DFL);
    Handle(SIGCONT, SIG_DFL);
    Handle(SIGTSTP, SIG_DFL);
    // A report stays readable on the terminal's own screen, row for row as
    // the program showed it, and what follows (the standard error line)
    // goes where its cursor stood.
    if (ScreenKeptAfterEnd())
      WriteAll(presenter_.PlainText(TextBuffer(), CurrentWindow().top + CursorRow() - 1));
  }

 private:
  void EnterRaw() {
    termios raw = original_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (tcsetattr(kInputFd, TCSAFLUSH, &raw) != 0 && errno == EINTR) {
    }
    WriteAll(kEnterSequence);
    presenter_.Invalidate();
  }

  void UpdateSize() {
    winsize size{};
    if (ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      presenter_.Resize(size.ws_col, size.ws_row);
    }
  }

  void Draw() {
    if (!last_) return;
    const bool noticeBefore = presenter_.ShowingNotice();
    std::string out;
    presenter_.Render(*last_, cursorColumn_, cursorRow_, shape_, out);
    if (!out.empty()) WriteAll(out);
    // Keys typed while the notice stood (during a pause, unread) are not
    // the program's either.
    if (noticeBefore && !presenter_.ShowingNotice()) DrainInput();
  }

  // While the notice stands in for the picture the keys are read and
  // dropped: the user cannot see what they would act on. Ctrl-C quits, as
  // a break signal does.
  void DiscardKeysUnderNotice() {
    if (presenter_.ShowingNotice()) DropKeys();
  }

  void DropKeys() {
    if (decoder_.Pending()) decoder_.Flush();
    while (const std::optional<Key> key = decoder_.Next())
      if (key->character == kCtrlC) {
        NoteBreakKey();
        raise(SIGINT);
      }
  }

  void DrainInput() {
    while (!hungUp_) {
      pollfd in{kInputFd, POLLIN, 0};
      if (poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP | POLLERR))) break;
      ReadBytes();
    }
    DropKeys();
  }

  // Acts on what the signal handlers noted; never from inside a handler.
  void ProcessSignals() {
    bool repaint = false;
    if (continuePending) {
      continuePending = 0;
      EnterRaw();
      repaint = true;
    }
    if (resizePending) {
      resizePending = 0;
      UpdateSize();
      presenter_.Invalidate();
      repaint = true;
    }
    if (repaint) Draw();
  }

  void ReadBytes() {
    uint8_t bytes[256];
    const ssize_t n = read(kInputFd, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(bytes, static_cast<std::size_t>(n));
      lastByteMs_ = NowMs();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal hung up: no key will ever come. End as for a hang-up signal.
      hungUp_ = true;
      raise(SIGHUP);
    }
  }

  TimeOfDay TestClockTime() {
    constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
    if (!testClockRunning_) {
      testClockRunning_ = true;
      testClockBaseMs_ = NowMs();
    }
    const uint64_t ms = (*testClockStartMs_ + NowMs() - testClockBaseMs_) % kDayMs;
    return {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms / 10 % 100)};
  }

  termios original_;
  KeyDecoder decoder_;
  ScreenPresenter presenter_;
  bool active_ = true;
  bool hungUp_ = false;
  const VideoBuffer* last_ = nullptr;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  CursorShape shape_{};
  uint64_t lastFrameMs_ = 0;
  uint64_t lastByteMs_ = 0;
  uint64_t lastPollMs_ = 0;
  std::optional<uint64_t> testClockStartMs_;
  bool testClockRunning_ = false;
  uint64_t testClockBaseMs_ = 0;
};

void ShutdownAtExit() {
  ShutdownConsole();
}

}  // namespace

IoStatus InitTerminalConsole() {
  const char* term = std::getenv("TERM");
  const auto refused = [](std::string_view why) {
    return IoFailure(IoKind::kUnsupported, dos_error::kAccessDenied, {}, {}, why);
  };
  if (!isatty(kInputFd)) {
    return refused("the full-screen program needs a terminal, but its input is redirected");
  }
  if (!isatty(kOutputFd)) {
    return refused("the full-screen program needs a terminal, but its output is redirected");
  }
  if (term == nullptr || *term == '\0') {
    return refused("the full-screen program needs a terminal, but TERM is not set");
  }
  if (std::strcmp(term, "dumb") == 0) {
    return refused("the full-screen program cannot run on a dumb terminal (TERM is dumb)");
  }
  termios original{};
  if (tcgetattr(kInputFd, &original) != 0) {
    return IoErrnoFailure(errno, IoStep::kRead, "cannot read the terminal's settings", {});
  }
  InstallBreakSignals();
  InstallCrashHandlers();
  auto backend = std::make_unique<TerminalBackend>(original, LocaleIsUtf8(), ColorsFor(term));
  backend->Start();
  InitConsole(std::move(backend));
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(ShutdownAtExit);
  }
  return {};
}

}  // namespace quillock::platform
