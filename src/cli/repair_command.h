// quillock repair: the leftovers of interrupted jobs put right.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace quillock::cli {

int RunRepair(const Arguments& a);

// Names on standard error, once each, the leftovers of interrupted jobs in
// the directories of `paths` (files to be worked on), with the command that
// puts them right.
void MentionLeftovers(const std::vector<std::string>& paths);

}  // namespace quillock::cli
