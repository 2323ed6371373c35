// Plain byte streams on the host for the command line: a file read from its
// start, standard input, standard output. Each failure comes back as an
// IoStatus with the system's reason; a break signal interrupts a wait (kind
// kInterrupted).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_entry.h"
#include "platform/io_status.h"

namespace quillock::platform {

constexpr int kStandardOutputFd = 1;

// A regular file opened for reading only, or standard input for "-".
class HostReader {
 public:
  HostReader() = default;
  ~HostReader();
  HostReader(const HostReader&) = delete;
  HostReader& operator=(const HostReader&) = delete;

  IoStatus Open(std::string_view path);
  // The file as it was found: opened in its directory, no link followed.
  IoStatus Open(const HostEntry& entry);
  // Whether `fd` is a regular file and the very file read: writing there
  // would feed the input its own output.
  bool SameFileAs(int fd) const;
  // Fills `buffer` as far as the input goes: `count` is short only at its end.
  IoStatus Read(std::span<uint8_t> buffer, size_t& count);

 private:
  IoStatus Adopt(int fd, const std::string& path);
  int fd_ = -1;
  bool owned_ = false;
  std::string path_;  // for messages
};

// Writes every byte to `fd`.
IoStatus WriteAll(int fd, std::span<const uint8_t> bytes);

// The processors online, at least 1.
int OnlineCores();

}  // namespace quillock::platform
