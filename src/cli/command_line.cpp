#include "cli/command_line.h"

#include <cstdio>
#include <cstring>

namespace quillock::cli {

int RunCommandLine(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("quillock " QUILLOCK_VERSION);
    return 0;
  }
  std::fputs("usage: quillock [--help | --version]\n", stderr);
  return 2;
}

}  // namespace quillock::cli
