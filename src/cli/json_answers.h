// What info and check say about each file, as one JSON object a line for
// --json (the fields are named in the man page).
#pragma once

#include <string>
#include <string_view>

#include "cli/dispatcher.h"
#include "cli/file_work.h"
#include "cli/targets.h"

namespace quillock::cli {

// {"path", "error"}: a file that could not be looked at, and why.
std::string ErrorJson(std::string_view path, std::string_view reason);

// info: {"path", "encrypted", "level", "size", "body_size"}, or ErrorJson.
std::string InfoJson(const Target& target);

// check: {"path", "encrypted", "level", "size", "verdict"}, or ErrorJson;
// the exit status counts as CheckWork's does.
FileReport CheckJsonWork(const Target& target, const WorkSettings& settings);

}  // namespace quillock::cli
