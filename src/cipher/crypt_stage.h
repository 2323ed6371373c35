// What every encryption and decryption does between the bytes it reads and
// the bytes it writes: the 12-byte header, the level it settles, the block
// cipher over the body chunk by chunk, and how much of the body has passed.
// The file job and the streams bring their own reads and writes, so that both
// put out the same bytes for the same input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/block_cipher.h"
#include "cipher/format.h"

namespace quillock::cipher {

enum class Direction { kEncrypt, kDecrypt };

class CryptStage {
 public:
  // `level` is the one to encrypt at; a decryption takes the header's.
  CryptStage(Direction direction, uint8_t level, std::string_view signature, uint32_t seed);

  bool Decrypting() const { return direction_ == Direction::kDecrypt; }

  // Encrypting: the header that goes before the body.
  std::array<uint8_t, kHeaderSize> Header() const;
  // Whether the first bytes of an input (up to kHeaderSize) carry the
  // signature, and the header's level when they do.
  bool Encrypted(std::span<const uint8_t> firstBytes, uint8_t& level) const;
  // Decrypting: reads the header from the input's first bytes and settles
  // on its level, even one outside 1 to 5 (the body then passes unchanged).
  // False when they do not carry the signature.
  bool TakeHeader(std::span<const uint8_t> firstBytes);

  uint8_t Level() const { return level_; }

  // The next piece of the body, in place. The level is settled by then.
  void Transform(std::span<uint8_t> chunk);
  // Body bytes transformed so far.
  int64_t BodyDone() const { return bodyDone_; }

 private:
  Direction direction_;
  uint8_t level_;
  std::string_view signature_;
  uint32_t seed_;
  std::optional<BlockCipher> cipher_;
  int64_t bodyDone_ = 0;
};

// bytesDone / sourceSize x 100, rounded to the nearest with halves up, for
// any 64-bit sizes; 100 when the size is not positive.
int CompletionPercent(int64_t bytesDone, int64_t sourceSize);

}  // namespace quillock::cipher
