// The operations on the entries of a directory a job holds and on the
// files opened there; the directories themselves are in bound_directories.cpp.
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
#include <utility>
#include <vector>

#include "platform/dos_resolve_internal.h"

namespace quillock::platform {

namespace {

constexpr std::string_view kNameExists = "the name exists";

// Stamps taken by descriptor, by name and from a listing all come through here, so they can be
// compared field by field. A directory, FIFO or device has neither `regular` nor `symbolicLink`
// set.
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

// A negative descriptor gives kNoProtection, so both ProtectionOf overloads can be called on
// something that is not open. Both bits can be set at once.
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
  // Immutable is named first when both bits are set, as it forbids more. An empty answer means
  // neither is set. The views point at literals, so they stay valid after the call.
  if ((flags & kImmutable) != 0) return "has the immutable attribute";
  if ((flags & kAppendOnly) != 0) return "has the append-only attribute";
  return {};
}

// Why `name` could not be opened for writing with EPERM or EACCES, when the
// entry itself says more than the errno: its attributes (in `flags`) or its mode.
std::string_view WhyNotWritable(const HostDirectory& dir, std::string_view name, uint32_t& flags) {
  // Opened for reading only, since these attributes block writing but not reading. `flags` is
  // filled for the caller even when no reason is found.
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
  // The mode speaks only for a regular file: 0444 gives "the file is read-only", while 0644 gives
  // an empty answer and TryOpenEntry falls back to the errno.
  if (fstatat(dir.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & S_IWUSR) == 0) {
    return "the file is read-only";
  }
  return {};
}

}  // namespace

// Opens an existing regular file for reading and writing, never through a link in the last name.
// The earlier file is released before anything is checked, and `file` gets the new descriptor only
// after every check has passed, so a failed call does not leave the old file in use.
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
    // Kept in a copy because WhyNotWritable makes system calls of its own, which may overwrite
    // errno before the general failure is built from it.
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
  // A successful open is not enough. A privileged process can open a 0444 file for writing, and
  // Linux lets a FIFO be opened with O_RDWR, so type and owner's write bit are checked on the
  // descriptor itself, which no later rename can swap.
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

// Creates a new empty file, never opening one that exists. Mode 0600 keeps other users out from
// the first moment, and the umask can only take bits away from it.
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

// Looks at the entry by name without following it, so a link is stamped as the link and not as its
// target. The name may lead to another file right afterwards; TryStampOf speaks for the file
// actually open.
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

// Takes an exclusive lock without waiting. `busy` is true only when another holder stands in the
// way, which separates that case from other failures. The lock belongs to the open file, so
// closing some other descriptor of the same file does not drop it, as it would with a classic
// POSIX record lock.
IoStatus TryLockFile(DosFile& file, bool& busy) {
  constexpr std::string_view kOperation = "cannot lock";
  busy = false;
  if (!file.IsOpen()) return NotOpen(kOperation);
  // The zeroed struct matters: F_OFD_SETLK requires l_pid to be 0 and answers EINVAL otherwise,
  // which would lead to the flock path below.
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
    return IoFailure(IoKind::kBusy, dos_error::kAccessDenied, kOperation, file.hostPath,
                     "in use by another job");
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

// Renaming and deleting change the directory, not the file, so the directory's write and search
// permission is what counts. AT_EACCESS asks for the effective user, as the kernel does for the
// real operation; plain access checks use the real one.
IoStatus TryCanReplaceIn(const HostDirectory& dir, const FileStamp& file) {
  constexpr std::string_view kOperation = "cannot replace a file in";
  if (!dir.IsOpen()) return NotOpen(kOperation);
  if (faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, dir.path);
  }
  struct stat st {};
  if (fstat(dir.fd, &st) != 0) return IoErrnoFailure(errno, IoStep::kFile, kOperation, dir.path);
  const uid_t me = geteuid();
  // In a sticky directory only root, the directory's owner or the file's owner may replace an
  // entry. With mode 1777 and directory owner 0, user 1000 is refused for a file of owner 1001 but
  // passes for one of its own.
  if ((st.st_mode & S_ISVTX) != 0 && me != 0 && me != st.st_uid && me != file.owner) {
    return IoFailure(dos_error::kAccessDenied, kOperation, dir.path,
                     "someone else's file in a sticky directory");
  }
  return {};
}

