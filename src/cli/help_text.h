// What `quillock --help`, `quillock COMMAND --help` and `--version` print.
#pragma once

#include <string>
#include <string_view>

#include "cli/arguments.h"

namespace quillock::cli {

// "4.01" from the build's version 4.1.x: the product's own way of writing it.
std::string ProductVersion(std::string_view buildVersion);
// "quillock 4.01"
std::string VersionText();

std::string_view ProgramHelp();
std::string_view CommandHelp(Command command);

}  // namespace quillock::cli
