// A walk through a directory tree on the host, for the command line's
// --recursive: every entry below a directory, in a fixed order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
};

// Every entry below the directory `root` (a host path, followed if it is a
// link itself), depth first, the names of each directory sorted bytewise;
// directories are entered, not listed, and links are never followed.
// Hidden entries are included.
std::vector<WalkEntry> WalkTree(std::string_view root);

}  // namespace quillock::platform
