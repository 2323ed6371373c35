/*
 * Writes a result under a temporary name and moves it to its final one. Open splits the path,
 * keeps a descriptor of the directory and creates the temporary file there; the caller writes
 * through Fd(), then calls Commit once. Later steps name entries relative to that directory
 * descriptor. A non-empty `temporary_` means the object still has a file to remove, which the
 * destructor does unless Commit got as far as the rename.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillock::platform {
namespace {

// The job's own temporary names, which a walk and a repair know to leave or
// clear: "$$$$$$$$.$$$", "$$$$$$$1.$$$", ...
constexpr int kTemporaryNames = 10000;

std::string TemporaryName(int n) {
  // The stem keeps eight characters: 12 gives "$$$$$$12.$$$". Numbers stay below kTemporaryNames,
  // so at most four digits are taken from the eight.
  if (n == 0) return "$$$$$$$$.$$$";
  std::string digits = std::to_string(n);
  return std::string(8 - digits.size(), '$') + digits + ".$$$";
}

constexpr std::string_view kWrite = "cannot write";

// mkdir -p of `directory`; an entry that exists already is left to the open
// that follows to judge.
IoStatus MakeDirectories(const std::string& directory) {
  // Starting at 1 keeps a leading slash from yielding an empty prefix. For "a/b" the prefixes are
  // "a" at 1 and "a/b" at 3, where `at` equals the size and stands for a closing slash.
  for (size_t at = 1; at <= directory.size(); ++at) {
    if (at < directory.size() && directory[at] != '/') continue;
    const std::string prefix = directory.substr(0, at);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      return IoErrnoFailure(errno, IoStep::kPath, "cannot make the directory", prefix);
    }
  }
  return {};
}

// The descriptor is forgotten even when close fails, so a later call, such as the destructor's,
// cannot close a number that has been reused since.
int Close(int& fd) {
  const int result = fd >= 0 ? close(fd) : 0;
  fd = -1;
  return result;
}

// Gives `from` the name `to` in `dir` only where no entry has it. Where the
// filesystem cannot rename that way, a second link and the removal of the
// first do the same.
int RenameWithoutReplacing(int dir, const std::string& from, const std::string& to) {
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean that the flag or the call is not supported. Others, EEXIST among
  // them, go back to the caller; linkat also fails with EEXIST on a taken name, so both ways
  // report it alike.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  unlinkat(dir, from.c_str(), 0);
  return 0;
}

}  // namespace

IoStatus StampOfSource(std::string_view path, SourceStamp& stamp) {
  struct stat st {};
  const std::string name(path);
  if (stat(name.c_str(), &st) != 0)
    return IoErrnoFailure(errno, IoStep::kFile, "cannot look at", name);
  stamp.permissions = st.st_mode & 0777;
  stamp.accessedSec = st.st_atim.tv_sec;
  stamp.accessedNsec = st.st_atim.tv_nsec;
  stamp.modifiedSec = st.st_mtim.tv_sec;
  stamp.modifiedNsec = st.st_mtim.tv_nsec;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  return {};
}

bool EntryExists(std::string_view path) {
  struct stat st {};
  return lstat(std::string(path).c_str(), &st) == 0;
}

OutputFile::~OutputFile() {
  Close(fd_);
  // The directory has to be still open here, as the temporary name is relative to it.
  if (!temporary_.empty() && directoryFd_ >= 0) unlinkat(directoryFd_, temporary_.c_str(), 0);
  Close(directoryFd_);
}

IoStatus OutputFile::Open(std::string_view path) {
  const std::string full(path);
  path_ = full;
  const size_t slash = full.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  name_ = slash == std::string::npos ? full : full.substr(slash + 1);
  if (IoStatus made = MakeDirectories(directory); !made.Ok()) return made;
  directoryFd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd_ < 0) {
    return IoErrnoFailure(errno, IoStep::kPath, "cannot open the directory", directory);
  }
  // O_EXCL makes a taken name fail with EEXIST, which moves on to the next number; any other error
  // would repeat for each name, so it ends the search.
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string candidate = TemporaryName(n);
    fd_ = openat(directoryFd_, candidate.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return {};
    }
    if (errno != EEXIST) break;
  }
  return IoErrnoFailure(errno, IoStep::kPath, "cannot make a temporary file in", directory);
}

IoStatus OutputFile::Commit(const SourceStamp& stamp, bool replace) {
  if (fd_ < 0 || temporary_.empty()) return IoErrnoFailure(EBADF, IoStep::kWrite, kWrite, path_);
  const auto taken = [&] {
    return IoFailure(IoKind::kExists, dos_error::kFileExists, kWrite, path_, "the name exists");
  };
  const timespec times[2] = {{stamp.accessedSec, stamp.accessedNsec},
                             {stamp.modifiedSec, stamp.modifiedNsec}};
  // The times are set after the caller's last write, which would change them, and before fsync, so
  // that the flush covers them. Closing before the rename lets a late write error surface while
  // the final name is still untouched.
  if (fchmod(fd_, stamp.permissions) != 0 || futimens(fd_, times) != 0 || fsync(fd_) != 0 ||
      Close(fd_) != 0) {
    return IoErrnoFailure(errno, IoStep::kWrite, kWrite, path_);
  }
  struct stat there {};
  const bool exists = fstatat(directoryFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  // Device and inode are compared, not paths, so another hard link to the source is caught too.
  // This comes before `replace` is looked at, which therefore cannot override it.
  if (exists && there.st_dev == stamp.device && there.st_ino == stamp.inode) {
    return IoFailure(IoKind::kSameFile, dos_error::kAccessDenied, kWrite, path_,
                     "the result's name is the source itself");
  }
  if (exists && !replace) return taken();
  int err = 0;
  if (replace) {
    err = renameat(directoryFd_, temporary_.c_str(), directoryFd_, name_.c_str()) == 0 ? 0 : errno;
  } else {
    // An entry that appeared after the look above ends in EEXIST here and is reported as taken.
    err = RenameWithoutReplacing(directoryFd_, temporary_, name_);
  }
  if (err == EEXIST) return taken();
  if (err != 0) return IoErrnoFailure(err, IoStep::kWrite, kWrite, path_);
  // From here the file belongs to its final name. A failure of the directory flush below is still
  // reported, but the result stays in place.
  temporary_.clear();
  if (fsync(directoryFd_) != 0) {
    IoStatus status = IoErrnoFailure(errno, IoStep::kWrite, kWrite, path_);
    status.reason = "the directory was not flushed: " + status.reason;
    return status;
  }
  return {};
}

}  // namespace quillock::platform
