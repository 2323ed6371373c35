// The one way this program runs a FUSE file system: the mount options, the
// kernel's caching and the threads of the loop. The view uses it, and so does
// the bench's passthrough floor, so that the two are measured alike.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <string>

namespace quillock::mount {

// Read-only, the kernel checking permissions from the modes shown.
std::string MountOptions(const std::string& fsName);

// Called from the file system's init: what the kernel may cache and how much it reads at once.
void TuneConnection(fuse_conn_info* connection, fuse_config* config);

struct SessionEnd {
  bool mounted = false;
  std::string error;  // when not mounted
  int signal = 0;     // the break signal that ended the loop, 0 for an unmount
};

// Mounts `operations` at `mountPoint`, goes to the background unless
// `foreground` once the mount is up, and serves requests on several threads
// until an unmount or a break signal; unmounts before it returns.
SessionEnd RunSession(const fuse_operations& operations, void* data, const std::string& mountPoint,
                      const std::string& options, bool foreground);

}  // namespace quillock::mount
