#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quillock::platform {
namespace {

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// The real path of a directory, or empty with errno set.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  return out;
}

struct SplitPath {
  std::string directory;  // as typed, "." when none
  std::string name;       // the last component
};

SplitPath Split(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos) return {std::string("."), std::string(hostPath)};
  // "/name" lies in the root; its directory part is the slash itself.
  const std::string_view directory = hostPath.substr(0, slash == 0 ? 1 : slash);
  return {std::string(directory), std::string(hostPath.substr(slash + 1))};
}

}  // namespace

HostFile InspectHostFile(std::string_view hostPath) {
  HostFile file;
  const std::string path(hostPath);
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    const int err = path.empty() ? ENOENT : errno;
    file.kind =
        (err == ENOENT || err == ENOTDIR) ? HostFileKind::kMissing : HostFileKind::kUnreadable;
    file.reason = ErrnoText(err);
    return file;
  }
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.size = st.st_size;
  if (S_ISDIR(st.st_mode)) {
    file.kind = HostFileKind::kDirectory;
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.kind = HostFileKind::kOther;
    return file;
  }
  file.kind = HostFileKind::kRegular;
  file.readOnly = (st.st_mode & S_IWUSR) == 0;
  // The temporary file goes beside the real file, links followed.
  const std::string real = RealPath(path);
  if (!real.empty()) {
    file.directory = Split(real).directory;
    file.directoryWritable = access(file.directory.c_str(), W_OK | X_OK) == 0;
  }
  return file;
}

int64_t ReadHostFileStart(std::string_view hostPath, std::span<uint8_t> buffer,
                          std::string& reason) {
  const std::string path(hostPath);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = ErrnoText(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    close(fd);
    return -1;
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = ErrnoText(errno);
      close(fd);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return static_cast<int64_t>(done);
}

}  // namespace quillock::platform
