// The level transform over whole buffers, byte for byte the same as EncryptByte
// and DecryptByte applied in order, but fast: many generator lanes run side by
// side in vector registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillock::cipher {

// The code paths of the transform. kAuto takes the fastest the processor has;
// the others exist so that each path can be checked against the definition.
enum class Kernel : uint8_t { kAuto, kScalar, kSse2, kAvx2 };

bool KernelSupported(Kernel kernel);

// One object per file body. Transform may be called with any split of the body
// into pieces: the position index restarts at every kBlockSize bytes of the body
// counted across calls, and the keystream runs on from call to call.
class BlockCipher {
 public:
  BlockCipher(uint8_t level, bool decrypt, uint32_t seed, Kernel kernel = Kernel::kAuto);

  // Puts the cipher where it would stand after transforming the first
  // `bodyOffset` bytes of a body begun with `seed`, without running over them.
  void Seek(uint32_t seed, uint64_t bodyOffset);

  // Encrypts or decrypts n bytes in place.
  void Transform(uint8_t* data, size_t n);
  void Transform(std::span<uint8_t> data) { Transform(data.data(), data.size()); }

  uint8_t Level() const { return level_; }
  bool Decrypting() const { return decrypt_; }
  Kernel ActiveKernel() const { return kernel_; }
  // Body bytes transformed so far (passed through, for a level without transform).
  uint64_t BodyOffset() const { return bodyOffset_; }
  // The keystream state after the last byte: what Keystream::state would hold.
  uint32_t State() const { return state_; }

 private:
  uint8_t level_;
  bool decrypt_;
  Kernel kernel_;
  uint8_t flip_;          // the XOR of level 5, 0 elsewhere
  const uint8_t* table_;  // nullptr: bytes pass unchanged
  uint32_t state_;
  uint64_t bodyOffset_ = 0;
};

// The body's bytes from `bodyOffset` on decrypted at `level` in all but the
// keystream value each one draws: the plain byte of body[i] is out[i] minus
// that value (mod 256). A level without transform draws nothing, and out is
// the body as it is. A search that tries every seed on one body takes this
// once and only each seed's values away from it.
void DecryptLessKeystream(uint8_t level, uint64_t bodyOffset, std::span<const uint8_t> body,
                          uint8_t* out);

}  // namespace quillock::cipher
