// A walk through a directory tree on the host, for the command line's
// --recursive: every entry below a directory, in a fixed order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_entry.h"

namespace quillock::platform {

enum class WalkKind {
  kFile,     // a regular file
  kLink,     // a symbolic link, to whatever: not followed
  kOther,    // a fifo, socket or device
  kProblem,  // a directory that could not be read; `reason` says why
};

struct WalkEntry {
  std::string path;  // the root and the names below it, joined with '/'
  WalkKind kind = WalkKind::kFile;
  std::string reason;
  // For a file: the directory the walk opened, held by descriptor, and the
  // file's name there. A job reaches the file through it, not by `path`.
  HostEntry entry;
};

// Every entry below the directory `root` (a host path, followed if it is a
// link itself), depth first, the names of each directory sorted bytewise,
// each given to `found` as the walk reaches it. Directories are entered, not
// listed, each opened from the one above it by descriptor; links are never
// followed, and a directory that turns into one during the walk is a
// problem. Hidden entries are included.
void WalkTree(std::string_view root, const std::function<void(WalkEntry&)>& found);

// The path the walk gave a file it found: its directory's path joined with
// its name, so a caller holding many entries need not keep each path too.
std::string WalkPathOf(const HostEntry& entry);

}  // namespace quillock::platform
