/*
 * Wraps the Linux calls behind batched flushing: a writeback hint for each file, one syncfs for a
 * filesystem, and a device comparison that tells whether one syncfs serves two directories. The
 * other two functions make room for a window of open files. RaiseDescriptorLimit has to run before
 * ReserveDescriptors when the count exceeds the soft limit, because fcntl hands out no number at
 * or above that limit.
 */
#include "platform/batch_flush.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

void StartWriteback(DosFile& file) {
  // Offset 0 with length 0 covers the file through to its end.
  if (file.IsOpen()) static_cast<void>(sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE));
}

IoStatus TryFlushFilesystem(const HostDirectory& dir) {
  constexpr std::string_view kOperation = "cannot flush";
  if (!dir.IsOpen()) return NotOpen(kOperation);
  if (syncfs(dir.fd) != 0) return IoErrnoFailure(errno, IoStep::kWrite, kOperation, dir.path);
  return {};
}

bool OnOneFilesystem(const HostDirectory& a, const HostDirectory& b) {
  struct stat sa {};
  struct stat sb {};
  return a.IsOpen() && b.IsOpen() && fstat(a.fd, &sa) == 0 && fstat(b.fd, &sb) == 0 &&
         sa.st_dev == sb.st_dev;
}

std::size_t RaiseDescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited or huge limit comes back as 1048576, while a limit of 4096 comes back as 4096.
  constexpr rlim_t kPlenty = rlim_t{1} << 20;
  return static_cast<std::size_t>(
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kPlenty ? kPlenty : limit.rlim_cur);
}

void ReserveDescriptors(std::size_t count) {
  if (count < 2 || count > static_cast<std::size_t>(INT_MAX)) return;
  const int any = open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  // The lowest free descriptor at or above the last one wanted: the table
  // grows to hold it. Where the limit is lower this fails, and nothing grew.
  const int last = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count) - 1);
  if (last >= 0) close(last);
  close(any);
}

}  // namespace quillock::platform
