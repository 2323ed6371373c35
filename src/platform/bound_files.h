// The host file operations of a job that stays bound to the file it read:
// the name is located once, the directory that holds the file is kept open,
// and every later step acts relative to that directory or through the
// descriptor of the file itself, never by reopening a path. Renaming the
// file away, putting a link in its place or saving a new version over it
// cannot redirect a step to another file; a job sees such a change by
// comparing what the name leads to with what it opened.
//
// Every operation returns its failure as an IoStatus and touches no state of
// the process, so jobs on different files may run on several threads. The
// directories are in bound_directories.cpp, the entries and files in
// bound_files.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"
#include "platform/host_entry.h"

namespace quillock::platform {

// A directory held open for the time of a job. Move-only; the destructor
// closes it.
struct HostDirectory {
  int fd = -1;
  std::string path;  // host path, for messages

  HostDirectory() = default;
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;
  ~HostDirectory();
  bool IsOpen() const { return fd >= 0; }
  // The host path of an entry in this directory.
  std::string PathOf(std::string_view name) const;
};

// A directory as a walk, or a path typed on the command line, found it:
// which directory it is and where it stands (its parent and its name there).
// It keeps a descriptor while the process can spare one; without one it is
// reached again from the nearest ancestor that kept its own, one name at a
// time without following a link, and must then be the very directory found.
// Shared by the entries found in it; read-only once the walk is past it.
class FoundDirectory {
 public:
  // The directory `path` as typed (relative to `at`, a directory descriptor,
  // or to the current directory): links followed, as the user meant them.
  // A directory that may be searched but not read is held all the same; a
  // job's own descriptor on it (TryOpenFoundDirectory) is then refused.
  // `shown` names it in messages (`path` when empty).
  static IoStatus TryOpenTop(const std::string& path, std::shared_ptr<FoundDirectory>& out,
                             int at = -100, const std::string& shown = {});
  // The subdirectory `name` of `parent`; a link there is refused, not followed.
  static IoStatus TryOpenBelow(const std::shared_ptr<const FoundDirectory>& parent,
                               std::string_view name, std::shared_ptr<FoundDirectory>& out);

  FoundDirectory(const FoundDirectory&) = delete;
  FoundDirectory& operator=(const FoundDirectory&) = delete;
  ~FoundDirectory();

  const std::string& Path() const { return path_; }
  int Depth() const { return depth_; }
  bool Held() const { return fd_ >= 0; }
  // The descriptor while it is held, for looking at an entry: -1 without.
  int Descriptor() const { return fd_; }
  // Gives up the descriptor; later users reach the directory from an
  // ancestor, or a top by its path again, checked to be the same directory.
  void Release();

 private:
  FoundDirectory() = default;
  friend IoStatus TryOpenFoundDirectory(HostDirectory& dir, const FoundDirectory& found);

  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::shared_ptr<const FoundDirectory> parent_;
  std::string name_;  // in the parent
  std::string path_;  // for messages: as typed, then joined with each name
  int depth_ = 0;
};

// A descriptor of the job's own on a found directory (for reading, so that
// it can be flushed). Refused when a name on the way is now a link, or leads
// to another directory than the one found.
IoStatus TryOpenFoundDirectory(HostDirectory& dir, const FoundDirectory& found);

// The directory of an entry: through `found` when it is set, else by the
// entry's path as TryOpenHostDirectory opens it.
IoStatus TryOpenEntryDirectory(HostDirectory& dir, const HostEntry& entry);

// The host path of an entry, for messages.
std::string PathOfEntry(const HostEntry& entry);

// Which file an entry or descriptor is and how it stood.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSec = 0;
  int64_t modifiedNsec = 0;
  int64_t changedSec = 0;  // the inode's change time: links, permissions, data
  int64_t changedNsec = 0;
  uint64_t links = 0;
  uint32_t owner = 0;
  bool regular = false;
  bool symbolicLink = false;

  bool SameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file with the same size, times and links.
  bool Unchanged(const FileStamp& other) const {
    return SameFile(other) && size == other.size && modifiedSec == other.modifiedSec &&
           modifiedNsec == other.modifiedNsec && changedSec == other.changedSec &&
           changedNsec == other.changedNsec && links == other.links;
  }
};

// Where a host path leads once symbolic links are followed: the directory
// that holds the file itself (absolute, links resolved) and the file's exact
// name there. Looks at no directory listing.
IoStatus TryLocateHostFile(std::string_view hostPath, HostEntry& entry);

