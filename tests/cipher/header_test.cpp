#include "cipher/header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillock::cipher {
namespace {

constexpr std::string_view kSignature = "Quillock";

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(CheckHeader, Cases) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    bool encrypted;
    int level;
  };
  std::vector<Case> cases = {
      {"empty file", "", false, 0},
      {"five bytes of the signature", "Quill", false, 0},
      {"eleven bytes",
       "Quillock\x1A"
       "3\0"s,
       false, 0},
      {"level 3",
       "Quillock\x1A"
       "3\0\0"s,
       true, 3},
      {"header and body",
       "Quillock\x1A"
       "2\0\0body bytes"s,
       true, 2},
      {"lower case",
       "quillock\x1A"
       "3\0\0"s,
       false, 0},
      {"upper case",
       "QUILLOCK\x1A"
       "3\0\0"s,
       false, 0},
      {"last signature byte differs",
       "Quillocx\x1A"
       "3\0\0"s,
       false, 0},
      {"byte 8 not 1Ah",
       "Quillock\0"
       "4\0\0"s,
       true, 4},
      {"filler not zero",
       "Quillock\x1A"
       "5\xFF\xFF"s,
       true, 5},
      {"letter as level",
       "Quillock\x1A"
       "A\0\0"s,
       true, 0},
      {"blank as level", "Quillock\x1A \0\0"s, true, 0},
  };
  for (char digit = '0'; digit <= '9'; ++digit) {
    cases.push_back({"digit", "Quillock\x1A"s + digit + "\0\0"s, true, digit - '0'});
  }
  for (const auto& c : cases) {
    const auto bytes = Bytes(c.bytes);
    const HeaderCheck check = CheckHeader(bytes, kSignature);
    EXPECT_EQ(check.encrypted, c.encrypted) << c.what << " " << c.bytes;
    EXPECT_EQ(check.level, c.level) << c.what << " " << c.bytes;
  }
}

TEST(MakeHeader, Layout) {
  const struct {
    uint8_t level;
    char digit;
  } cases[] = {{1, '1'}, {3, '3'}, {5, '5'}, {0, '0'}, {9, '9'}, {12, '1'}, {255, '2'}};
  for (const auto& c : cases) {
    const auto header = MakeHeader(c.level, kSignature);
    const std::array<uint8_t, kHeaderSize> expected = {
        'Q', 'u', 'i', 'l', 'l', 'o', 'c', 'k', 0x1A, static_cast<uint8_t>(c.digit), 0, 0};
    EXPECT_EQ(header, expected) << "level " << int{c.level};
  }
}

TEST(MakeHeader, CheckReadsBackEveryDigitLevel) {
  for (uint8_t level = 0; level <= 9; ++level) {
    const auto header = MakeHeader(level, kSignature);
    const HeaderCheck check = CheckHeader(header, kSignature);
    EXPECT_TRUE(check.encrypted);
    EXPECT_EQ(check.level, level);
    EXPECT_FALSE(CheckHeader(std::span(header).first(kHeaderSize - 1), kSignature).encrypted);
  }
}

}  // namespace
}  // namespace quillock::cipher
