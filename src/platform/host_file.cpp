#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/bound_files.h"

namespace quillock::platform {
namespace {

// A link leading to a link... is followed this many times, as the system would.
constexpr int kMostLinks = 40;

std::string ErrnoText(int err) {
  return std::strerror(err);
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

std::string JoinShown(const std::string& directory, const std::string& below) {
  if (directory == "." || below.front() == '/') return below;
  if (directory.back() == '/') return directory + below;
  return directory + "/" + below;
}

void Failed(HostFile& file, int err, std::string reason = {}) {
  file.kind =
      (err == ENOENT || err == ENOTDIR) ? HostFileKind::kMissing : HostFileKind::kUnreadable;
  file.reason = reason.empty() ? ErrnoText(err) : std::move(reason);
}

// A descriptor on the entry's directory: the one held, or one of our own.
IoStatus DirectoryOf(const HostEntry& entry, HostDirectory& own, int& fd) {
  fd = -1;
  if (entry.found && entry.found->Held()) {
    fd = entry.found->Descriptor();
    return {};
  }
  IoStatus status = TryOpenEntryDirectory(own, entry);
  if (status.Ok()) fd = own.fd;
  return status;
}

// The kind and identity of a file from its status; for a regular file,
// whether its directory takes a temporary file.
void Describe(HostFile& file, const struct stat& st, const HostEntry& entry) {
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.size = st.st_size;
  if (S_ISDIR(st.st_mode)) {
    file.kind = HostFileKind::kDirectory;
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    file.kind = HostFileKind::kOther;
    return;
  }
  file.kind = HostFileKind::kRegular;
  file.readOnly = (st.st_mode & S_IWUSR) == 0;
  file.entry = entry;
  file.directory = entry.found ? entry.found->Path() : entry.directory;
  // A walk or a list of names finds many files in one directory: what it
  // says of the directory is looked at once for all of them in a row.
  thread_local struct {
    std::weak_ptr<const FoundDirectory> found;
    bool writable = false;
    std::string reason;
    bool attribute = false;
  } last;
  if (entry.found != nullptr && last.found.lock() == entry.found) {
    file.directoryWritable = last.writable;
    file.directoryReason = last.reason;
    file.directoryAttribute = last.attribute;
    return;
  }
  // The reason is the system's own for the directory, or its attribute.
  HostDirectory dir;
  if (IoStatus status = TryOpenEntryDirectory(dir, entry); !status.Ok()) {
    file.directoryReason = status.reason;
    return;
  }
  const uint32_t flags = ProtectionOf(dir);
  file.directoryAttribute = flags != kNoProtection;
  if ((flags & kImmutable) != 0) {
    file.directoryReason = "has the immutable attribute";
  } else if ((flags & kAppendOnly) != 0) {
    file.directoryReason = "has the append-only attribute";
  } else if (faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    file.directoryReason = ErrnoText(errno);
  } else {
    file.directoryWritable = true;
  }
  if (entry.found != nullptr) {
    last.found = entry.found;
    last.writable = file.directoryWritable;
    last.reason = file.directoryReason;
    last.attribute = file.directoryAttribute;
  }
}

// Named directories that keep their descriptor at most, and never more
// than a small part of the process's limit.
constexpr size_t kMostNamedHeld = 32;

size_t NamedHeldLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMostNamedHeld;
  }
  return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 8, 1, kMostNamedHeld);
}

}  // namespace

struct NamedDirectories::Held {
  std::map<std::string, std::shared_ptr<FoundDirectory>> byPath;
  std::deque<FoundDirectory*> holding;  // oldest first
  size_t most = NamedHeldLimit();
};

NamedDirectories::NamedDirectories() : held_(std::make_unique<Held>()) {}
NamedDirectories::~NamedDirectories() = default;

std::shared_ptr<FoundDirectory> NamedDirectories::Open(const std::string& path, int at,
                                                       const std::string& shown,
                                                       IoStatus& failure) {
  const std::string& key = shown.empty() ? path : shown;
  if (const auto known = held_->byPath.find(key); known != held_->byPath.end()) {
    return known->second;
  }
  std::shared_ptr<FoundDirectory> dir;
  failure = FoundDirectory::TryOpenTop(path, dir, at, shown);
  if (!failure.Ok()) return nullptr;
  held_->byPath.emplace(key, dir);
  held_->holding.push_back(dir.get());
  if (held_->holding.size() > held_->most) {
    held_->holding.front()->Release();
    held_->holding.pop_front();
  }
  return dir;
}

