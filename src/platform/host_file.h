// Files named on the command line are host paths typed in a shell. These
// functions look at such a file on the host before any job starts on it: what
// it is, where its temporary file would go, and how its first bytes read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillock::platform {

enum class HostFileKind { kMissing, kRegular, kDirectory, kOther, kUnreadable };

struct HostFile {
  HostFileKind kind = HostFileKind::kMissing;
  std::string reason;     // for kMissing and kUnreadable: what the system said
  bool readOnly = false;  // the owner's write bit is off, as the file services judge it
  int64_t size = 0;
  uint64_t device = 0;  // with `inode`, which file this is, through any link
  uint64_t inode = 0;
  // The directory that holds the file after links are followed, and whether
  // a temporary file can be made there.
  std::string directory;
  bool directoryWritable = false;
};

// Follows symbolic links, as opening the file would.
HostFile InspectHostFile(std::string_view hostPath);

// Reads up to buffer.size() bytes from the start of the file, opened for
// reading only (read-only files too). The count read, or -1 with `reason`.
int64_t ReadHostFileStart(std::string_view hostPath, std::span<uint8_t> buffer,
                          std::string& reason);

}  // namespace quillock::platform
