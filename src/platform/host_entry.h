// An entry as a directory listing found it on the host: the directory that
// holds it and its exact host name. The layers above carry it from a listing
// to a job without looking inside, so a job needs no second lookup.
#pragma once

#include <memory>
#include <string>

namespace quillock::platform {

class FoundDirectory;

struct HostEntry {
  // Host path of the directory, absolute; empty when `found` is set, which
  // has the path as typed or walked, for messages.
  std::string directory;
  std::string name;  // the entry's exact host name in it
  // The directory held by descriptor as the command line or a walk found it:
  // a job reaches the entry through it and looks up no path.
  std::shared_ptr<const FoundDirectory> found = nullptr;
  friend bool operator==(const HostEntry&, const HostEntry&) = default;
};

}  // namespace quillock::platform
