// The twelve bytes an encrypted file starts with, written out by hand as the
// format stores them (signature, 1Ah, level digit, two zero bytes), for the
// tests that make such a file or look for one.
#pragma once

#include <string>
#include <string_view>

namespace quillock::testing {

inline std::string HeaderBytes(char level, std::string_view signature = "Quillock") {
  std::string header(signature);
  header += '\x1a';
  header += level;
  header += std::string(2, '\0');
  return header;
}

// Whether `content` starts with a header of the program's signature; given
// a level digit, of that level too.
inline bool StartsWithHeader(std::string_view content, char level = 0) {
  const std::string header = HeaderBytes(level);
  if (content.size() < header.size() || content.substr(0, 9) != header.substr(0, 9)) return false;
  return level == 0 || content[9] == level;
}

}  // namespace quillock::testing
