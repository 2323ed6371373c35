// Reads that start anywhere in a body: the generator jumped to the byte's
// place and the cipher put there must give exactly the bytes that decrypting
// the whole body from its start gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/keystream.h"

namespace quillock::cipher {
namespace {

// The byte-at-a-time definition, run from the first byte of the body.
std::vector<uint8_t> DecryptFromStart(uint8_t level, uint32_t seed,
                                      const std::vector<uint8_t>& body) {
  std::vector<uint8_t> plain(body);
  Keystream keystream;
  keystream.Seed(seed);
  for (size_t offset = 0; offset < plain.size(); ++offset) {
    plain[offset] = DecryptByte(level, PositionIndexAt(offset), plain[offset], keystream);
  }
  return plain;
}

TEST(KeystreamJump, SkipEqualsThatManyDraws) {
  std::mt19937 rng(7);
  const uint64_t random = rng() % 3000000;
  for (uint64_t steps :
       {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{63}, uint64_t{64}, uint64_t{5119},
        uint64_t{5120}, uint64_t{5121}, uint64_t{1000003}, random}) {
    Keystream walked;
    walked.Seed(12345);
    for (uint64_t i = 0; i < steps; ++i) walked.Next();
    EXPECT_EQ(KeystreamAt(12345, steps).state, walked.state) << steps;
  }
}

TEST(KeystreamJump, JumpsComposeAcrossTheWholeRangeOfOffsets) {
  // Far beyond what a loop can walk: a jump of a + b is a jump of a, then b.
  const uint64_t a = 0x3'0000'0001ull;
  const uint64_t b = 0x1'2345'6789ull;
  Keystream twice = KeystreamAt(66035, a);
  twice.Skip(b);
  EXPECT_EQ(twice.state, KeystreamAt(66035, a + b).state);
  // The generator has period 2^32: a full turn comes back to the start.
  EXPECT_EQ(KeystreamAt(4242, 1ull << 32).state, 4242u);
}

TEST(KeystreamJump, PositionIndexRestartsEveryBlock) {
  EXPECT_EQ(PositionIndexAt(0), 1);
  EXPECT_EQ(PositionIndexAt(5119), 5120);
  EXPECT_EQ(PositionIndexAt(5120), 1);
  EXPECT_EQ(PositionIndexAt(3ull * 5120 + 99), 100);
}

class RangeReadTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!KernelSupported(GetParam())) GTEST_SKIP() << "processor lacks this path";
  }
};

TEST_P(RangeReadTest, AnyRangeEqualsTheSameBytesOfTheWholeBody) {
  std::mt19937 rng(99 + static_cast<unsigned>(GetParam()));
  // Six blocks and a ragged end, so ranges start and stop on every side of a boundary.
  std::vector<uint8_t> body(6 * kBlockSize + 777);
  for (uint8_t& b : body) b = static_cast<uint8_t>(rng());
  for (int level : {0, 1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(level);
    const uint32_t seed = rng() % 66036;
    const std::vector<uint8_t> whole = DecryptFromStart(static_cast<uint8_t>(level), seed, body);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t boundary = kBlockSize; boundary < body.size(); boundary += kBlockSize) {
      for (size_t before : {1u, 31u, 64u}) ranges.push_back({boundary - before, before + 65});
      ranges.push_back({boundary, 1});
      ranges.push_back({boundary - 1, kBlockSize + 2});
    }
    for (int i = 0; i < 60; ++i) {
      const size_t offset = rng() % body.size();
      ranges.push_back({offset, rng() % (body.size() - offset) + 1});
    }
    ranges.push_back({body.size() - 1, 1});
    for (auto [offset, length] : ranges) {
      length = std::min(length, body.size() - offset);
      std::vector<uint8_t> piece(body.begin() + static_cast<ptrdiff_t>(offset),
                                 body.begin() + static_cast<ptrdiff_t>(offset + length));
      BlockCipher cipher(static_cast<uint8_t>(level), true, 0, GetParam());
      cipher.Seek(seed, offset);
      cipher.Transform(piece);
      ASSERT_TRUE(
          std::equal(piece.begin(), piece.end(), whole.begin() + static_cast<ptrdiff_t>(offset)))
          << "offset " << offset << ", length " << length;
      EXPECT_EQ(cipher.BodyOffset(), offset + length);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RangeReadTest,
                         ::testing::Values(Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kernel::kScalar:
                               return std::string("Scalar");
                             case Kernel::kSse2:
                               return std::string("Sse2");
                             default:
                               return std::string("Avx2");
                           }
                         });

}  // namespace
}  // namespace quillock::cipher
