#include "platform/dos_file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

namespace {

constexpr std::string_view kNotOpen = "it is not open";
constexpr std::string_view kNameExists = "the name exists";
// A probed name is cut to this many characters first, as a text file name is.
constexpr std::size_t kProbeNameLimit = 79;

// Opens an existing path that must be a regular file; O_NONBLOCK so that a
// FIFO swapped in after the check cannot make us wait.
IoStatus OpenRegular(const std::string& path, int flags, std::string_view operation, int& fd) {
  fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, operation, path);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fd = -1;
    return IoErrnoFailure(EACCES, IoStep::kFile, operation, path);
  }
  ClearNonBlocking(fd);
  return {};
}

// Checks the entry a path names (following a link) for use as a file.
IoStatus CheckFile(const std::string& path, bool forWriting, std::string_view operation) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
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
  if (forWriting && (st.st_mode & S_IWUSR) == 0) {
    return IoFailure(dos_error::kAccessDenied, operation, path, "the file is read-only");
  }
  return {};
}

}  // namespace

IoStatus NotOpen(std::string_view operation) {
  return IoFailure(dos_error::kInvalidHandle, operation, "a file", kNotOpen);
}

void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void Release(DosFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.hostPath.clear();
}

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

DosFile::DosFile(DosFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), hostPath(std::move(other.hostPath)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    hostPath = std::move(other.hostPath);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd >= 0) close(fd);
}

// ---- opening and creating ----

namespace {

// The actions on an entry, once it is known which host entry a name means.

IoStatus OpenLive(DosFile& file, const ResolvedName& t, std::string_view operation) {
  const std::string path = t.Path();
  if (IoStatus status = CheckFile(path, true, operation); !status.Ok()) return status;
  int fd = -1;
  if (IoStatus status = OpenRegular(path, O_RDWR, operation, fd); !status.Ok()) return status;
  file.fd = fd;
  file.hostPath = path;
  return {};
}

IoStatus CreateExclusive(DosFile& file, const ResolvedName& t, std::string_view operation) {
  const std::string path = t.Path();
  // O_EXCL also refuses what a search does not list: a dangling link, a FIFO.
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return IoFailure(dos_error::kFileExists, operation, path, kNameExists);
    return IoErrnoFailure(errno, IoStep::kPath, operation, path);
  }
  NoteCreated(t);
  file.fd = fd;
  file.hostPath = path;
  return {};
}

// Cuts a live regular file to 0 bytes, or creates a missing one.
IoStatus CreateOrCut(DosFile& file, const ResolvedName& t, std::string_view operation) {
  const std::string path = t.Path();
  int fd = -1;
  if (t.state == ResolvedName::kLive) {
    if (IoStatus status = CheckFile(path, true, operation); !status.Ok()) {
      // Whatever stands there, creating must not replace it.
      if (status.dosCode == dos_error::kFileNotFound) status.dosCode = dos_error::kAccessDenied;
      return status;
    }
    if (IoStatus status = OpenRegular(path, O_RDWR, operation, fd); !status.Ok()) return status;
    if (ftruncate(fd, 0) != 0) {
      const int err = errno;
      close(fd);
      return IoErrnoFailure(err, IoStep::kFile, operation, path);
    }
  } else {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, operation, path);
    NoteCreated(t);
  }
  file.fd = fd;
  file.hostPath = path;
  return {};
}

IoStatus EraseLive(const ResolvedName& t, std::string_view operation) {
  const std::string path = t.Path();
  if (IoStatus status = CheckFile(path, true, operation); !status.Ok()) return status;
  if (unlink(path.c_str()) != 0) return IoErrnoFailure(errno, IoStep::kFile, operation, path);
  NoteRemoved(t);
  return {};
}

IoStatus CanReplaceLive(const ResolvedName& t, std::string_view operation) {
  if (faccessat(AT_FDCWD, t.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, operation, t.dir);
  }
  const std::string path = t.Path();
  struct stat dir {};
  struct stat file {};
  if (stat(t.dir.c_str(), &dir) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, operation, t.dir);
  }
  if (lstat(path.c_str(), &file) != 0) return IoErrnoFailure(errno, IoStep::kFile, operation, path);
  const uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && me != dir.st_uid && me != file.st_uid) {
    return IoFailure(dos_error::kAccessDenied, operation, path,
                     "someone else's file in a sticky directory");
  }
  return {};
}

