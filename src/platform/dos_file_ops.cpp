/*
 * Moves data through an open DosFile, flushes and closes it, and tests whether a typed name would
 * open for reading. Operations on a DosFile refuse a closed one first, then turn errno into an
 * IoStatus naming the operation, the path and the kind of step that failed. The probe runs
 * ResolveName, CheckFile and OpenRegular in that order and stops at the first failure.
 */
#include "platform/dos_file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

namespace {

constexpr std::string_view kNotOpen = "it is not open";
// A probed name is cut to this many characters first, as a text file name is.
constexpr std::size_t kProbeNameLimit = 79;

// Opens an existing path that must be a regular file; O_NONBLOCK so that a
// FIFO swapped in after the check cannot make us wait.
IoStatus OpenRegular(const std::string& path, int flags, std::string_view operation, int& fd) {
  fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, operation, path);
  struct stat st {};
  // Asks about the descriptor, not the path, so the answer holds for what was really opened even
  // if the path was replaced after CheckFile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fd = -1;
    return IoErrnoFailure(EACCES, IoStep::kFile, operation, path);
  }
  ClearNonBlocking(fd);
  return {};
}

// Checks the entry a path names (following a link) for reading as a file.
IoStatus CheckFile(const std::string& path, std::string_view operation) {
  struct stat st {};
  // stat follows links, so a failure can mean a missing entry or a link with a missing target; the
  // lstat below tells the two apart.
  if (stat(path.c_str(), &st) != 0) {
    // Saved now because the lstat below may overwrite errno.
    const int err = errno;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return IoFailure(dos_error::kFileNotFound, operation, path,
                       "the symbolic link leads nowhere");
    }
    return IoErrnoFailure(err, IoStep::kFile, operation, path);
  }
  if (S_ISDIR(st.st_mode)) {
    return IoFailure(dos_error::kAccessDenied, operation, path, "is a directory");
  }
  if (!S_ISREG(st.st_mode)) {
    return IoFailure(dos_error::kAccessDenied, operation, path, "is not a regular file");
  }
  return {};
}

}  // namespace

IoStatus NotOpen(std::string_view operation) {
  return IoFailure(dos_error::kInvalidHandle, operation, "a file", kNotOpen);
}

// F_SETFL replaces the whole set of status flags, so the present ones are read first. If that
// fails, the descriptor keeps its flags.
void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void Release(DosFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.hostPath.clear();
}

// By default SIGXFSZ ends the process; once ignored, the write fails with EFBIG instead. A handler
// that is already installed stays in place.
void IgnoreFileSizeSignal() {
  // Once per process, whichever thread opens a file first.
  static const bool done = [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGXFSZ, &ignore, nullptr);
    }
    return true;
  }();
  static_cast<void>(done);
}

// ---- DosFile ----

DosFile::~DosFile() {
  if (fd >= 0) close(fd);
}

IoStatus TryCopyPermissions(DosFile& file, DosFile& model) {
  constexpr std::string_view kOperation = "cannot copy the permissions to";
  if (!file.IsOpen() || !model.IsOpen()) return NotOpen(kOperation);
  struct stat from {};
  struct stat to {};
  if (fstat(model.fd, &from) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, model.hostPath);
  }
  if (fstat(file.fd, &to) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, file.hostPath);
  }
  // The ownership step comes before fchmod because its outcome decides how much of the mode may be
  // given.
  mode_t mode = from.st_mode & 0777;
  if (to.st_uid != from.st_uid || to.st_gid != from.st_gid) {
    // Owner and group are tried together, then the group alone (a uid of -1 leaves the owner as it
    // is). If the group already matches, nothing needs narrowing.
    if (fchown(file.fd, from.st_uid, from.st_gid) != 0 && to.st_gid != from.st_gid &&
        fchown(file.fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
      // The group bits are masked by the bits others have. For 0664, others have 4, the mask is
      // 0747 and the result is 0644.
      mode &= 0707 | ((mode & 07) << 3);
    }
  }
  if (fchmod(file.fd, mode) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, file.hostPath);
  }
  return {};
}

// ---- data ----

IoStatus TryBlockRead(DosFile& file, void* buffer, int64_t n, int64_t& count) {
  constexpr std::string_view kOperation = "cannot read";
  count = 0;
  if (!file.IsOpen()) return NotOpen(kOperation);
  auto* bytes = static_cast<char*>(buffer);
  // read may return less than asked: for n = 10 it can give 6, then 4. After a failure, count
  // still holds what arrived before it.
  while (count < n) {
    const ssize_t got = read(file.fd, bytes + count, static_cast<std::size_t>(n - count));
    if (got > 0) {
      count += got;
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      return IoErrnoFailure(errno, IoStep::kRead, kOperation, file.hostPath);
    }
  }
  return {};
}

IoStatus TryBlockWrite(DosFile& file, const void* buffer, int64_t n) {
  constexpr std::string_view kOperation = "cannot write";
  if (!file.IsOpen()) return NotOpen(kOperation);
  int64_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < n) {
    const ssize_t put = write(file.fd, bytes + done, static_cast<std::size_t>(n - done));
    if (put > 0) {
      done += put;
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put == 0) {
      // A write of zero bytes makes no progress, and repeating it could loop forever, so it counts
      // as a full disk.
      return IoFailure(dos_error::kWriteError, kOperation, file.hostPath, "disk full");
    } else {
      return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
    }
  }
  return {};
}

IoStatus TryCloseFile(DosFile& file) {
  constexpr std::string_view kOperation = "cannot close";
  if (!file.IsOpen()) return NotOpen(kOperation);
  // The object is marked closed before close runs, so a second call gets NotOpen and cannot close
  // a descriptor number that has since been reused. The path is kept for the message.
  const std::string path = std::move(file.hostPath);
  const int fd = std::exchange(file.fd, -1);
  file.hostPath.clear();
  // Linux frees the descriptor even when close reports an error: never retry.
  if (close(fd) != 0 && errno != EINTR) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, path);
  }
  return {};
}

IoStatus TryFlushFile(DosFile& file) {
  constexpr std::string_view kOperation = "cannot flush";
  if (!file.IsOpen()) return NotOpen(kOperation);
  // EINVAL: a filesystem that has nothing to sync.
  if (fdatasync(file.fd) != 0 && errno != EINVAL) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TryProbeTextFile(std::string_view name) {
  constexpr std::string_view kOperation = "cannot open";
  if (name.empty()) return {};
  name = name.substr(0, kProbeNameLimit);
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  if (IoStatus status = CheckFile(t.Path(), kOperation); !status.Ok()) return status;
  int fd = -1;
  // CheckFile looks at the type alone; whether we have permission to read shows when the file is
  // opened.
  if (IoStatus status = OpenRegular(t.Path(), O_RDONLY, kOperation, fd); !status.Ok()) {
    return status;
  }
  close(fd);
  return {};
}

bool ProbeTextFile(std::string_view name) {
  return LeavePending(TryProbeTextFile(name));
}

}  // namespace quillock::platform
