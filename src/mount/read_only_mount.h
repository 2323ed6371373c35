// `quillock mount`: the tree SOURCE shown read-only at MOUNTPOINT through
// libfuse 3, every encrypted file that opens decrypted on the fly.
#pragma once

#include <string>

#include "mount/source_view.h"

namespace quillock::mount {

struct MountRequest {
  std::string source;
  std::string mountPoint;
  bool foreground = false;  // else the process goes to the background once the view is up
  ViewSettings view;
};

struct MountEnd {
  bool mounted = false;  // else `error` says why not
  std::string error;
  int signal = 0;            // the signal that ended the view; 0 for an unmount
  bool interrupted = false;  // a break signal came before the view was up
};

// Judges the tree, mounts the view and serves it until it is unmounted
// (fusermount3 -u) or a break signal (Ctrl-C, SIGTERM, SIGHUP) ends it; the
// view is unmounted on every end that returns.
MountEnd ServeMount(const MountRequest& request);

}  // namespace quillock::mount
