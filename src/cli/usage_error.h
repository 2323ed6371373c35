// A command line the program cannot take: the problem, and where to read
// more, on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/messages.h"

namespace quillock::cli {

constexpr int kUsageStatus = 2;

inline int UsageError(Command command, std::string_view message) {
  Complain(message);
  const std::string name = command == Command::kNone ? "" : std::string(" ") + CommandName(command);
  std::fprintf(stderr, "Try 'quillock%s --help' for more information.\n", name.c_str());
  return kUsageStatus;
}

}  // namespace quillock::cli
