#include "platform/bound_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

namespace {

constexpr std::string_view kNameExists = "the name exists";

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

void FillStamp(const struct stat& st, FileStamp& stamp) {
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedSec = st.st_mtim.tv_sec;
  stamp.modifiedNsec = st.st_mtim.tv_nsec;
  stamp.changedSec = st.st_ctim.tv_sec;
  stamp.changedNsec = st.st_ctim.tv_nsec;
  stamp.links = st.st_nlink;
  stamp.owner = st.st_uid;
  stamp.regular = S_ISREG(st.st_mode);
  stamp.symbolicLink = S_ISLNK(st.st_mode);
}

uint32_t ProtectionOfFd(int fd) {
  int flags = 0;
  // Filesystems without these attributes answer ENOTTY or EOPNOTSUPP: none.
  if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return kNoProtection;
  uint32_t out = kNoProtection;
  if ((flags & FS_IMMUTABLE_FL) != 0) out |= kImmutable;
  if ((flags & FS_APPEND_FL) != 0) out |= kAppendOnly;
  return out;
}

// The words for a file that refuses to be opened for writing by its attributes.
std::string_view AttributeReason(uint32_t flags) {
  if ((flags & kImmutable) != 0) return "has the immutable attribute";
  if ((flags & kAppendOnly) != 0) return "has the append-only attribute";
  return {};
}

// Why `name` could not be opened for writing with EPERM or EACCES, when the
// entry itself says more than the errno: its attributes (in `flags`) or its mode.
std::string_view WhyNotWritable(const HostDirectory& dir, std::string_view name, uint32_t& flags) {
  const std::string entry(name);
  flags = kNoProtection;
  const int fd =
      openat(dir.fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    flags = ProtectionOfFd(fd);
    close(fd);
    const std::string_view reason = AttributeReason(flags);
    if (!reason.empty()) return reason;
  }
  struct stat st {};
  if (fstatat(dir.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & S_IWUSR) == 0) {
    return "the file is read-only";
  }
  return {};
}

}  // namespace

// ---- HostDirectory ----

HostDirectory::HostDirectory(HostDirectory&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

HostDirectory& HostDirectory::operator=(HostDirectory&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    path = std::move(other.path);
  }
  return *this;
}

HostDirectory::~HostDirectory() {
  if (fd >= 0) close(fd);
}

std::string HostDirectory::PathOf(std::string_view name) const {
  // A file named without a directory is named so again.
  if (path == ".") return std::string(name);
  return Join(path, name);
}

// ---- found directories ----

namespace {

constexpr std::string_view kOpenDirectory = "cannot open the directory";

// Why `name` in `parentFd` could not be opened as a directory without
// following a link.
IoStatus BelowFailure(int err, int parentFd, const std::string& name, const std::string& path) {
  if (err == ENOTDIR || err == ELOOP) {
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return IoFailure(dos_error::kAccessDenied, kOpenDirectory, path,
                       "a symbolic link stands there now; not followed");
    }
    if (err == ENOTDIR) {
      return IoFailure(dos_error::kPathNotFound, kOpenDirectory, path, "no longer a directory");
    }
  }
  return IoErrnoFailure(err, IoStep::kPath, kOpenDirectory, path);
}

// Opens `name` in `parentFd` as a directory, following no link; with the
// identity of what it opened.
int OpenBelow(int parentFd, const std::string& name, const std::string& path, struct stat& st,
              IoStatus& status) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    status = BelowFailure(errno, parentFd, name, path);
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    status = IoErrnoFailure(errno, IoStep::kPath, kOpenDirectory, path);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

IoStatus FoundDirectory::TryOpenTop(const std::string& path, std::shared_ptr<FoundDirectory>& out,
                                    int at, const std::string& shown) {
  out.reset();
  const std::string& named = shown.empty() ? path : shown;
  int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOpenDirectory, named);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kPath, kOpenDirectory, named);
  }
  std::shared_ptr<FoundDirectory> top(new FoundDirectory());
  top->fd_ = fd;
  top->device_ = st.st_dev;
  top->inode_ = st.st_ino;
  top->path_ = named;
  out = std::move(top);
  return {};
}

