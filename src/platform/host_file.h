// Files named on the command line are host paths typed in a shell. These
// functions find such a file once, before any job starts on it: the
// directory that holds it is opened as typed and the file is looked up by
// name in it, and every later step goes through that directory. They tell
// what the file is, whether its temporary file could go beside it, and how
// its first bytes read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Finds the file `hostPath` as typed: links are followed, as opening it
// would follow them, but each is read and followed by descriptor.
HostFile InspectHostFile(std::string_view hostPath);

// What the entry a walk found is now; a link there is not followed (kOther).
HostFile InspectEntry(const HostEntry& entry);

// Reads up to buffer.size() bytes from the start of the file, opened for
// reading only (read-only files too). The count read, or -1 with `reason`.
int64_t ReadHostFileStart(std::string_view hostPath, std::span<uint8_t> buffer,
                          std::string& reason);
// The same for an entry found: opened in its directory without following a link.
int64_t ReadEntryStart(const HostEntry& entry, std::span<uint8_t> buffer, std::string& reason);

}  // namespace quillock::platform
