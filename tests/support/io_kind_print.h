// Failure kinds by name in a test's output, where gtest would print a number.
#pragma once

#include <cstddef>
#include <iterator>
#include <ostream>

#include "platform/io_status.h"

namespace quillock::platform {

inline void PrintTo(IoKind kind, std::ostream* os) {
  static constexpr const char* kNames[] = {"ok",          "not found", "exists",      "access",
                                           "no space",    "io",        "interrupted", "busy",
                                           "unsupported", "same file", "other"};
  const auto index = static_cast<std::size_t>(kind);
  *os << (index < std::size(kNames) ? kNames[index] : "?");
}

}  // namespace quillock::platform