IoStatus FoundDirectory::TryOpenBelow(const std::shared_ptr<const FoundDirectory>& parent,
                                      std::string_view name, std::shared_ptr<FoundDirectory>& out) {
  out.reset();
  const std::string entry(name);
  const std::string path = Join(parent->path_, name);
  HostDirectory at;
  if (IoStatus status = TryOpenFoundDirectory(at, *parent); !status.Ok()) return status;
  struct stat st {};
  IoStatus status;
  const int fd = OpenBelow(at.fd, entry, path, st, status);
  if (fd < 0) return status;
  std::shared_ptr<FoundDirectory> below(new FoundDirectory());
  below->fd_ = fd;
  below->device_ = st.st_dev;
  below->inode_ = st.st_ino;
  below->parent_ = parent;
  below->name_ = entry;
  below->path_ = path;
  below->depth_ = parent->depth_ + 1;
  out = std::move(below);
  return {};
}

FoundDirectory::~FoundDirectory() {
  Release();
}

void FoundDirectory::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

IoStatus TryOpenFoundDirectory(HostDirectory& dir, const FoundDirectory& found) {
  if (dir.fd >= 0) close(dir.fd);
  dir.fd = -1;
  // The way from the top, which was opened as typed, down to `found`: each
  // name on it must still lead to the directory found there, no link.
  std::vector<const FoundDirectory*> way;
  for (const FoundDirectory* at = &found; at != nullptr; at = at->parent_.get()) {
    way.push_back(at);
  }
  const FoundDirectory& top = *way.back();
  int fd = top.fd_;
  bool owned = false;
  if (fd < 0) {
    // A top gave up its descriptor (a command line may name files in more
    // directories than it can hold): opened again as typed, it must be the
    // directory found then.
    fd = open(top.path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(top.path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOpenDirectory, top.path_);
    owned = true;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != top.device_ || st.st_ino != top.inode_) {
      close(fd);
      return IoFailure(dos_error::kAccessDenied, kOpenDirectory, top.path_,
                       "another directory stands there now (moved or replaced)");
    }
  }
  const auto drop = [&] {
    if (owned) close(fd);
  };
  for (auto step = way.rbegin() + 1; step != way.rend(); ++step) {
    const FoundDirectory& next = **step;
    struct stat st {};
    IoStatus status;
    int below = -1;
    if (next.fd_ >= 0) {
      // Held: the name is only checked, and its descriptor used.
      if (fstatat(fd, next.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        status = IoErrnoFailure(errno, IoStep::kPath, kOpenDirectory, next.path_);
      } else if (S_ISLNK(st.st_mode)) {
        status = IoFailure(dos_error::kAccessDenied, kOpenDirectory, next.path_,
                           "a symbolic link stands there now; not followed");
      }
    } else {
      below = OpenBelow(fd, next.name_, next.path_, st, status);
    }
    drop();
    if (!status.Ok()) return status;
    if (st.st_dev != next.device_ || st.st_ino != next.inode_) {
      if (below >= 0) close(below);
      return IoFailure(dos_error::kAccessDenied, kOpenDirectory, next.path_,
                       "another directory stands there now (moved or replaced)");
    }
    fd = below >= 0 ? below : next.fd_;
    owned = below >= 0;
  }
  if (!owned) {
    fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOpenDirectory, found.path_);
  }
  // A top held only for searching gives a readable descriptor or none.
  if ((fcntl(fd, F_GETFL) & O_PATH) != 0) {
    const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    close(fd);
    if (readable < 0) return IoErrnoFailure(err, IoStep::kPath, kOpenDirectory, found.path_);
    fd = readable;
  }
  dir.fd = fd;
  dir.path = found.path_;
  return {};
}

