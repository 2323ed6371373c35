/*
 * Gives a reader stat, open, read, link and listing calls on a tree, all based on a top descriptor
 * from OpenTreeTop. The calls ending in Below take that descriptor and a relative path; StatOpen
 * and ReadNodeAt work on a file that OpenFileBelow returned. Nothing is kept between calls, so the
 * caller owns each descriptor and hands it to CloseNode. Failures carry the errno saved before any
 * cleanup could change it.
 */
#include "platform/read_only_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>

namespace quillock::platform {
namespace {

NodeTime TimeOf(const timespec& t) {
  return {static_cast<int64_t>(t.tv_sec), static_cast<int64_t>(t.tv_nsec)};
}

NodeStat NodeOf(const struct stat& st) {
  NodeStat n;
  n.device = st.st_dev;
  n.inode = st.st_ino;
  n.mode = st.st_mode;
  n.links = st.st_nlink;
  n.user = st.st_uid;
  n.group = st.st_gid;
  n.specialDevice = st.st_rdev;
  n.size = st.st_size;
  n.blockSize = st.st_blksize;
  n.blocks = st.st_blocks;
  n.accessed = TimeOf(st.st_atim);
  n.modified = TimeOf(st.st_mtim);
  n.changed = TimeOf(st.st_ctim);
  return n;
}

}  // namespace

bool IsRegularNode(const NodeStat& node) {
  return S_ISREG(node.mode);
}

bool IsDirectoryNode(const NodeStat& node) {
  return S_ISDIR(node.mode);
}

// Unlike the calls below the top, this one follows a symbolic link in `path`.
IoStatus OpenTreeTop(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, "cannot open the directory", path);
  return {};
}

IoStatus StatBelow(int top, const std::string& relative, NodeStat& node) {
  struct stat st {};
  // A link is described as itself, so its mode says link and its size is the length of its target.
  if (fstatat(top, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, "cannot look at", relative);
  }
  node = NodeOf(st);
  return {};
}

IoStatus OpenFileBelow(int top, const std::string& relative, int& fd) {
  constexpr std::string_view kOperation = "cannot open";
  // Non-blocking, so that a name that became a pipe cannot stall the server.
  fd = openat(top, relative.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kFile, kOperation, relative);
  struct stat st {};
  // The type is checked on the open descriptor, not on the name, which could come to mean another
  // entry between a check and the open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EACCES;
    close(fd);
    // With -1 here, CloseNode does nothing if the caller still passes the descriptor on.
    fd = -1;
    return IoErrnoFailure(error, IoStep::kFile, kOperation, relative);
  }
  return {};
}

IoStatus StatOpen(int fd, NodeStat& node) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return IoErrnoFailure(errno, IoStep::kFile, "cannot look at", {});
  node = NodeOf(st);
  return {};
}

// pread leaves the file position alone, so reads sharing a descriptor do not disturb each other. A
// short read is continued: of 10 bytes wanted at 100, 6 arrive, then 4 are asked for at 106; if
// that gives 0, the file has ended and `count` is 6. On an error `count` stays 0, even if the
// buffer was partly filled.
IoStatus ReadNodeAt(int fd, void* buffer, size_t size, int64_t offset, int64_t& count) {
  size_t done = 0;
  count = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t n =
        pread(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoErrnoFailure(errno, IoStep::kRead, "cannot read", {});
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  count = static_cast<int64_t>(done);
  return {};
}

IoStatus ReadLinkBelow(int top, const std::string& relative, std::string& target) {
  constexpr std::string_view kOperation = "cannot read the link";
  char text[4096];
  const ssize_t n = readlinkat(top, relative.c_str(), text, sizeof text);
  if (n < 0) return IoErrnoFailure(errno, IoStep::kFile, kOperation, relative);
  // readlinkat cuts a long target without an error, so a full buffer may be a truncated one and is
  // refused; 4095 bytes is the longest target accepted. It adds no terminating zero either, hence
  // the explicit length below.
  if (static_cast<size_t>(n) == sizeof text) {
    return IoErrnoFailure(ENAMETOOLONG, IoStep::kFile, kOperation, relative);
  }
  target.assign(text, static_cast<size_t>(n));
  return {};
}

IoStatus ListBelow(int top, const std::string& relative,
                   const std::function<void(std::string_view, uint64_t, uint32_t)>& each) {
  constexpr std::string_view kOperation = "cannot read the directory";
  const int fd = openat(top, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kListing, kOperation, relative);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return IoErrnoFailure(error, IoStep::kListing, kOperation, relative);
  }
  for (;;) {
    // Reset on every turn, since `each` may leave errno set and the null at the end would then
    // pass for a failure.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // DT_ values are the type bits of st_mode shifted down by 12.
    const uint32_t type =
        entry->d_type == DT_UNKNOWN ? 0 : static_cast<uint32_t>(DTTOIF(entry->d_type));
    // The name lies in the stream's own storage, which the next readdir may overwrite, so `each`
    // must copy it to keep it. A type of 0 means the filesystem did not tell.
    each(name, entry->d_ino, type);
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) return IoErrnoFailure(error, IoStep::kListing, kOperation, relative);
  return {};
}

void CloseNode(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace quillock::platform
