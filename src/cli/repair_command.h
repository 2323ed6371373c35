// quillock repair: the leftovers of interrupted jobs put right.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/targets.h"

namespace quillock::cli {

int RunRepair(const Arguments& a);

// Names on standard error, once each, the leftovers of interrupted jobs in
// the directories of the targets to be worked on, with the command that puts
// them right. Each directory is reached as its files were found.
void MentionLeftovers(const Targets& targets);

}  // namespace quillock::cli
