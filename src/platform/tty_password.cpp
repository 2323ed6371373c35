#include "platform/tty_password.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/runtime.h"
#include "platform/signal_wake.h"
#include "platform/wipe.h"

namespace quillock::platform {
namespace {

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
SecretStatus ReadLineFrom(int fd, SecretLine& line, std::string& reason, bool wholeLine = false) {
  line.Clear();
  const int wake = WakeReadFd();
  for (;;) {
    // A break that came before the read would not interrupt it: a wait on a
    // pipe or fifo watches the signal's wake-up as well.
    if (BreakSignalPending()) return SecretStatus::kInterrupted;
    if (wake >= 0) {
      pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0 && errno != EINTR) {
        reason = strerror(errno);
        return SecretStatus::kFailed;
      }
      if (waits[1].revents != 0) {
        if (BreakSignalPending()) return SecretStatus::kInterrupted;
        DrainWake();
      }
      if (waits[0].revents == 0) continue;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return SecretStatus::kInterrupted;
      continue;
    }
    if (n < 0) {
      reason = strerror(errno);
      return SecretStatus::kFailed;
    }
    if (n == 0 || c == '\n') break;
    line.Append(c);
    c = 0;
    // Too long to be a password: a file need not be read on to the line end.
    if (line.Overlong() && !wholeLine) break;
  }
  // A file written on another system ends its lines with CR LF.
  if (!line.Overlong() && line.Length() > 0 && line.View().back() == '\r') line.DropLast();
  return SecretStatus::kOk;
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

SecretStatus ReadSecretLine(std::string_view path, SecretLine& line, std::string& reason) {
  if (path == "-") return ReadLineFrom(kStandardInput, line, reason);
  const std::string name(path);
  // Opening a fifo waits for its writer; a break signal ends that wait.
  int fd = -1;
  if (BreakSignalPending()) return SecretStatus::kInterrupted;
  while ((fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    if (BreakSignalPending()) return SecretStatus::kInterrupted;
  }
  if (fd < 0) {
    reason = strerror(errno);
    return SecretStatus::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    reason = "is a directory";
    return SecretStatus::kFailed;
  }
  const SecretStatus status = ReadLineFrom(fd, line, reason);
  close(fd);
  return status;
}

SecretStatus AskSecretLine(std::string_view prompt, SecretLine& line, std::string& reason) {
  termios original{};
  if (tcgetattr(kStandardInput, &original) != 0) {
    reason = strerror(errno);
    return SecretStatus::kFailed;
  }
  termios quiet = original;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  quiet.c_lflag |= ECHONL | ICANON;
  // Echo goes off before the prompt shows, so nothing typed after it is
  // echoed; TCSANOW keeps a line typed ahead for the second entry.
  if (tcsetattr(kStandardInput, TCSANOW, &quiet) != 0) {
    reason = strerror(errno);
    return SecretStatus::kFailed;
  }
  // The prompt goes where the user looks: standard error, or the terminal
  // itself when standard error is sent elsewhere.
  const int promptFd = IsTerminal(kStandardError) ? kStandardError : kStandardInput;
  WriteAll(promptFd, prompt);
  // On a terminal the whole line goes: its rest would be the shell's next command.
  const SecretStatus status = ReadLineFrom(kStandardInput, line, reason, true);
  tcsetattr(kStandardInput, TCSANOW, &original);
  // ECHONL shows the line end of a finished entry; an interrupted one needs its own.
  if (status != SecretStatus::kOk) WriteAll(promptFd, "\n");
  return status;
}

}  // namespace quillock::platform
