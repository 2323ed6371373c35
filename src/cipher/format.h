// The constants of the encrypted file format. Files written with other values
// would not decrypt anywhere else, so every number the cipher uses lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillock::cipher {

// Keystream generator: state := state * kMultiplier + kIncrement (mod 2^32),
// value := (state >> 16) mod kKeystreamRange.
constexpr uint32_t kMultiplier = 134775813;  // 08088405h
constexpr uint32_t kIncrement = 1;
constexpr uint32_t kKeystreamRange = 255;

// The position index j runs from 1 to kBlockSize and restarts with every block
// of plain data.
constexpr size_t kBlockSize = 5120;

// Levels 1 to 5 transform; every other level passes bytes unchanged.
constexpr uint8_t kFirstLevel = 1;
constexpr uint8_t kLastLevel = 5;
constexpr int kLevelBase = 27;       // added at every level but 4
constexpr int kQDivisor = 93;        // Q = round(sqrt(j / 93))
constexpr uint8_t kMaskedLevel = 5;  // the one level that also XORs kLevel5Mask
constexpr uint8_t kLevel5Mask = 0xA0;

// The 12-byte header: signature, marker, level digit, two filler bytes.
constexpr size_t kHeaderSize = 12;
// The signature this program writes: ProgramState starts with it, and the
// command line, which has no program state, passes it itself.
constexpr std::string_view kSignature = "Quillock";
constexpr size_t kSignatureSize = 8;
constexpr size_t kMarkerOffset = 8;
constexpr uint8_t kMarker = 0x1A;  // Ctrl-Z stops a DOS "type" before the body
constexpr size_t kLevelDigitOffset = 9;

constexpr bool IsTransformLevel(uint8_t level) {
  return level >= kFirstLevel && level <= kLastLevel;
}

}  // namespace quillock::cipher
