// The directories a job holds: how one is opened, found again from the
// directory above it without following a link, and how a typed path is
// located as a directory and a name in it. The operations on the entries
// and the files in them are in bound_files.cpp.
#include "platform/bound_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

namespace {

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

// ---- HostDirectory ----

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

std::string PathOfEntry(const HostEntry& entry) {
  HostDirectory named;
  named.path = entry.found ? entry.found->Path() : entry.directory;
  return named.PathOf(entry.name);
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

}  // namespace quillock::platform
