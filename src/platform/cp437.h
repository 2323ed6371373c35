// The PC character set (code page 437) and its Unicode and ASCII faces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillock::platform {

// 0 is U+0000 (shown as a blank); every other code has its own code point.
char32_t Cp437ToUnicode(uint8_t code);
// The code whose character this is, if code page 437 has it.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);
// A readable printable ASCII stand-in: boxes become + - |, accents drop.
char Cp437ToAscii(uint8_t code);
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace quillock::platform
