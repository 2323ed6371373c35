// How the command line speaks: host names as typed, made safe for a
// terminal, and one line per problem on standard error, prefixed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quillock::cli {

// Control characters in a name must not reach the terminal as commands.
inline std::string Shown(std::string_view text) {
  return platform::Printable(text);
}

// "quillock: FILE: what", the file shown safely.
inline std::string FileLine(std::string_view file, std::string_view what) {
  return "quillock: " + Shown(file) + ": " + std::string(what);
}

inline void Complain(std::string_view file, std::string_view reason) {
  std::fprintf(stderr, "%s\n", FileLine(file, reason).c_str());
}

inline void Complain(std::string_view message) {
  std::fprintf(stderr, "quillock: %s\n", std::string(message).c_str());
}

}  // namespace quillock::cli
