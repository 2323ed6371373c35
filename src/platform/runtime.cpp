#include "platform/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/signal_wake.h"
#include "platform/terminal_restore.h"

namespace quillock::platform {

int terminationCode = 0;

namespace {

ExitHandler exitHandler = nullptr;
std::string exitMessage;
bool ending = false;
int exitStatus = 0;
// Atomic: the command line's jobs may run on several threads, each holding
// breaks back and looking for one; the flag is also set from a signal handler.
std::atomic<int> deferrals{0};
std::atomic<int> breakPending{0};
// The code of the first request to end; -1 while there is none.
std::atomic<int> requestedEnd{-1};
int attributeAtRequest = -1;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// The signal behind the break, for the exit status; 0 for a break key.
volatile sig_atomic_t breakSignal = 0;
// The break was a Ctrl-C the terminal passed on as SIGINT.
volatile sig_atomic_t breakFromKey = 0;
std::atomic<int> outputLost{0};
// The signal the process dies by once its end is done; 0 to exit.
int dyingSignal = 0;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

int wakePipe[2] = {-1, -1};

void OnBreakSignal(int sig) {
  if (breakSignal == 0) breakSignal = sig;
  breakPending.store(1);
  WakeFromSignal();
}

// Exit statuses are 8 bits; a failure must never come out as 0. A break
// ends as the shell reports a death by its signal, 128 + N; a break key
// counts as SIGINT.
int StatusFor(int code) {
  if (code == 0) return 0;
  if (code == kBreakCode) {
    if (breakSignal == 0 && outputLost.load() != 0) return 1;
    return 128 + (breakSignal != 0 ? static_cast<int>(breakSignal) : SIGINT);
  }
  const int low = code & 0xFF;
  return low == 0 ? 255 : low;
}

// Saved for the crash handlers; plain storage, no allocation in a handler.
struct RestoreRecord {
  volatile sig_atomic_t armed = 0;
  int ttyFd = -1;
  int outFd = -1;
  termios original{};
  char sequence[128] = {};
  std::size_t length = 0;
};
RestoreRecord restoreRecord;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnCrashSignal(int sig) {
  RestoreTerminalFromSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // Returning re-runs the faulting instruction under the default action;
  // for signals sent with raise() or kill() raise it again ourselves.
  raise(sig);
}

// The very last step of an end by a signal, once every exit handler and
// destructor has run: death by that signal. Registered before any other
// exit handler of the program, so it runs after all of them.
void DieBySignalAtExit() {
  if (dyingSignal != 0) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(dyingSignal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, dyingSignal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(dyingSignal);
  }
}

// At the start of the process, before main registers anything.
[[maybe_unused]] const bool dieBySignalRegistered = std::atexit(DieBySignalAtExit) == 0;

[[noreturn]] void Leave() {
  std::exit(exitStatus);
}

}  // namespace

void SetExitHandler(ExitHandler handler) {
  exitHandler = handler;
}

void EndProgram(int code) {
  ending = true;
  terminationCode = code;
  if (exitStatus == 0) {
    exitStatus = StatusFor(code);
    if (code == kBreakCode) dyingSignal = breakSignal;
  }
  if (ExitHandler handler = exitHandler) {
    exitHandler = nullptr;
    handler();
  }
  ShutdownConsole();
  if (!exitMessage.empty()) std::fprintf(stderr, "%s\n", exitMessage.c_str());
  std::fflush(nullptr);
  Leave();
}

void SetExitMessage(std::string message) {
  // One line: a line break inside would split the message on the terminal.
  for (char& ch : message)
    if (ch == '\n' || ch == '\r') ch = ' ';
  exitMessage = std::move(message);
}

const std::string& ExitMessage() {
  return exitMessage;
}

void InstallBreakSignals() {
  WakeReadFd();
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // interrupt blocking calls so the wait gets to a safe point
  for (int sig : kBreakSignals) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

void NoteOutputLost() {
  outputLost.store(1);
  breakPending.store(1);
}

void NoteBreakSignal(int sig) {
  if (breakSignal == 0) breakSignal = sig;
  breakPending.store(1);
}

int BreakSignalNumber() {
  return breakSignal;
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void ReleaseBreakSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGQUIT, &action, nullptr);
}

bool BreakSignalPending() {
  return breakPending.load() != 0;
}

void RequestEnd(int code) {
  int none = -1;
  if (requestedEnd.compare_exchange_strong(none, code) && ConsoleReady()) {
    attributeAtRequest = TextAttribute();
  }
}

int TextAttributeAtEndRequest() {
  return attributeAtRequest;
}

bool EndRequested() {
  return requestedEnd.load() >= 0 && !ending;
}

int RequestedEnd() {
  return std::max(requestedEnd.load(), 0);
}

void PollBreak() {
  if (breakPending.load() == 0 || deferrals.load() > 0 || ending) return;
  breakPending.store(0);
  RequestEnd(kBreakCode);
}

void NoteBreakKey() {
  // A signal that came first is what ends the program.
  if (breakSignal == 0) breakFromKey = 1;
}

bool BreakCameFromKey() {
  return breakFromKey != 0 && (breakSignal == 0 || breakSignal == SIGINT);
}

BreakDeferral::BreakDeferral() {
  deferrals.fetch_add(1);
}

BreakDeferral::~BreakDeferral() {
  if (deferrals.fetch_sub(1) == 1) PollBreak();
}

bool DisableCoreDumps() {
  struct rlimit none {};
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  // Not dumpable also keeps other processes of the same user from reading
  // this one's memory through ptrace or /proc.
  const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

int WakeReadFd() {
  if (wakePipe[0] < 0) {
    if (pipe(wakePipe) != 0) return -1;
    for (int fd : wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  return wakePipe[0];
}

void WakeFromSignal() {
  if (wakePipe[1] < 0) return;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

void DrainWake() {
  if (wakePipe[0] < 0) return;
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

void RegisterTerminalRestore(int ttyFd, int outFd, const termios& original,
                             std::string_view sequence) {
  restoreRecord.armed = 0;
  restoreRecord.ttyFd = ttyFd;
  restoreRecord.outFd = outFd;
  restoreRecord.original = original;
  restoreRecord.length = std::min(sequence.size(), sizeof restoreRecord.sequence);
  std::memcpy(restoreRecord.sequence, sequence.data(), restoreRecord.length);
  restoreRecord.armed = 1;
}

void ClearTerminalRestore() {
  restoreRecord.armed = 0;
}

void RestoreTerminalFromSignal() {
  if (!restoreRecord.armed) return;
  const int saved = errno;
  std::size_t done = 0;
  while (done < restoreRecord.length) {
    const ssize_t n =
        write(restoreRecord.outFd, restoreRecord.sequence + done, restoreRecord.length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  tcsetattr(restoreRecord.ttyFd, TCSAFLUSH, &restoreRecord.original);
  errno = saved;
}

void InstallCrashHandlers() {
  // A stack overflow still gets its handler: run on a stack of its own.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = OnCrashSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);
}

}  // namespace quillock::platform