// Gives the file `a` (checked by the caller) the name `b`, never replacing
// what stands there.
IoStatus RenameLive(const ResolvedName& a, const ResolvedName& b, std::string_view to) {
  constexpr std::string_view kOperationTo = "cannot rename to";
  const std::string fromPath = a.Path();
  const IoStatus taken = IoFailure(dos_error::kAccessDenied, kOperationTo, to, kNameExists);
  const std::string toPath = b.Path();
  const std::string operation = "cannot rename " + fromPath + " to";
  if (renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return taken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
    }
    // No no-replace rename here: a hard link fails on an existing name too.
    if (link(fromPath.c_str(), toPath.c_str()) != 0) {
      if (errno == EEXIST) return taken;
      return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
    }
    if (unlink(fromPath.c_str()) != 0) {
      const int err = errno;
      unlink(toPath.c_str());
      return IoErrnoFailure(err, IoStep::kFile, operation, toPath);
    }
  }
  NoteRemoved(a);
  NoteCreated(b);
  return {};
}

IoStatus FlushDirectory(const std::string& dir) {
  constexpr std::string_view kOperation = "cannot flush";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, dir);
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  close(fd);
  if (!ok) return IoErrnoFailure(err, IoStep::kWrite, kOperation, dir);
  return {};
}

}  // namespace

IoStatus TryOpenFile(DosFile& file, std::string_view name) {
  constexpr std::string_view kOperation = "cannot open";
  IgnoreFileSizeSignal();
  Release(file);
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  return OpenLive(file, t, kOperation);
}

IoStatus TryCreateNewFile(DosFile& file, std::string_view name) {
  constexpr std::string_view kOperation = "cannot create";
  IgnoreFileSizeSignal();
  Release(file);
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state == ResolvedName::kLive || t.state == ResolvedName::kAmbiguous ||
      t.state == ResolvedName::kDots) {
    return IoFailure(dos_error::kFileExists, kOperation, name, kNameExists);
  }
  if (!CreatableName(t)) {
    return IoFailure(dos_error::kPathNotFound, kOperation, name, "not a file name");
  }
  return CreateExclusive(file, t, kOperation);
}

IoStatus TryCreateFile(DosFile& file, std::string_view name) {
  constexpr std::string_view kOperation = "cannot create";
  IgnoreFileSizeSignal();
  Release(file);
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state == ResolvedName::kDots || t.state == ResolvedName::kAmbiguous) {
    return IoFailure(dos_error::kAccessDenied, kOperation, name,
                     t.state == ResolvedName::kDots
                         ? "is a directory"
                         : "several files have this name in different cases");
  }
  if (t.state != ResolvedName::kLive && !CreatableName(t)) {
    return IoFailure(dos_error::kPathNotFound, kOperation, name, "not a file name");
  }
  return CreateOrCut(file, t, kOperation);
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
  mode_t mode = from.st_mode & 0777;
  if (to.st_uid != from.st_uid || to.st_gid != from.st_gid) {
    if (fchown(file.fd, from.st_uid, from.st_gid) != 0 && to.st_gid != from.st_gid &&
        fchown(file.fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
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
  const std::string path = std::move(file.hostPath);
  const int fd = std::exchange(file.fd, -1);
  file.hostPath.clear();
  // Linux frees the descriptor even when close reports an error: never retry.
  if (close(fd) != 0 && errno != EINTR) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, path);
  }
  return {};
}

IoStatus TryTruncateFile(DosFile& file) {
  constexpr std::string_view kOperation = "cannot cut";
  if (!file.IsOpen()) return NotOpen(kOperation);
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(file.fd, at) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TryFileSize(DosFile& file, int64_t& size) {
  constexpr std::string_view kOperation = "cannot read the size of";
  size = -1;
  if (!file.IsOpen()) return NotOpen(kOperation);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, file.hostPath);
  }
  size = st.st_size;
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