IoStatus TryOpenEntryDirectory(HostDirectory& dir, const HostEntry& entry) {
  if (entry.found) return TryOpenFoundDirectory(dir, *entry.found);
  return TryOpenHostDirectory(dir, entry.directory);
}

// ---- locating ----

IoStatus TryLocateHostFile(std::string_view hostPath, HostEntry& entry) {
  constexpr std::string_view kOperation = "cannot open";
  const std::string path(hostPath);
  if (path.empty() || path.find('\0') != std::string::npos) {
    return IoFailure(dos_error::kFileNotFound, kOperation, path, "No such file");
  }
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    const int err = errno;
    struct stat link {};
    if (err == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return IoFailure(dos_error::kFileNotFound, kOperation, path,
                       "the symbolic link leads nowhere");
    }
    return IoErrnoFailure(err, IoStep::kFile, kOperation, path);
  }
  const std::string resolved = real;
  std::free(real);
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos || slash + 1 == resolved.size()) {
    return IoFailure(dos_error::kAccessDenied, kOperation, resolved, "is a directory");
  }
  entry.directory = slash == 0 ? "/" : resolved.substr(0, slash);
  entry.name = resolved.substr(slash + 1);
  return {};
}

IoStatus TryLocateEntry(const HostEntry& listed, HostEntry& entry) {
  // Found by descriptor already: nothing to look up.
  if (listed.found) {
    entry = listed;
    return {};
  }
  return TryLocateHostFile(Join(listed.directory, listed.name), entry);
}

// ---- opening ----

IoStatus TryOpenHostDirectory(HostDirectory& dir, const std::string& path) {
  constexpr std::string_view kOperation = "cannot open the directory";
  if (dir.fd >= 0) close(dir.fd);
  dir.fd = -1;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, path);
  dir.fd = fd;
  dir.path = path;
  return {};
}

IoStatus TryOpenEntry(DosFile& file, const HostDirectory& dir, std::string_view name) {
  constexpr std::string_view kOperation = "cannot open";
  IgnoreFileSizeSignal();
  Release(file);
  const std::string path = dir.PathOf(name);
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const std::string entry(name);
  // O_NONBLOCK: a FIFO put in the file's place cannot make us wait.
  const int fd =
      openat(dir.fd, entry.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) {
      return IoFailure(dos_error::kAccessDenied, kOperation, path, "it is a symbolic link");
    }
    if (err == EISDIR)
      return IoFailure(dos_error::kAccessDenied, kOperation, path, "is a directory");
    if (err == EPERM || err == EACCES) {
      uint32_t flags = kNoProtection;
      const std::string_view reason = WhyNotWritable(dir, name, flags);
      if (!reason.empty()) {
        IoStatus status = IoFailure(dos_error::kAccessDenied, kOperation, path, reason);
        status.protection = flags;
        return status;
      }
    }
    return IoErrnoFailure(err, IoStep::kFile, kOperation, path);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kFile, kOperation, path);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    close(fd);
    return IoFailure(dos_error::kAccessDenied, kOperation, path,
                     S_ISREG(st.st_mode) ? "the file is read-only" : "is not a regular file");
  }
  ClearNonBlocking(fd);
  file.fd = fd;
  file.hostPath = path;
  return {};
}

IoStatus TryCreateEntry(DosFile& file, const HostDirectory& dir, std::string_view name) {
  constexpr std::string_view kOperation = "cannot create";
  IgnoreFileSizeSignal();
  Release(file);
  const std::string path = dir.PathOf(name);
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const std::string entry(name);
  // O_EXCL with O_NOFOLLOW also refuses what a listing would not show: a
  // dangling link, a FIFO.
  const int fd = openat(dir.fd, entry.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return IoFailure(dos_error::kFileExists, kOperation, path, kNameExists);
    return IoErrnoFailure(errno, IoStep::kPath, kOperation, path);
  }
  file.fd = fd;
  file.hostPath = path;
  return {};
}

