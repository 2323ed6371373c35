// The 12-byte header in front of every encrypted file: the signature, 1Ah, the
// level as one digit and two zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cipher/format.h"

namespace quillock::cipher {

// The signature is cut or padded with zero bytes to its 8 header bytes; the
// level is written as the first digit of its decimal form.
std::array<uint8_t, kHeaderSize> MakeHeader(uint8_t level, std::string_view signature);

struct HeaderCheck {
  bool encrypted = false;
  uint8_t level = 0;  // 0..9; 0 also for a byte that is not a digit
};

// firstBytes: the first kHeaderSize bytes of a file, or all of a shorter file.
// Only the signature decides; the marker and the filler are not examined.
HeaderCheck CheckHeader(std::span<const uint8_t> firstBytes, std::string_view signature);

}  // namespace quillock::cipher
