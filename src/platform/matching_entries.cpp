/*
 * Walks one directory and fills the caller's vector with the stamps of the entries a predicate
 * accepts. Names are read through a stream of its own, while the stats go through the descriptor
 * the caller already holds. The vector is emptied first; when reading fails part way, it keeps
 * what was gathered until then.
 */
#include "platform/matching_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

IoStatus TryListMatching(const HostDirectory& dir, bool (*keep)(std::string_view name),
                         std::vector<ListedEntry>& entries) {
  constexpr std::string_view kOperation = "cannot read the directory";
  entries.clear();
  if (!dir.IsOpen()) return NotOpen(kOperation);
  // Opening "." gives a separate read position, so the scan starts at the first entry and leaves
  // that of dir.fd alone. Once fdopendir succeeds, closedir closes this descriptor.
  const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, dir.path);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  }
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // therefore zeroed before each call, as `keep`, fstatat or an allocation may have set it.
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !keep(name)) {
      errno = 0;
      continue;
    }
    struct stat st {};
    if (fstatat(dir.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      errno = 0;  // gone meanwhile
      continue;
    }
    ListedEntry listed;
    listed.name = std::string(name);
    listed.stamp.device = st.st_dev;
    listed.stamp.inode = st.st_ino;
    listed.stamp.size = st.st_size;
    listed.stamp.modifiedSec = st.st_mtim.tv_sec;
    listed.stamp.modifiedNsec = st.st_mtim.tv_nsec;
    listed.stamp.changedSec = st.st_ctim.tv_sec;
    listed.stamp.changedNsec = st.st_ctim.tv_nsec;
    listed.stamp.links = st.st_nlink;
    listed.stamp.owner = st.st_uid;
    listed.stamp.regular = S_ISREG(st.st_mode);
    listed.stamp.symbolicLink = S_ISLNK(st.st_mode);
    listed.directory = S_ISDIR(st.st_mode);
    entries.push_back(std::move(listed));
    errno = 0;
  }
  const int err = errno;
  closedir(stream);
  if (err != 0) return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  return {};
}

}  // namespace quillock::platform
