// What a search over every seed takes from the cipher: the values many seeds
// draw side by side, and a body decrypted but for those values. Both must
// give exactly what the byte-at-a-time definition gives.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/keystream.h"

namespace quillock::cipher {
namespace {

TEST(KeystreamValuesOfSeeds, EachSeedDrawsWhatItsOwnGeneratorDraws) {
  struct Case {
    uint32_t firstSeed;
    size_t seeds;
    uint64_t firstPosition;
    size_t positions;
  };
  // Seeds at both ends of the hashes and past them, rows that start at the
  // body's start, across a block boundary and far in, odd widths.
  const Case cases[] = {
      {0, 64, 0, 64},
      {65980, 68, 0, 20},
      {4242, 3, 5110, 15},
      {0xFFFFFFF0u, 33, 1000003, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstSeed);
    const size_t stride = c.seeds + 7;
    std::vector<uint8_t> values(c.positions * stride, 0xEE);
    KeystreamValuesOfSeeds(c.firstSeed, c.seeds, c.firstPosition, c.positions, values.data(),
                           stride);
    for (size_t k = 0; k < c.seeds; ++k) {
      Keystream keystream = KeystreamAt(c.firstSeed + static_cast<uint32_t>(k), c.firstPosition);
      for (size_t p = 0; p < c.positions; ++p) {
        ASSERT_EQ(values[p * stride + k], keystream.Next()) << "seed +" << k << ", position " << p;
      }
    }
    // Nothing is written between the rows.
    for (size_t p = 0; p < c.positions; ++p) {
      for (size_t k = c.seeds; k < stride; ++k) ASSERT_EQ(values[p * stride + k], 0xEE);
    }
  }
}

TEST(DecryptLessKeystream, TakingTheDrawnValueAwayGivesTheDecryptedByte) {
  std::mt19937 rng(31);
  std::vector<uint8_t> body(2 * kBlockSize + 300);
  for (uint8_t& b : body) b = static_cast<uint8_t>(rng());
  for (int level : {0, 1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(level);
    const auto l = static_cast<uint8_t>(level);
    const uint32_t seed = rng() % 66036;
    for (uint64_t offset : {uint64_t{0}, uint64_t{kBlockSize - 5}, uint64_t{kBlockSize + 17}}) {
      std::vector<uint8_t> less(body.size() - offset);
      DecryptLessKeystream(l, offset, std::span<const uint8_t>(body).subspan(offset), less.data());
      Keystream keystream = KeystreamAt(seed, offset);
      Keystream drawn = keystream;
      for (size_t i = 0; i < less.size(); ++i) {
        const uint8_t plain =
            DecryptByte(l, PositionIndexAt(offset + i), body[offset + i], keystream);
        const int value = IsTransformLevel(l) ? drawn.Next() : 0;
        ASSERT_EQ(static_cast<uint8_t>(less[i] - value), plain) << "offset " << offset + i;
      }
    }
  }
}

}  // namespace
}  // namespace quillock::cipher
