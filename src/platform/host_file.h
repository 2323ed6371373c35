// Files named on the command line are host paths typed in a shell. These
// functions find such a file once, before any job starts on it: the
// directory that holds it is opened as typed and the file is looked up by
// name in it, and every later step goes through that directory. They tell
// what the file is, whether its temporary file could go beside it, and how
// its first bytes read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/host_entry.h"

namespace quillock::platform {

enum class HostFileKind { kMissing, kRegular, kDirectory, kOther, kUnreadable };

struct HostFile {
  HostFileKind kind = HostFileKind::kMissing;
  std::string reason;     // for kMissing and kUnreadable: what the system said
  bool readOnly = false;  // the owner's write bit is off, as the file services judge it
  int64_t size = 0;
  uint64_t device = 0;  // with `inode`, which file this is, through any link
  uint64_t inode = 0;
  // For a regular file: the directory that holds it (after a link at the
  // name is followed), held open, and its name there.
  HostEntry entry;
  // That directory's path for messages, and whether a temporary file can be
  // made there; when not, `directoryReason` says why in the system's words,
  // or names the directory's attribute.
  std::string directory;
  bool directoryWritable = false;
  std::string directoryReason;
  bool directoryAttribute = false;  // the reason is the directory's attribute
};

// The directories of the files named on one command line, each opened once
// and shared by the files named in it. Only the latest few keep their
// descriptor: the others are opened again when needed and checked to be the
// same directory, so any number of files in any number of directories fit
// in the process's descriptors.
class NamedDirectories {
 public:
  NamedDirectories();
  ~NamedDirectories();
  NamedDirectories(const NamedDirectories&) = delete;
  NamedDirectories& operator=(const NamedDirectories&) = delete;

  // `path` relative to `at` (a directory descriptor, or the current
  // directory), `shown` as messages name it (relative to the current one).
  // Null with the failure in `failure`.
  std::shared_ptr<FoundDirectory> Open(const std::string& path, int at, const std::string& shown,
                                       IoStatus& failure);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Finds the file `hostPath` as typed: links are followed, as opening it
// would follow them, but each is read and followed by descriptor.
HostFile InspectHostFile(std::string_view hostPath, NamedDirectories& directories);

// What the entry a walk found is now; a link there is not followed (kOther).
HostFile InspectEntry(const HostEntry& entry);

// Reads up to buffer.size() bytes from the start of the file, opened for
// reading only (read-only files too); `count` is what was read, 0 on a failure.
IoStatus ReadHostFileStart(std::string_view hostPath, std::span<uint8_t> buffer, int64_t& count);
// The same for an entry found: opened in its directory without following a link.
IoStatus ReadEntryStart(const HostEntry& entry, std::span<uint8_t> buffer, int64_t& count);

}  // namespace quillock::platform