// ---- what a file is ----

IoStatus TryStampOf(DosFile& file, FileStamp& stamp) {
  constexpr std::string_view kOperation = "cannot look at";
  if (!file.IsOpen()) return NotOpen(kOperation);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, file.hostPath);
  }
  FillStamp(st, stamp);
  return {};
}

IoStatus TryStampOfEntry(const HostDirectory& dir, std::string_view name, FileStamp& stamp) {
  constexpr std::string_view kOperation = "cannot look at";
  const std::string path = dir.PathOf(name);
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const std::string entry(name);
  struct stat st {};
  if (fstatat(dir.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, path);
  }
  FillStamp(st, stamp);
  return {};
}

IoStatus TryLockFile(DosFile& file, bool& busy) {
  constexpr std::string_view kOperation = "cannot lock";
  busy = false;
  if (!file.IsOpen()) return NotOpen(kOperation);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  if (fcntl(file.fd, F_OFD_SETLK, &lock) == 0) return {};
  int err = errno;
  if (err == EINVAL) {
    // A system without open-file-description locks: flock locks belong to
    // the open file too.
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return {};
    err = errno;
    if (err == EWOULDBLOCK) err = EAGAIN;
  }
  if (err == EAGAIN || err == EACCES) {
    busy = true;
    return IoFailure(dos_error::kAccessDenied, kOperation, file.hostPath, "in use by another job");
  }
  // A filesystem that keeps no locks (ENOLCK) cannot be guarded this way;
  // the job's check of the file before the wipe still holds there.
  if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return {};
  return IoErrnoFailure(err, IoStep::kFile, kOperation, file.hostPath);
}

uint32_t ProtectionOf(const DosFile& file) {
  return ProtectionOfFd(file.fd);
}

uint32_t ProtectionOf(const HostDirectory& dir) {
  return ProtectionOfFd(dir.fd);
}

IoStatus TryCanReplaceIn(const HostDirectory& dir, const FileStamp& file) {
  constexpr std::string_view kOperation = "cannot replace a file in";
  if (!dir.IsOpen()) return NotOpen(kOperation);
  if (faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, dir.path);
  }
  struct stat st {};
  if (fstat(dir.fd, &st) != 0) return IoErrnoFailure(errno, IoStep::kFile, kOperation, dir.path);
  const uid_t me = geteuid();
  if ((st.st_mode & S_ISVTX) != 0 && me != 0 && me != st.st_uid && me != file.owner) {
    return IoFailure(dos_error::kAccessDenied, kOperation, dir.path,
                     "someone else's file in a sticky directory");
  }
  return {};
}

