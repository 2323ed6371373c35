#include "platform/tty_password.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/runtime.h"
#include "platform/signal_wake.h"
#include "platform/wipe.h"

namespace quillock::platform {
namespace {

constexpr std::string_view kRead = "cannot read";
constexpr std::string_view kOpen = "cannot open";
constexpr std::string_view kTerminal = "the terminal";

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads bytes up to a line feed or the end; a break signal interrupts. With
// `wholeLine` the rest of an overlong line is read and dropped too.
IoStatus ReadLineFrom(int fd, const std::string& path, SecretLine& line, bool wholeLine = false) {
  line.Clear();
  const int wake = WakeReadFd();
  for (;;) {
    // A break that came before the read would not interrupt it: a wait on a
    // pipe or fifo watches the signal's wake-up as well.
    if (BreakSignalPending()) return IoInterrupted(kRead, path);
    if (wake >= 0) {
      pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0 && errno != EINTR) {
        return IoErrnoFailure(errno, IoStep::kRead, kRead, path);
      }
      if (waits[1].revents != 0) {
        if (BreakSignalPending()) return IoInterrupted(kRead, path);
        DrainWake();
      }
      if (waits[0].revents == 0) continue;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return IoInterrupted(kRead, path);
      continue;
    }
    if (n < 0) return IoErrnoFailure(errno, IoStep::kRead, kRead, path);
    if (n == 0 || c == '\n') break;
    line.Append(c);
    c = 0;
    // Too long to be a password: a file need not be read on to the line end.
    if (line.Overlong() && !wholeLine) break;
  }
  // A file written on another system ends its lines with CR LF.
  if (!line.Overlong() && line.Length() > 0 && line.View().back() == '\r') line.DropLast();
  return {};
}

}  // namespace

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool SecretLine::Equals(const SecretLine& other) const {
  if (length_ != other.length_ || overlong_ != other.overlong_) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < length_; ++i) diff |= data_[i] ^ other.data_[i];
  return diff == 0;
}

void SecretLine::Clear() {
  WipeMemory(data_, sizeof data_);
  length_ = 0;
  overlong_ = false;
}

void SecretLine::DropLast() {
  if (length_ > 0) data_[--length_] = 0;
}

void SecretLine::Append(char c) {
  if (length_ < kCapacity) {
    data_[length_++] = c;
  } else {
    overlong_ = true;
  }
}

IoStatus ReadSecretLine(std::string_view path, SecretLine& line) {
  if (path == "-") return ReadLineFrom(kStandardInput, "standard input", line);
  const std::string name(path);
  // Opening a fifo waits for its writer; a break signal ends that wait.
  int fd = -1;
  if (BreakSignalPending()) return IoInterrupted(kOpen, name);
  while ((fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    if (BreakSignalPending()) return IoInterrupted(kOpen, name);
  }
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, kOpen, name);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return IoFailure(dos_error::kAccessDenied, kOpen, name, "is a directory");
  }
  IoStatus status = ReadLineFrom(fd, name, line);
  close(fd);
  return status;
}

IoStatus AskSecretLine(std::string_view prompt, SecretLine& line) {
  termios original{};
  if (tcgetattr(kStandardInput, &original) != 0) {
    return IoErrnoFailure(errno, IoStep::kRead, "cannot set up", kTerminal);
  }
  termios quiet = original;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  quiet.c_lflag |= ECHONL | ICANON;
  // Echo goes off before the prompt shows, so nothing typed after it is
  // echoed; TCSANOW keeps a line typed ahead for the second entry.
  if (tcsetattr(kStandardInput, TCSANOW, &quiet) != 0) {
    return IoErrnoFailure(errno, IoStep::kRead, "cannot set up", kTerminal);
  }
  // The prompt goes where the user looks: standard error, or the terminal
  // itself when standard error is sent elsewhere.
  const int promptFd = IsTerminal(kStandardError) ? kStandardError : kStandardInput;
  WriteAll(promptFd, prompt);
  // On a terminal the whole line goes: its rest would be the shell's next command.
  IoStatus status = ReadLineFrom(kStandardInput, std::string(kTerminal), line, true);
  tcsetattr(kStandardInput, TCSANOW, &original);
  // ECHONL shows the line end of a finished entry; an interrupted one needs its own.
  if (!status.Ok()) WriteAll(promptFd, "\n");
  return status;
}

}  // namespace quillock::platform
