// quillock info: what the header of each file says, changing nothing.
#pragma once

#include "cli/arguments.h"

namespace quillock::cli {

int RunInfo(const Arguments& a);

}  // namespace quillock::cli