void AdviseSequential(DosFile& file) {
  if (file.IsOpen()) posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

IoStatus TryRewind(DosFile& file) {
  constexpr std::string_view kOperation = "cannot seek in";
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (lseek(file.fd, 0, SEEK_SET) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TrySeekTo(DosFile& file, int64_t offset) {
  constexpr std::string_view kOperation = "cannot seek in";
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TryCutFile(DosFile& file, int64_t length) {
  constexpr std::string_view kOperation = "cannot cut";
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (ftruncate(file.fd, static_cast<off_t>(length)) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TryDataExtent(DosFile& file, int64_t from, int64_t limit, int64_t& start, int64_t& end) {
  constexpr std::string_view kOperation = "cannot find the data of";
  start = end = limit;
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (from >= limit) return {};
  const off_t data = lseek(file.fd, static_cast<off_t>(from), SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) return {};  // only a hole is left
    // A filesystem that cannot tell its holes: everything counts as data.
    if (errno == EINVAL || errno == EOPNOTSUPP) {
      start = from;
      return {};
    }
    return IoErrnoFailure(errno, IoStep::kRead, kOperation, file.hostPath);
  }
  if (data >= limit) return {};
  const off_t hole = lseek(file.fd, data, SEEK_HOLE);
  if (hole < 0) return IoErrnoFailure(errno, IoStep::kRead, kOperation, file.hostPath);
  start = data;
  end = std::min<int64_t>(hole, limit);
  return {};
}

// ---- the directory ----

IoStatus TryFlushDirectory(const HostDirectory& dir) {
  constexpr std::string_view kOperation = "cannot flush";
  if (!dir.IsOpen()) return NotOpen(kOperation);
  if (fsync(dir.fd) != 0 && errno != EINVAL) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, dir.path);
  }
  return {};
}

IoStatus TryRemoveEntry(const HostDirectory& dir, std::string_view name) {
  constexpr std::string_view kOperation = "cannot delete";
  const std::string path = dir.PathOf(name);
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const std::string entry(name);
  if (unlinkat(dir.fd, entry.c_str(), 0) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, path);
  }
  return {};
}

IoStatus TryListEntries(const HostDirectory& dir, std::vector<ListedEntry>& entries) {
  constexpr std::string_view kOperation = "cannot read the directory";
  entries.clear();
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, dir.path);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  }
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    ListedEntry listed;
    listed.name = name;
    FillStamp(st, listed.stamp);
    listed.directory = S_ISDIR(st.st_mode);
    entries.push_back(std::move(listed));
    errno = 0;
  }
  const int err = errno;
  closedir(stream);
  if (err != 0) return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  return {};
}

IoStatus TryOpenSubdirectory(HostDirectory& sub, const HostDirectory& dir, std::string_view name) {
  constexpr std::string_view kOperation = "cannot open the directory";
  const std::string path = dir.PathOf(name);
  if (!dir.IsOpen()) return NotOpen(kOperation);
  const std::string entry(name);
  const int fd = openat(dir.fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, path);
  if (sub.fd >= 0) close(sub.fd);
  sub.fd = fd;
  sub.path = path;
  return {};
}

IoStatus TryExchangeEntries(const HostDirectory& dir, std::string_view a, std::string_view b,
                            bool& unsupported) {
  unsupported = false;
  const std::string operation = "cannot exchange " + dir.PathOf(a) + " and";
  if (!dir.IsOpen()) return NotOpen(operation);
  const std::string first(a);
  const std::string second(b);
  if (renameat2(dir.fd, first.c_str(), dir.fd, second.c_str(), RENAME_EXCHANGE) == 0) return {};
  const int err = errno;
  unsupported = err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
  return IoErrnoFailure(err, IoStep::kFile, operation, dir.PathOf(b));
}

IoStatus TrySetModificationTime(DosFile& file, const FileStamp& from) {
  constexpr std::string_view kOperation = "cannot set the modification time of";
  if (!file.IsOpen()) return NotOpen(kOperation);
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(from.modifiedSec);
  times[1].tv_nsec = static_cast<long>(from.modifiedNsec);
  if (futimens(file.fd, times) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

IoStatus TryRenameEntry(const HostDirectory& dir, std::string_view from, std::string_view to) {
  const std::string fromPath = dir.PathOf(from);
  const std::string toPath = dir.PathOf(to);
  const std::string operation = "cannot rename " + fromPath + " to";
  if (!dir.IsOpen()) return NotOpen(operation);
  const IoStatus taken = IoFailure(dos_error::kAccessDenied, operation, toPath, kNameExists);
  const std::string a(from);
  const std::string b(to);
  if (renameat2(dir.fd, a.c_str(), dir.fd, b.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return taken;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
  }
  // No no-replace rename here: a hard link fails on an existing name too.
  if (linkat(dir.fd, a.c_str(), dir.fd, b.c_str(), 0) != 0) {
    if (errno == EEXIST) return taken;
    return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
  }
  if (unlinkat(dir.fd, a.c_str(), 0) != 0) {
    const int err = errno;
    unlinkat(dir.fd, b.c_str(), 0);
    return IoErrnoFailure(err, IoStep::kFile, operation, toPath);
  }
  return {};
}

}  // namespace quillock::platform
