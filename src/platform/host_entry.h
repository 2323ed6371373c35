// An entry as a directory listing found it on the host: the directory that
// holds it and its exact host name. The layers above carry it from a listing
// to a job without looking inside, so a job needs no second lookup.
#pragma once

#include <string>

namespace quillock::platform {

struct HostEntry {
  std::string directory;  // host path of the directory, absolute
  std::string name;       // the entry's exact host name in it
  friend bool operator==(const HostEntry&, const HostEntry&) = default;
};

}  // namespace quillock::platform
