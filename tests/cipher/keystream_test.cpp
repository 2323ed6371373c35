#include "cipher/keystream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/block_cipher.h"

namespace quillock::cipher {
namespace {

TEST(Keystream, FirstValuesFromSeedZero) {
  const struct {
    int value;
    uint32_t state;
  } steps[] = {{0, 0x00000001},  {16, 0x08088406}, {74, 0xDC6DAC1F},
               {16, 0x33DC589C}, {36, 0x45DE2B0D}, {157, 0xABF18B42}};
  Keystream keystream;
  keystream.Seed(0);
  for (const auto& step : steps) {
    EXPECT_EQ(keystream.Next(), step.value);
    EXPECT_EQ(keystream.state, step.state);
  }
}

TEST(Keystream, OtherRangeStepsTheSameGenerator) {
  Keystream keystream;
  keystream.Seed(0);
  EXPECT_EQ(keystream.Next(223), 0);
  EXPECT_EQ(keystream.Next(223), 0x0808 % 223);
  EXPECT_EQ(keystream.Next(223), 0xDC6D % 223);
  EXPECT_EQ(keystream.state, 0xDC6DAC1Fu);
}

TEST(LevelOffset, KnownValues) {
  const struct {
    int j;
    int byLevel[5];
  } rows[] = {{1, {27, 28, 32, 1, 31}},
              {2, {27, 28, 34, 5, 36}},
              {15, {27, 28, 45, 250, 39}},
              {100, {27, 26, 124, 17, 145}},
              {5120, {27, 26, 23, 139, 167}}};
  for (const auto& row : rows) {
    for (int level = 1; level <= 5; ++level) {
      EXPECT_EQ(LevelOffset(level, row.j) & 0xFF, row.byLevel[level - 1])
          << "level " << level << " j " << row.j;
    }
  }
}

// The cached table is what the transforms use; it must be the definition.
TEST(LevelOffset, TableMatchesDefinitionForEveryPosition) {
  for (int level = 1; level <= 5; ++level) {
    const uint8_t* table = OffsetTable(static_cast<uint8_t>(level));
    ASSERT_NE(table, nullptr);
    for (int j = 1; j <= static_cast<int>(kBlockSize); ++j) {
      ASSERT_EQ(table[j - 1], LevelOffset(level, j) & 0xFF) << "level " << level << " j " << j;
    }
    for (size_t i = 0; i < kOffsetTableTail; ++i) ASSERT_EQ(table[kBlockSize + i], table[i]);
  }
  for (int level : {0, 6, 9, 255}) {
    EXPECT_EQ(OffsetTable(static_cast<uint8_t>(level)), nullptr);
    EXPECT_EQ(LevelOffset(level, 1), 0);
  }
  EXPECT_EQ(LevelOffset(4, 0), 0);  // before the first position: no term, and no NaN
  EXPECT_EQ(LevelOffset(4, -3), 0);
}

TEST(PasswordHash, EmptyIsZero) {
  EXPECT_EQ(PasswordHash(""), 0);
}

TEST(PasswordHash, EachPositionAddsCodePlusItsTerm) {
  // What a character adds: its code + 1 at position 1, + 2 at 2, + 3 at 3..7,
  // + 4 from position 8 on.
  std::string password;
  for (int i = 1; i <= 255; ++i) {
    const int code = (i * 37) % 256;
    const int32_t before = PasswordHash(password);
    password.push_back(static_cast<char>(code));
    const int term = i == 1 ? 1 : i == 2 ? 2 : i <= 7 ? 3 : 4;
    ASSERT_EQ(PasswordHash(password) - before, code + term) << "position " << i;
  }
  EXPECT_EQ(PasswordHash("A"), 'A' + 1);
  EXPECT_EQ(PasswordHash(std::string(1, '\0')), 1);
  EXPECT_EQ(PasswordHash(std::string(255, '\xFF')), 66035);  // the largest hash
}

TEST(ByteTransform, KnownBytesFromSeedZero) {
  // Seed 0 draws 0 then 16; two zero bytes at j = 1 and j = 2.
  const int expected[5][2] = {{27, 43}, {28, 44}, {32, 50}, {1, 21}, {31 ^ 0xA0, 52 ^ 0xA0}};
  for (uint8_t level = 1; level <= 5; ++level) {
    Keystream keystream;
    keystream.Seed(0);
    EXPECT_EQ(EncryptByte(level, 1, 0, keystream), expected[level - 1][0]);
    EXPECT_EQ(EncryptByte(level, 2, 0, keystream), expected[level - 1][1]);
    keystream.Seed(0);
    EXPECT_EQ(DecryptByte(level, 1, static_cast<uint8_t>(expected[level - 1][0]), keystream), 0);
  }
}

TEST(ByteTransform, RoundTripEveryLevelPositionAndByte) {
  // The keystream runs on through all cases, so every byte meets many values of R.
  for (uint32_t seed : {0u, 0x9E3779B9u}) {
    for (uint8_t level = 1; level <= 5; ++level) {
      Keystream enc;
      enc.Seed(seed);
      Keystream dec = enc;
      for (int j = 1; j <= static_cast<int>(kBlockSize); ++j) {
        for (int b = 0; b < 256; ++b) {
          const uint8_t c = EncryptByte(level, j, static_cast<uint8_t>(b), enc);
          const uint8_t back = DecryptByte(level, j, c, dec);
          if (back != b || enc.state != dec.state) {
            FAIL() << "level " << int{level} << " j " << j << " byte " << b << " seed " << seed;
          }
        }
      }
    }
  }
}

TEST(ByteTransform, OtherLevelsPassBytesAndDrawNothing) {
  for (int level : {0, 6, 7, 8, 9, 255}) {
    Keystream keystream;
    keystream.Seed(1234);
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      ASSERT_EQ(EncryptByte(static_cast<uint8_t>(level), 1 + b, byte, keystream), byte);
      ASSERT_EQ(DecryptByte(static_cast<uint8_t>(level), 1 + b, byte, keystream), byte);
    }
    EXPECT_EQ(keystream.state, 1234u) << "level " << level;
  }
}

TEST(ByteTransform, SecondBlockRestartsPositionButNotKeystream) {
  // Body offset 5120: j is 1 again, while R is the 5121st value drawn.
  const uint8_t level = 3;
  std::vector<uint8_t> body(kBlockSize + 1, 0);
  BlockCipher cipher(level, false, 777);
  cipher.Transform(body.data(), body.size());

  Keystream keystream;
  keystream.Seed(777);
  int r = 0;
  for (size_t i = 0; i <= kBlockSize; ++i) r = keystream.Next();
  EXPECT_EQ(body[kBlockSize], (r + LevelOffset(level, 1)) & 0xFF);
  EXPECT_EQ(cipher.State(), keystream.state);
}

}  // namespace
}  // namespace quillock::cipher