IoStatus TryFlushDirectoryOf(std::string_view name) {
  std::string dir;
  if (IoStatus status = ResolveDirectoryOf(name, "cannot flush the directory of", dir);
      !status.Ok()) {
    return status;
  }
  return FlushDirectory(dir);
}

// ---- names ----

IoStatus TryEraseFile(std::string_view name) {
  constexpr std::string_view kOperation = "cannot delete";
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  return EraseLive(t, kOperation);
}

IoStatus TryCanReplaceFile(std::string_view name) {
  constexpr std::string_view kOperation = "cannot replace";
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  return CanReplaceLive(t, kOperation);
}

IoStatus TryRenameFile(std::string_view from, std::string_view to) {
  constexpr std::string_view kOperation = "cannot rename";
  ResolvedName a;
  if (IoStatus status = ResolveName(from, kOperation, a); !status.Ok()) return status;
  if (a.state != ResolvedName::kLive) return UnresolvedFailure(a, kOperation, from);
  if (IoStatus status = CheckFile(a.Path(), false, kOperation); !status.Ok()) return status;
  constexpr std::string_view kOperationTo = "cannot rename to";
  ResolvedName b;
  if (IoStatus status = ResolveName(to, kOperationTo, b); !status.Ok()) return status;
  if (b.state == ResolvedName::kAmbiguous || b.state == ResolvedName::kDots) {
    return IoFailure(dos_error::kAccessDenied, kOperationTo, to, kNameExists);
  }
  // An entry that stands there is refused by the no-replace rename itself,
  // which also holds when one appears after the name was resolved.
  if (b.state != ResolvedName::kLive && !CreatableName(b)) {
    return IoFailure(dos_error::kPathNotFound, kOperationTo, to, "not a file name");
  }
  return RenameLive(a, b, to);
}

IoStatus TryProbeTextFile(std::string_view name) {
  constexpr std::string_view kOperation = "cannot open";
  if (name.empty()) return {};
  name = name.substr(0, kProbeNameLimit);
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  if (IoStatus status = CheckFile(t.Path(), false, kOperation); !status.Ok()) return status;
  int fd = -1;
  if (IoStatus status = OpenRegular(t.Path(), O_RDONLY, kOperation, fd); !status.Ok()) {
    return status;
  }
  close(fd);
  return {};
}

// ---- the DOS forms ----

bool OpenFile(DosFile& file, std::string_view name) {
  return LeavePending(TryOpenFile(file, name));
}

bool CreateFile(DosFile& file, std::string_view name) {
  return LeavePending(TryCreateFile(file, name));
}

bool CreateNewFile(DosFile& file, std::string_view name) {
  return LeavePending(TryCreateNewFile(file, name));
}

void CopyPermissions(DosFile& file, DosFile& model) {
  static_cast<void>(TryCopyPermissions(file, model));
}

int64_t BlockRead(DosFile& file, void* buffer, int64_t n) {
  int64_t count = 0;
  return LeavePending(TryBlockRead(file, buffer, n, count)) ? count : -1;
}

bool BlockWrite(DosFile& file, const void* buffer, int64_t n) {
  return LeavePending(TryBlockWrite(file, buffer, n));
}

bool CloseFile(DosFile& file) {
  return LeavePending(TryCloseFile(file));
}

bool TruncateFile(DosFile& file) {
  return LeavePending(TryTruncateFile(file));
}

int64_t FileSize(DosFile& file) {
  int64_t size = -1;
  return LeavePending(TryFileSize(file, size)) ? size : -1;
}

bool FlushFile(DosFile& file) {
  return LeavePending(TryFlushFile(file));
}

bool FlushDirectoryOf(std::string_view name) {
  return LeavePending(TryFlushDirectoryOf(name));
}

bool EraseFile(std::string_view name) {
  return LeavePending(TryEraseFile(name));
}

bool CanReplaceFile(std::string_view name) {
  return TryCanReplaceFile(name).Ok();
}

bool RenameFile(std::string_view from, std::string_view to) {
  return LeavePending(TryRenameFile(from, to));
}

bool ProbeTextFile(std::string_view name) {
  return LeavePending(TryProbeTextFile(name));
}

}  // namespace quillock::platform
