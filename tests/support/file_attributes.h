// The filesystem's attribute flags of a file or directory, for tests that
// need one that takes no writes or no deletes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace quillock::testing {

// Sets or clears an attribute flag (FS_APPEND_FL, FS_IMMUTABLE_FL) of a file
// or directory; false where the filesystem or the user cannot.
inline bool SetAttributeFlag(const std::string& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | flag) : (flags & ~flag);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace quillock::testing
