#include "platform/host_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bound_files.h"
#include "platform/runtime.h"

namespace quillock::platform {

HostReader::~HostReader() {
  if (owned_ && fd_ >= 0) close(fd_);
}

// Takes an opened descriptor as the input, unless it is a directory.
StreamStatus HostReader::Adopt(int fd, std::string& reason) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    reason = "is a directory";
    return StreamStatus::kFailed;
  }
  fd_ = fd;
  owned_ = true;
  return StreamStatus::kOk;
}

StreamStatus HostReader::Open(std::string_view path, std::string& reason) {
  if (path == "-") {
    fd_ = 0;
    owned_ = false;
    return StreamStatus::kOk;
  }
  const std::string name(path);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return StreamStatus::kFailed;
  }
  return Adopt(fd, reason);
}

StreamStatus HostReader::Open(const HostEntry& entry, std::string& reason) {
  HostDirectory dir;
  if (IoStatus status = TryOpenEntryDirectory(dir, entry); !status.Ok()) {
    reason = IoMessage(status);
    return StreamStatus::kFailed;
  }
  const int fd = openat(dir.fd, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return StreamStatus::kFailed;
  }
  return Adopt(fd, reason);
}

bool HostReader::SameFileAs(int fd) const {
  struct stat in {};
  struct stat out {};
  if (fd_ < 0 || fstat(fd_, &in) != 0 || fstat(fd, &out) != 0) return false;
  return S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

StreamStatus HostReader::Read(std::span<uint8_t> buffer, size_t& count, std::string& reason) {
  count = 0;
  while (count < buffer.size()) {
    const ssize_t n = read(fd_, buffer.data() + count, buffer.size() - count);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return StreamStatus::kInterrupted;
      continue;
    }
    if (n < 0) {
      reason = std::strerror(errno);
      return StreamStatus::kFailed;
    }
    if (n == 0) break;
    count += static_cast<size_t>(n);
  }
  return StreamStatus::kOk;
}

StreamStatus WriteAll(int fd, std::span<const uint8_t> bytes, std::string& reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return StreamStatus::kInterrupted;
      continue;
    }
    if (n < 0) {
      reason = std::strerror(errno);
      return StreamStatus::kFailed;
    }
    done += static_cast<size_t>(n);
  }
  return StreamStatus::kOk;
}

int OnlineCores() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace quillock::platform
