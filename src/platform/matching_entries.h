// The entries of a directory whose names fit a rule, for a look at a few
// names among many: only those are looked at and kept, so a directory of
// many thousands of files costs neither a stat nor memory for each.
#pragma once

#include <string_view>
#include <vector>

#include "platform/bound_files.h"
#include "platform/dos_error.h"

namespace quillock::platform {

// As TryListEntries, for the entries whose names `keep` accepts.
IoStatus TryListMatching(const HostDirectory& dir, bool (*keep)(std::string_view name),
                         std::vector<ListedEntry>& entries);

}  // namespace quillock::platform
