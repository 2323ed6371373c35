// quillock encrypt, decrypt and check: the files named (and the trees, with
// --recursive), each in place, to standard output, or into an output tree.
#pragma once

#include "cli/arguments.h"

namespace quillock::cli {

int RunBatch(const Arguments& a);

}  // namespace quillock::cli