HostFile InspectHostFile(std::string_view hostPath, NamedDirectories& directories) {
  HostFile file;
  const std::string path(hostPath);
  if (path.empty() || path.find('\0') != std::string::npos) {
    Failed(file, ENOENT);
    return file;
  }
  SplitPath split = Split(path);
  if (split.name.empty() || split.name == "." || split.name == "..") {
    // A directory by its form: nothing to find in one above it.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      Failed(file, errno);
    } else {
      Describe(file, st, {});
    }
    return file;
  }
  IoStatus status;
  std::shared_ptr<FoundDirectory> dir = directories.Open(split.directory, AT_FDCWD, {}, status);
  if (dir == nullptr) {
    Failed(file, status.sysErrno, status.sysErrno != 0 ? std::string() : status.reason);
    return file;
  }
  std::string name = split.name;
  for (int links = 0;; ++links) {
    // A directory named long before may have given up its descriptor.
    HostDirectory own;
    if (!dir->Held()) {
      if (IoStatus reopened = TryOpenFoundDirectory(own, *dir); !reopened.Ok()) {
        Failed(file, reopened.sysErrno, reopened.sysErrno != 0 ? std::string() : reopened.reason);
        return file;
      }
    }
    const int at = dir->Held() ? dir->Descriptor() : own.fd;
    struct stat st {};
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Failed(file, errno, links > 0 && errno == ENOENT ? "the symbolic link leads nowhere" : "");
      return file;
    }
    if (!S_ISLNK(st.st_mode)) {
      Describe(file, st, HostEntry{{}, name, dir});
      return file;
    }
    if (links == kMostLinks) {
      Failed(file, ELOOP);
      return file;
    }
    // The link is read and followed from the directory that holds it.
    char target[PATH_MAX];
    const ssize_t length = readlinkat(at, name.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
      Failed(file, length < 0 ? errno : ENAMETOOLONG);
      return file;
    }
    const std::string leads(target, static_cast<size_t>(length));
    const SplitPath to = Split(leads);
    if (to.name.empty() || to.name == "." || to.name == "..") {
      // A link to a directory by its form.
      struct stat followed {};
      if (fstatat(at, name.c_str(), &followed, 0) != 0) {
        Failed(file, errno, errno == ENOENT ? "the symbolic link leads nowhere" : "");
      } else {
        Describe(file, followed, {});
      }
      return file;
    }
    if (leads.find('/') != std::string::npos) {
      std::shared_ptr<FoundDirectory> next =
          directories.Open(to.directory, at, JoinShown(dir->Path(), to.directory), status);
      if (next == nullptr) {
        Failed(file, status.sysErrno,
               status.sysErrno == ENOENT ? "the symbolic link leads nowhere" : "");
        return file;
      }
      dir = std::move(next);
    }
    name = to.name;
  }
}

HostFile InspectEntry(const HostEntry& entry) {
  HostFile file;
  HostDirectory own;
  int dir = -1;
  if (IoStatus status = DirectoryOf(entry, own, dir); !status.Ok()) {
    file.kind = HostFileKind::kUnreadable;
    file.reason = IoMessage(status);
    return file;
  }
  struct stat st {};
  if (fstatat(dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Failed(file, errno);
    return file;
  }
  Describe(file, st, entry);
  return file;
}

namespace {

constexpr std::string_view kRead = "cannot read";

IoStatus ReadStart(int fd, const std::string& path, std::span<uint8_t> buffer, int64_t& count) {
  count = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return IoFailure(dos_error::kAccessDenied, kRead, path, "not a regular file");
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return IoErrnoFailure(err, IoStep::kRead, kRead, path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  count = static_cast<int64_t>(done);
  return {};
}

}  // namespace

IoStatus ReadHostFileStart(std::string_view hostPath, std::span<uint8_t> buffer, int64_t& count) {
  count = 0;
  const std::string path(hostPath);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, "cannot open", path);
  return ReadStart(fd, path, buffer, count);
}

IoStatus ReadEntryStart(const HostEntry& entry, std::span<uint8_t> buffer, int64_t& count) {
  count = 0;
  const std::string path = PathOfEntry(entry);
  HostDirectory own;
  int dir = -1;
  if (IoStatus status = DirectoryOf(entry, own, dir); !status.Ok()) {
    // The directory's own message is the reason this file could not be read.
    status.reason = IoMessage(status);
    status.operation = kRead;
    status.path = path;
    return status;
  }
  const int fd =
      openat(dir, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) {
      return IoFailure(dos_error::kAccessDenied, "cannot open", path, "it is a symbolic link");
    }
    return IoErrnoFailure(errno, IoStep::kFile, "cannot open", path);
  }
  return ReadStart(fd, path, buffer, count);
}

}  // namespace quillock::platform
