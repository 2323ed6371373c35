// Reading a secret line: from the terminal with echo off, from a file or from
// standard input. The bytes live in a fixed buffer that is wiped when it goes
// away, so no copy of a password is left in freed memory.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace quillock::platform {

constexpr int kStandardInput = 0;
constexpr int kStandardError = 2;

bool IsTerminal(int fd);
// Columns of the terminal on fd, or 0 when it is none or does not say.
int TerminalColumns(int fd);

class SecretLine {
 public:
  static constexpr std::size_t kCapacity = 256;
  SecretLine() = default;
  ~SecretLine() { Clear(); }
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;

  std::span<char> Span() { return {data_, length_}; }
  std::string_view View() const { return {data_, length_}; }
  std::size_t Length() const { return length_; }
  // The line went on past kCapacity bytes; the rest was not kept.
  bool Overlong() const { return overlong_; }
  bool Equals(const SecretLine& other) const;
  void Clear();
  void Append(char c);
  void DropLast();

 private:
  char data_[kCapacity] = {};
  std::size_t length_ = 0;
  bool overlong_ = false;
};

// The first line of the file at `path`, or of standard input for "-": the
// line end (LF, or CR LF) is not part of it. A break signal while waiting
// gives the kind kInterrupted.
IoStatus ReadSecretLine(std::string_view path, SecretLine& line);

// Writes `prompt` to standard error and reads one line from the terminal on
// standard input with echo off; the terminal settings are put back on every
// way out. The kind is kInterrupted when a break signal arrived while waiting.
IoStatus AskSecretLine(std::string_view prompt, SecretLine& line);

}  // namespace quillock::platform
