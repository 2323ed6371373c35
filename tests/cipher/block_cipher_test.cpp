/*
 * Checks each kernel of the block cipher against a plain byte-by-byte model, and then against
 * itself by decrypting what it encrypted. The model and the cipher start from the same seed, and
 * both the bytes and the final keystream state must agree. Bodies are cut into random pieces, so a
 * kernel has to carry its position and state across calls. The random generators have fixed seeds,
 * so a failure repeats.
 */
#include "cipher/block_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cipher/keystream.h"

namespace quillock::cipher {
namespace {

// The byte-at-a-time definition over a whole body.
std::vector<uint8_t> Reference(uint8_t level, bool decrypt, uint32_t seed,
                               std::vector<uint8_t> body, uint32_t& finalState) {
  Keystream keystream;
  keystream.Seed(seed);
  for (size_t offset = 0; offset < body.size(); ++offset) {
    // The position is 1-based and starts again with each block, while the keystream runs on: with
    // blocks of 5120, offset 5119 gives 5120 and offset 5120 gives 1.
    const int j = static_cast<int>(offset % kBlockSize) + 1;
    body[offset] = decrypt ? DecryptByte(level, j, body[offset], keystream)
                           : EncryptByte(level, j, body[offset], keystream);
  }
  finalState = keystream.state;
  return body;
}

// Equal vectors give their size, so callers compare the result with size() and a failure prints an
// offset instead of the whole body.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                             a.begin());
}

// Piece sizes around the vector widths and the block size, mixed with random ones.
std::vector<size_t> RandomSplit(size_t total, std::mt19937& rng) {
  static constexpr size_t kEdges[] = {0,  1,  15, 16,  17,   31,   32,  33,
                                      63, 64, 65, 127, 5119, 5120, 5121};
  std::vector<size_t> pieces;
  while (total > 0) {
    size_t piece = rng() % 2 == 0 ? kEdges[rng() % std::size(kEdges)] : rng() % 12000;
    // Cutting to what is left makes the pieces add up to total exactly. A piece of 0 is kept,
    // which also tests an empty call.
    piece = std::min(piece, total);
    pieces.push_back(piece);
    total -= piece;
  }
  return pieces;
}

// The names become part of the test names, so they must stay unique and free of spaces and
// punctuation.
std::string KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return "Scalar";
    case Kernel::kSse2:
      return "Sse2";
    case Kernel::kAvx2:
      return "Avx2";
    default:
      return "Auto";
  }
}

}  // namespace

// Found by argument lookup, so it cannot live in the unnamed namespace.
void PrintTo(Kernel kernel, std::ostream* os) {
  *os << KernelName(kernel);
}

namespace {

class BlockCipherTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so an unsupported kernel is never called.
    if (!KernelSupported(GetParam())) GTEST_SKIP() << "processor lacks this path";
  }
};

TEST_P(BlockCipherTest, MatchesByteDefinitionForAnySplit) {
  std::mt19937 rng(20240611u + static_cast<unsigned>(GetParam()));
  // Levels outside 1 to 5 must match the model too.
  for (int level : {0, 1, 2, 3, 4, 5, 6, 9, 255}) {
    for (bool decrypt : {false, true}) {
      for (int trial = 0; trial < 3; ++trial) {
        const uint32_t seed = rng();
        std::vector<uint8_t> body(2 * kBlockSize + rng() % (3 * kBlockSize));
        for (auto& b : body) b = static_cast<uint8_t>(rng());
        uint32_t expectedState = 0;
        // Reference works on its own copy, so body is still the input when the cipher transforms
        // it in place.
        const auto expected =
            Reference(static_cast<uint8_t>(level), decrypt, seed, body, expectedState);

        BlockCipher cipher(static_cast<uint8_t>(level), decrypt, seed, GetParam());
        size_t at = 0;
        for (size_t piece : RandomSplit(body.size(), rng)) {
          cipher.Transform(body.data() + at, piece);
          at += piece;
          ASSERT_EQ(cipher.BodyOffset(), at);
        }
        ASSERT_EQ(FirstDifference(body, expected), body.size())
            << "level " << level << " decrypt " << decrypt << " seed " << seed;
        EXPECT_EQ(cipher.State(), expectedState);
      }
    }
  }
}

TEST_P(BlockCipherTest, DecryptUndoesEncryptInOneCall) {
  std::mt19937 rng(7);
  // The extra 100 bytes make the body end in a partial block.
  std::vector<uint8_t> plain(3 * kBlockSize + 100);
  for (auto& b : plain) b = static_cast<uint8_t>(rng());
  for (uint8_t level = 1; level <= 5; ++level) {
    auto data = plain;
    BlockCipher encrypt(level, false, 0xFFFFFFFFu, GetParam());
    encrypt.Transform(data);
    EXPECT_NE(data, plain);
    BlockCipher decrypt(level, true, 0xFFFFFFFFu, GetParam());
    decrypt.Transform(data);
    EXPECT_EQ(FirstDifference(data, plain), plain.size()) << "level " << int{level};
    EXPECT_EQ(decrypt.State(), encrypt.State());
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlockCipherTest,
                         ::testing::Values(Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2,
                                           Kernel::kAuto),
                         [](const auto& info) { return KernelName(info.param); });

}  // namespace
}  // namespace quillock::cipher