// The same for an entry as a listing found it: a link there is followed to
// the file it leads to.
IoStatus TryLocateEntry(const HostEntry& listed, HostEntry& entry);

// Opens the directory at `path` for the job (for reading, so that it can be
// flushed), following no link at its last component.
IoStatus TryOpenHostDirectory(HostDirectory& dir, const std::string& path);

// Opens `name` in `dir` for reading and writing without following a link
// there. Refused unless it is a regular file whose owner write bit is set
// (checked here, so it holds for root). A file that cannot be opened for
// writing because of its immutable or append-only attribute says so.
IoStatus TryOpenEntry(DosFile& file, const HostDirectory& dir, std::string_view name);

// Creates `name` in `dir` where no entry of any kind stands (kFileExists
// when one does, a dangling link included), readable by its owner only.
IoStatus TryCreateEntry(DosFile& file, const HostDirectory& dir, std::string_view name);

IoStatus TryStampOf(DosFile& file, FileStamp& stamp);
// What `name` in `dir` is now, a link itself rather than its target.
IoStatus TryStampOfEntry(const HostDirectory& dir, std::string_view name, FileStamp& stamp);

// An exclusive advisory lock on the whole file, held by this open file until
// it is closed (an open-file-description lock: other threads and processes
// that open the file are refused). `busy` is true when another holds one
// (the status's kind is kBusy then).
IoStatus TryLockFile(DosFile& file, bool& busy);

// The attributes that forbid replacing a file or changing a directory's
// entries. None where the filesystem has no such attributes.
enum ProtectionFlag : uint32_t {
  kNoProtection = 0,
  kImmutable = 1,
  kAppendOnly = 2,
};
uint32_t ProtectionOf(const DosFile& file);
uint32_t ProtectionOf(const HostDirectory& dir);

// Whether this process may remove the entry whose stamp is `file` from `dir`
// and create others there: the directory takes writes, and in a sticky
// directory the file or the directory is ours.
IoStatus TryCanReplaceIn(const HostDirectory& dir, const FileStamp& file);

// Tells the system that the file will be read from start to end once.
void AdviseSequential(DosFile& file);

// Moves the file position to the start.
IoStatus TryRewind(DosFile& file);
// Moves the file position to `offset`.
IoStatus TrySeekTo(DosFile& file, int64_t offset);
// Cuts the file to `length` bytes.
IoStatus TryCutFile(DosFile& file, int64_t length);

// The first stretch of the file's data at or after `from` and before
// `limit`: [start, end). Holes are skipped where the filesystem can tell
// them; elsewhere all of [from, limit) is data. start == end == limit when
// no data is left there.
IoStatus TryDataExtent(DosFile& file, int64_t from, int64_t limit, int64_t& start, int64_t& end);

// The directory's entries on the disk (fsync).
IoStatus TryFlushDirectory(const HostDirectory& dir);

// Removes the entry `name` from `dir` (a link itself, not its target).
IoStatus TryRemoveEntry(const HostDirectory& dir, std::string_view name);

// Swaps the entries `a` and `b` of `dir` in one step: each name then leads
// to the file the other one led to. `unsupported` is true (and the kind
// kUnsupported) when the filesystem cannot do that (EINVAL, ENOSYS,
// EOPNOTSUPP); nothing changed then.
IoStatus TryExchangeEntries(const HostDirectory& dir, std::string_view a, std::string_view b,
                            bool& unsupported);

// Gives the file the modification time of `from` (the access time stays).
IoStatus TrySetModificationTime(DosFile& file, const FileStamp& from);

// One entry of a directory as its listing and lstat show it.
struct ListedEntry {
  std::string name;
  FileStamp stamp;  // a link itself, not its target
  bool directory = false;
};

// Every entry of `dir` but "." and "..", in no particular order.
IoStatus TryListEntries(const HostDirectory& dir, std::vector<ListedEntry>& entries);
// The same for the entries whose names `keep` accepts: only those are looked
// at and kept, so a look at a few names among many thousands costs neither
// a stat nor memory for each of the others.
IoStatus TryListMatching(const HostDirectory& dir, bool (*keep)(std::string_view name),
                         std::vector<ListedEntry>& entries);

// Opens the subdirectory `name` of `dir`, following no link there.
IoStatus TryOpenSubdirectory(HostDirectory& sub, const HostDirectory& dir, std::string_view name);

// Gives the entry `from` of `dir` the name `to` there. Never replaces
// anything: kAccessDenied when `to` exists.
IoStatus TryRenameEntry(const HostDirectory& dir, std::string_view from, std::string_view to);

}  // namespace quillock::platform
