// Texts are code page 437 bytes with a declared maximum length; storing a
// longer text keeps its first characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillock::platform {

inline std::string CutText(std::string_view text, std::size_t maximum) {
  return std::string(text.substr(0, maximum));
}

}  // namespace quillock::platform
