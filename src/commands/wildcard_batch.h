// Every file that matches a wildcard specification, with one password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/file_job.h"
#include "platform/host_entry.h"

namespace quillock::commands {

struct MatchEntry {
  std::string name;  // as the search found it, without drive or directory; at most 20
  int64_t size = 0;
  platform::HostEntry entry;  // the file the search found, for its job
};

// Every ordinary file the typed file specification matches, in the order the
// search returns them. The collection is complete before any file is touched,
// so files the jobs create or rename are never picked up.
std::vector<MatchEntry> CollectMatches(std::string_view spec);

// The status panel is the text window and the typed specification stands on
// the "Source File:" row. Asks for the password, then runs one file job per
// match, skipping "COMMAND.COM", each under the directory part of the
// specification. Ends silently when nothing matches; the caller clears the panel.
void WildcardBatch(std::string_view spec, cipher::Direction direction);

}  // namespace quillock::commands
