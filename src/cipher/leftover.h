// The temporary files that interrupted jobs leave ("$$$$$$$$.$$$" and its
// numbered forms), told apart and put right. With the names exchanged before
// the wipe, whatever stands under a temporary name is disposable: a partial
// or unneeded result beside the whole original, or an original (whole, half
// wiped or erased) whose result already bears its name. Only a job that
// wiped first (where names cannot be exchanged, or by an older version) can
// leave the only copy of a file under a temporary name; that job is
// finished where the file beside it that was being erased can be told for
// certain, and nothing is touched where it cannot.
#pragma once

#include <string>
#include <vector>

#include "platform/bound_files.h"

namespace quillock::cipher {

enum class LeftoverState {
  kInUse,       // a running job holds it: not a leftover
  kDisposable,  // nothing is lost with it: erased and removed by a repair
  kOnlyCopy,    // the finished result of a job that erased `partner`: the repair finishes it
  kUncertain,   // it may hold the only copy of a file: left alone, `finding` says why
};

struct Leftover {
  std::string name;  // in the directory
  std::string path;  // host path, for messages
  LeftoverState state = LeftoverState::kUncertain;
  std::string partner;  // kOnlyCopy: the erased file beside it that takes the result
  std::string finding;  // kUncertain: what was found, in plain words
};

// The leftovers in `dir` itself (not below), each judged, in name order.
platform::IoStatus FindLeftovers(const platform::HostDirectory& dir,
                                 std::vector<Leftover>& leftovers);

// The names of the leftovers in `dir` that no running job holds, in name
// order, without judging them: what a run that works there mentions.
std::vector<std::string> LeftoverNames(const platform::HostDirectory& dir);

// Puts one leftover right: a disposable one is wiped (zeros, marker) and
// removed; for the only copy the erased file beside it is wiped and removed
// and the leftover takes its name. Each step flushed. Refuses anything
// else, and anything that changed since it was judged.
platform::IoStatus RepairLeftover(const platform::HostDirectory& dir, const Leftover& leftover);

}  // namespace quillock::cipher
