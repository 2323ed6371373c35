/*
 * Feeds terminal input bytes to KeyDecoder and compares the keys that come out with DOS key codes.
 * Bytes go in through Feed and finished keys come out through Next, while an unfinished sequence
 * stays pending until more bytes arrive or Flush ends the wait. Most of the checking is done by
 * one table run through Decode. The single tests after it cover what a whole string cannot show:
 * the state between bytes, input split at any point, and input that is not UTF-8.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace quillock::platform {
namespace {

// The DOS codes a key read would return, in order: extended keys as 0, scan.
std::vector<int> Decode(const std::string& bytes, bool flush = true, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Stands for the timeout after the last byte. Without it a lone escape would give no key at all,
  // since it may still be the start of a sequence.
  if (flush) decoder.Flush();
  std::vector<int> codes;
  while (auto key = decoder.Next()) {
    codes.push_back(key->character);
    // The scan code is recorded only after a 0, so the up arrow reads {0, 72} while a plain q is
    // the single value 'q'.
    if (key->character == 0) codes.push_back(key->scan);
  }
  return codes;
}

struct Case {
  const char* name;
  // A std::string and not a C string, because ctrl-space is a zero byte, which would end a C
  // string before its first character.
  std::string bytes;
  std::vector<int> codes;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw escape bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, GivesDosCodes) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Codes are flat, as Decode returns them: "esc then arrow" gives 27 and then 0, 72. Rows ending in
// x, a or b after a swallowed sequence prove that exactly the sequence was eaten and the next key
// survived. Some literals are split because a hex escape takes in every hex digit after it:
// written in one piece, the escape byte and the 1 of alt-1 would be read as one number. Characters
// beyond ASCII come out as their code page 437 values, so e acute is 130.
const Case kCases[] = {
    {"printable", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
    {"cr", "\r", {13}},
    {"lf", "\n", {13}},
    {"del as backspace", "\x7f", {8}},
    {"ctrl-h as backspace", "\x08", {8}},
    {"tab", "\t", {9}},
    {"ctrl-c", "\x03", {3}},
    {"ctrl-z", "\x1a", {26}},
    {"ctrl-a", "\x01", {1}},
    {"ctrl-space", std::string(1, '\0'), {0, 3}},
    {"lone esc", "\x1b", {27}},
    {"csi up", "\x1b[A", {0, 72}},
    {"csi down", "\x1b[B", {0, 80}},
    {"csi right", "\x1b[C", {0, 77}},
    {"csi left", "\x1b[D", {0, 75}},
    {"csi home", "\x1b[H", {0, 71}},
    {"csi end", "\x1b[F", {0, 79}},
    {"ss3 up", "\x1bOA", {0, 72}},
    {"ss3 home", "\x1bOH", {0, 71}},
    {"ss3 end", "\x1bOF", {0, 79}},
    {"tilde home", "\x1b[1~", {0, 71}},
    {"rxvt home", "\x1b[7~", {0, 71}},
    {"tilde end", "\x1b[4~", {0, 79}},
    {"rxvt end", "\x1b[8~", {0, 79}},
    {"insert", "\x1b[2~", {0, 82}},
    {"delete", "\x1b[3~", {0, 83}},
    {"page up", "\x1b[5~", {0, 73}},
    {"page down", "\x1b[6~", {0, 81}},
    {"f1 ss3", "\x1bOP", {0, 59}},
    {"f4 ss3", "\x1bOS", {0, 62}},
    {"f1 csi", "\x1b[11~", {0, 59}},
    {"f5", "\x1b[15~", {0, 63}},
    {"f6", "\x1b[17~", {0, 64}},
    {"f10", "\x1b[21~", {0, 68}},
    {"f11", "\x1b[23~", {0, 133}},
    {"f12", "\x1b[24~", {0, 134}},
    {"linux f1", "\x1b[[A", {0, 59}},
    {"linux f5", "\x1b[[E", {0, 63}},
    {"ctrl-up modifiers ignored", "\x1b[1;5A", {0, 72}},
    {"shift-f3 modifiers ignored", "\x1b[1;2R", {0, 61}},
    {"ctrl-delete", "\x1b[3;5~", {0, 83}},
    {"old ss3 modifier", "\x1bO5A", {0, 72}},
    {"alt-n", "\x1bn", {0, 49}},
    {"alt-shift-n", "\x1bN", {0, 49}},
    {"alt-q", "\x1bq", {0, 16}},
    {"alt-m", "\x1bm", {0, 50}},
    {"alt-1",
     "\x1b"
     "1",
     {0, 120}},
    {"alt-0",
     "\x1b"
     "0",
     {0, 129}},
    {"alt-backspace", "\x1b\x7f", {0, 14}},
    {"esc then enter", "\x1b\r", {27, 13}},
    {"esc esc", "\x1b\x1b", {27, 27}},
    {"esc then arrow", "\x1b\x1b[A", {27, 0, 72}},
    {"shift-tab", "\x1b[Z", {0, 15}},
    {"rxvt shift-insert", "\x1b[2$x", {0, 82, 'x'}},
    {"rxvt ctrl-delete", "\x1b[3^", {0, 83}},
    {"rxvt ctrl-shift-page-up", "\x1b[5@", {0, 73}},
    {"rxvt shift-up", "\x1b[a", {0, 72}},
    {"rxvt ctrl-left", "\x1bOd", {0, 75}},
    {"unknown csi swallowed", "\x1b[99~x", {'x'}},
    {"unknown final swallowed", "\x1b[5yx", {'x'}},
    {"private report swallowed", "\x1b[?1;2cx", {'x'}},
    {"cursor report swallowed", "\x1b[12;40Rx", {'x'}},
    {"unknown ss3 swallowed", "\x1bOzx", {'x'}},
    {"alt with punctuation swallowed", "\x1b,x", {'x'}},
    {"unfinished csi dropped at flush", "\x1b[1;5", {}},
    {"keypad enter", "\x1bOM", {13}},
    {"keypad digit", "\x1bOq", {'1'}},
    {"sequences back to back", "\x1b[A\x1b[Bq\x1bOP", {0, 72, 0, 80, 'q', 0, 59}},
    {"utf-8 e acute", "\xC3\xA9", {130}},
    {"utf-8 box corner", "\xE2\x95\x94", {0xC9}},
    {"utf-8 sharp s", "\xC3\x9F", {0xE1}},
    {"utf-8 without cp437 swallowed",
     "\xE2\x82\xAC"
     "a",
     {'a'}},
    {"utf-8 symbol below 32 swallowed",
     "\xE2\x98\xBA"
     "a",
     {'a'}},
    {"overlong utf-8 swallowed",
     "\xC0\xAF"
     "a",
     {'a'}},
    {"stray continuation swallowed",
     "\x80\xBF"
     "a",
     {'a'}},
    {"broken utf-8 keeps next byte",
     "\xC3"
     "a",
     {'a'}},
    {"emoji swallowed",
     "\xF0\x9F\x98\x80"
     "b",
     {'b'}},
    {"overlong csi swallowed", "\x1b[" + std::string(400, '1') + "~x", {'x'}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so "csi up"
                           // becomes csi_up. They must also be unique: two rows whose names differ
                           // only in punctuation would collide.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed(0x1b);
  // Pending without a key is the state in which a reader has to wait a little and then call Flush.
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Flush();
  EXPECT_FALSE(decoder.Pending());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Next()->character, 27);
}

TEST(KeyDecoder, SplitReadsJoin) {
  const std::string sequences[] = {"\x1b[A",    "\x1b[24~",     "\x1bOP", "\x1b[[B",
                                   "\x1b[1;5D", "\xE2\x95\x94", "\x1bn"};
  for (const std::string& whole : sequences) {
    const std::vector<int> expected = Decode(whole);
    // Tries every split: the three bytes of the up arrow are cut after one and after two. Each
    // proper prefix has to be unfinished, so a sequence added to the list must not contain a
    // complete key at its start.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      KeyDecoder decoder;
      decoder.Feed(reinterpret_cast<const uint8_t*>(whole.data()), cut);
      EXPECT_TRUE(decoder.Pending());
      EXPECT_FALSE(decoder.HasKey());
      decoder.Feed(reinterpret_cast<const uint8_t*>(whole.data()) + cut, whole.size() - cut);
      std::vector<int> codes;
      while (auto key = decoder.Next()) {
        codes.push_back(key->character);
        if (key->character == 0) codes.push_back(key->scan);
      }
      // No Flush was called here, so the last byte by itself must have completed the key.
      EXPECT_EQ(codes, expected) << "cut " << cut;
    }
  }
}

TEST(KeyDecoder, EscOFlushedAloneIsAltO) {
  // Escape and O also begin sequences such as the one for F1, so only the flush settles it as
  // Alt-O. Its scan code 24 is the 16 of Q plus eight places along the row.
  EXPECT_EQ(Decode("\x1bO"), (std::vector<int>{0, 24}));
}

TEST(KeyDecoder, LatinOneInputWithoutUtf8) {
  // Each byte is a whole character here. Read as UTF-8, E9 would be the start of a longer one.
  EXPECT_EQ(Decode("\xE9\xDF", true, false), (std::vector<int>{130, 0xE1}));
}

TEST(KeyDecoder, AltScanCodesFollowThePcKeyboard) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Scan codes run on without gaps along each letter row, so G, the fifth key of its row, has 30 +
  // 4 = 34.
  const int firstScan[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i)
      EXPECT_EQ(AltScanCode(static_cast<uint8_t>(rows[r][i])), firstScan[r] + static_cast<int>(i))
          << rows[r][i];
  // Zero says that the character has no Alt code in the table.
  EXPECT_EQ(AltScanCode('!'), 0);
}

}  // namespace
}  // namespace quillock::platform
