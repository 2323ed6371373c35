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

// A host name (or a message holding one) as it may go to a terminal: every
// control character (C0, DEL, and C1 both as a raw byte and encoded in
// UTF-8) and every byte that is not part of valid UTF-8 becomes '?', so a
// name cannot move the cursor or send the terminal a command. Printable
// UTF-8 passes as it is.
std::string Printable(std::string_view text);

}  // namespace quillock::platform
