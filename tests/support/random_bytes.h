// Bytes that look random (an xorshift generator), the same for the same
// seed on every run: noise for the guard and the search to judge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillock::testing {

inline std::string RandomBytes(std::size_t n, uint64_t seed) {
  std::string bytes(n, '\0');
  uint64_t x = seed;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace quillock::testing
