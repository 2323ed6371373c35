/*
 * Checks that Printable makes a name fit to show on a terminal, with a table of inputs and the
 * exact text expected for each.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillock::platform {
namespace {

// Every byte that could make a terminal act (a control in any form) or that
// it could not show (broken UTF-8) becomes one '?'; text passes unchanged.
TEST(Printable, ReplacesControlsAndBrokenUtf8AndKeepsText) {
  // A valid two-byte control such as C2 9B gives one '?', while broken UTF-8 gives one for each
  // byte: the surrogate ED A0 80 becomes three. The C0 case passes its length, 10, because a plain
  // literal would end at the NUL. Some literals are split since a hex escape takes in all hex
  // digits after it: "\x9b" followed directly by "2J" would read the 2 as part of the escape.
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain ASCII", "Annual report (2024).txt", "Annual report (2024).txt"},
      {"empty", "", ""},
      {"C0 controls", std::string("a\0b\tc\nd\re\x1f", 10), "a?b?c?d?e?"},
      {"ESC of a colour sequence", "\x1b[31mred\x1b[0m", "?[31mred?[0m"},
      {"DEL", "del\x7f.txt", "del?.txt"},
      {"C1 controls as raw bytes",
       "x\x9b"
       "2J\x80\x9f",
       "x?2J??"},
      {"C1 controls in UTF-8 (CSI, NEL)",
       "x\xc2\x9b"
       "2J\xc2\x85y",
       "x?2J?y"},
      {"first and last C1 in UTF-8", "\xc2\x80\xc2\x9f", "??"},
      {"U+00A0 is not a control",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"e acute", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"CJK", "\xe6\x96\x87\xe6\x9b\xb8.txt", "\xe6\x96\x87\xe6\x9b\xb8.txt"},
      {"four-byte emoji", "\xf0\x9f\x94\x92", "\xf0\x9f\x94\x92"},
      {"Latin-1 byte alone", "caf\xe9.txt", "caf?.txt"},
      {"stray continuation byte",
       "a\xa9"
       "b",
       "a?b"},
      {"sequence cut off at the end", "ab\xe6\x96", "ab??"},
      {"sequence cut off by ASCII", "\xe6\x96x", "??x"},
      {"overlong slash", "\xc0\xaf", "??"},
      {"overlong NUL", "\xe0\x80\x80", "???"},
      {"UTF-16 surrogate", "\xed\xa0\x80", "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"bytes never in UTF-8", "\xfe\xff", "??"},
  };
  // The label is printed on failure because the raw name may hold bytes that would upset the
  // terminal showing the test log.
  for (const auto& c : cases) EXPECT_EQ(Printable(c.name), c.shown) << c.what;
}

}  // namespace
}  // namespace quillock::platform
