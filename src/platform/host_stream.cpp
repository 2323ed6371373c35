/*
 * Reads and writes raw descriptors for the command line. A reader has no descriptor until an Open
 * call sets one, which Read and SameFileAs then use. Read and WriteAll loop over short transfers
 * until the span is done, leaving early on an error, a pending break or the end of input.
 */
#include "platform/host_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/bound_files.h"
#include "platform/runtime.h"

namespace quillock::platform {

HostReader::~HostReader() {
  if (owned_ && fd_ >= 0) close(fd_);
}

namespace {

constexpr std::string_view kOpen = "cannot open";
constexpr std::string_view kRead = "cannot read";
constexpr std::string_view kWrite = "cannot write";

}  // namespace

// Takes an opened descriptor as the input, unless it is a directory.
IoStatus HostReader::Adopt(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Opening a directory for reading succeeds, so it is caught here; the reader does not own the
    // descriptor yet, so nothing else would close it.
    close(fd);
    return IoFailure(dos_error::kAccessDenied, kOpen, path, "is a directory");
  }
  fd_ = fd;
  owned_ = true;
  path_ = path;
  return {};
}

IoStatus HostReader::Open(std::string_view path) {
  if (path == "-") {
    fd_ = 0;
    owned_ = false;
    path_ = "standard input";
    return {};
  }
  const std::string name(path);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, kOpen, name);
  return Adopt(fd, name);
}

IoStatus HostReader::Open(const HostEntry& entry) {
  const std::string path = PathOfEntry(entry);
  HostDirectory dir;
  if (IoStatus status = TryOpenEntryDirectory(dir, entry); !status.Ok()) {
    // The directory's own message is the reason this file did not open.
    status.reason = IoMessage(status);
    // The reason is built first because IoMessage reads the operation and path that are
    // overwritten here.
    status.operation = kOpen;
    status.path = path;
    return status;
  }
  const int fd = openat(dir.fd, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP)
      return IoFailure(dos_error::kAccessDenied, kOpen, path, "it is a symbolic link");
    return IoErrnoFailure(errno, IoStep::kFile, kOpen, path);
  }
  return Adopt(fd, path);
}

// Device and inode identify the file, so another hard link matches too; with nothing open the
// answer is false.
bool HostReader::SameFileAs(int fd) const {
  struct stat in {};
  struct stat out {};
  if (fd_ < 0 || fstat(fd_, &in) != 0 || fstat(fd, &out) != 0) return false;
  return S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

IoStatus HostReader::Read(std::span<uint8_t> buffer, size_t& count) {
  count = 0;
  while (count < buffer.size()) {
    // After 3 of 10 bytes from a pipe, the next call asks for 7 at offset 3.
    const ssize_t n = read(fd_, buffer.data() + count, buffer.size() - count);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return IoInterrupted(kRead, path_);
      continue;
    }
    if (n < 0) return IoErrnoFailure(errno, IoStep::kRead, kRead, path_);
    if (n == 0) break;
    count += static_cast<size_t>(n);
  }
  return {};
}

IoStatus WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      if (BreakSignalPending()) return IoInterrupted(kWrite, {});
      continue;
    }
    // Bytes written before the failure have already gone out, and the status does not tell how
    // many.
    if (n < 0) return IoErrnoFailure(errno, IoStep::kWrite, kWrite, {});
    done += static_cast<size_t>(n);
  }
  return {};
}

int OnlineCores() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when the number is not known.
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace quillock::platform
