// Plain byte streams on the host for the command line: a file read from its
// start, standard input, standard output. Each failure comes back with the
// system's reason; a break signal interrupts a wait.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_entry.h"

namespace quillock::platform {

constexpr int kStandardOutputFd = 1;

enum class StreamStatus { kOk, kInterrupted, kFailed };

// A regular file opened for reading only, or standard input for "-".
class HostReader {
 public:
  HostReader() = default;
  ~HostReader();
  HostReader(const HostReader&) = delete;
  HostReader& operator=(const HostReader&) = delete;

  StreamStatus Open(std::string_view path, std::string& reason);
  // The file as it was found: opened in its directory, no link followed.
  StreamStatus Open(const HostEntry& entry, std::string& reason);
  // Whether `fd` is a regular file and the very file read: writing there
  // would feed the input its own output.
  bool SameFileAs(int fd) const;
  // Fills `buffer` as far as the input goes: `count` is short only at its end.
  StreamStatus Read(std::span<uint8_t> buffer, size_t& count, std::string& reason);

 private:
  StreamStatus Adopt(int fd, std::string& reason);
  int fd_ = -1;
  bool owned_ = false;
};

// Writes every byte to `fd`.
StreamStatus WriteAll(int fd, std::span<const uint8_t> bytes, std::string& reason);

// The processors online, at least 1.
int OnlineCores();

}  // namespace quillock::platform