void AdviseSequential(DosFile& file) {
  // Length 0 means up to the end of the file.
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

// The descriptor has a single position for reads and writes, so this moves both. TryDataExtent
// moves it as well.
IoStatus TrySeekTo(DosFile& file, int64_t offset) {
  constexpr std::string_view kOperation = "cannot seek in";
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

// Cutting does not move the position: a write after a cut lands where the position was and leaves
// a hole if that is beyond the new end. A length above the current size extends the file with
// zeros.
IoStatus TryCutFile(DosFile& file, int64_t length) {
  constexpr std::string_view kOperation = "cannot cut";
  if (!file.IsOpen()) return NotOpen(kOperation);
  if (ftruncate(file.fd, static_cast<off_t>(length)) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

// Finds the first stretch of data in [from, limit). With limit 100000 and data only in 4096 to
// 8192, a call from 0 gives start 4096 and end 8192, and a call from 8192 gives 100000 for both,
// which means no data is left. The search moves the file position, so seek before the next
// sequential read or write.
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
      // `end` is already `limit`, so the whole range counts as data and none is skipped by
      // mistake.
      start = from;
      return {};
    }
    return IoErrnoFailure(errno, IoStep::kRead, kOperation, file.hostPath);
  }
  // Data that begins at or beyond the limit is outside the range; both results stay at `limit`.
  if (data >= limit) return {};
  // The end of the file counts as a hole, so a file without holes still gets an answer. The result
  // is then held to `limit`.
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
  // Makes created, renamed and removed names durable, which flushing the files alone does not
  // ensure. EINVAL means the filesystem cannot sync a directory, and it is accepted as success.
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
  // Flag 0 removes anything but a directory; a link is removed itself, not its target. A file
  // still open somewhere keeps its content until the last descriptor closes.
  if (unlinkat(dir.fd, entry.c_str(), 0) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, path);
  }
  return {};
}

// Entries come in the directory's own order, unsorted. After a failure while reading, `entries`
// may hold those found so far, so the status has to be checked first.
IoStatus TryListMatching(const HostDirectory& dir, bool (*keep)(std::string_view name),
                         std::vector<ListedEntry>& entries) {
  constexpr std::string_view kOperation = "cannot read the directory";
  entries.clear();
  if (!dir.IsOpen()) return NotOpen(kOperation);
  // Opened anew instead of duplicated: a duplicate would share the read position, and a second
  // listing would begin where the first ended. It also lets closedir close this descriptor while
  // `dir` stays open.
  const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kPath, kOperation, dir.path);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    // The stream takes over the descriptor only on success, so here it still has to be closed.
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It has
  // to be zero before each call.
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    struct stat st {};
    // An entry gone meanwhile is passed over; errno then speaks of readdir alone.
    if (name != "." && name != ".." && keep(name) &&
        fstatat(dir.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      ListedEntry listed;
      listed.name = std::string(name);
      FillStamp(st, listed.stamp);
      listed.directory = S_ISDIR(st.st_mode);
      entries.push_back(std::move(listed));
    }
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int err = errno;
  closedir(stream);
  if (err != 0) return IoErrnoFailure(err, IoStep::kPath, kOperation, dir.path);
  return {};
}

IoStatus TryListEntries(const HostDirectory& dir, std::vector<ListedEntry>& entries) {
  return TryListMatching(
      dir, [](std::string_view) { return true; }, entries);
}

// Swaps two existing names in one atomic step, so neither name is ever absent. `unsupported` tells
// the caller that the system or filesystem lacks the exchange, as opposed to a failure with these
// entries.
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
  IoStatus status = IoErrnoFailure(err, IoStep::kFile, operation, dir.PathOf(b));
  if (unsupported) status.kind = IoKind::kUnsupported;
  return status;
}

IoStatus TrySetModificationTime(DosFile& file, const FileStamp& from) {
  constexpr std::string_view kOperation = "cannot set the modification time of";
  if (!file.IsOpen()) return NotOpen(kOperation);
  timespec times[2] = {};
  // The access time is left as it is. Setting the modification time also updates the change time,
  // so a stamp taken before this call no longer matches the file.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(from.modifiedSec);
  times[1].tv_nsec = static_cast<long>(from.modifiedNsec);
  if (futimens(file.fd, times) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kOperation, file.hostPath);
  }
  return {};
}

// Renames within one directory and never replaces `to`: a name already taken gives IoKind::kExists
// on both ways below.
IoStatus TryRenameEntry(const HostDirectory& dir, std::string_view from, std::string_view to) {
  const std::string fromPath = dir.PathOf(from);
  const std::string toPath = dir.PathOf(to);
  const std::string operation = "cannot rename " + fromPath + " to";
  if (!dir.IsOpen()) return NotOpen(operation);
  const IoStatus taken =
      IoFailure(IoKind::kExists, dos_error::kAccessDenied, operation, toPath, kNameExists);
  const std::string a(from);
  const std::string b(to);
  if (renameat2(dir.fd, a.c_str(), dir.fd, b.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return taken;
  // These three errors say that the no-replace flag is not available here; anything else is a real
  // failure, and the fallback is not tried.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
  }
  // No no-replace rename here: a hard link fails on an existing name too.
  if (linkat(dir.fd, a.c_str(), dir.fd, b.c_str(), 0) != 0) {
    if (errno == EEXIST) return taken;
    return IoErrnoFailure(errno, IoStep::kFile, operation, toPath);
  }
  // Until this succeeds both names lead to the same file. If it fails, the new name is taken back
  // so that the file keeps only its old one, with the errno saved first because the second
  // unlinkat may overwrite it.
  if (unlinkat(dir.fd, a.c_str(), 0) != 0) {
    const int err = errno;
    unlinkat(dir.fd, b.c_str(), 0);
    return IoErrnoFailure(err, IoStep::kFile, operation, toPath);
  }
  return {};
}

}  // namespace quillock::platform
