#include "commands/password_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "command_fixture.h"
#include "commands/secret_text.h"

namespace quillock::commands {
namespace {

using namespace testing;

struct PromptCase {
  const char* name;
  std::string keys;
  std::string result;
  int bells;             // one per mismatch
  std::string errorRow;  // what stays on the "Error Msg  :" row
  std::string field;     // what stays in the password field
};

const std::string kMismatch = "Passwords do not match...";

class PasswordPromptTest : public CommandTest, public ::testing::WithParamInterface<PromptCase> {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    platform::SetWindow(31, 9, 74, 18);
  }
};

TEST_P(PasswordPromptTest, KeysGiveThePasswordAndLeaveTheBox) {
  const PromptCase& c = GetParam();
  console->PushText(c.keys);
  const std::string password = PasswordPrompt();
  EXPECT_EQ(password, c.result);
  EXPECT_EQ(console->KeysLeft(), 0u);
  EXPECT_EQ(console->Bells(), c.bells);
  EXPECT_EQ(Field(kErrorRow), c.errorRow);
  EXPECT_EQ(Field(kPasswordRow), c.field);
  // The label is always back to its own word, in its own colour.
  EXPECT_EQ(Label(kPasswordRow), "Password   :");
  EXPECT_EQ(console->AttributeAt(32, kPasswordRow), 3);
  EXPECT_EQ(console->AttributeAt(43, kPasswordRow), 3);
  EXPECT_EQ(platform::TextAttribute() & 0x0F, 15);
  // Nothing outside the panel's value columns of rows 11 and 15 changed.
  EXPECT_EQ(Label(kErrorRow), "Error Msg  :");
  EXPECT_EQ(Field(kSourceRow), "");
}

const PromptCase kPromptCases[] = {
    {"SameTwice", "secret\rsecret\r", "SECRET", 0, "", ""},
    {"SmallThenCapitals", "secret\rSECRET\r", "SECRET", 0, "", ""},
    {"EnterOnEmptyFirstGivesUp", "\r", "", 0, "", ""},
    {"EscOnFirstGivesUp", "abc\x1b", "", 0, "", "***"},
    {"EscOnSecondIsAMismatch",
     "abc\rab\x1b"
     "abc\rabc\r",
     "ABC", 1, "", ""},
    {"EmptySecondIsAMismatch", "abc\r\rabc\rabc\r", "ABC", 1, "", ""},
    {"MismatchThenGiveUp", "abc\rabd\r\r", "", 1, kMismatch, ""},
    {"MismatchStaysWhileRetyping", "abc\rabd\rxy\x1b", "", 1, kMismatch, "**"},
    {"TwoMismatchesTwoBells", "a\rb\rc\rd\re\re\r", "E", 2, "", ""},
    {"SpacesOnlyArePassword", "   \r   \r", "   ", 0, "", ""},
    {"InnerAndOuterSpacesCount", " a b \r a b \r", " A B ", 0, "", ""},
    {"SpacesAreNotIgnored", "a b\rab\r\r", "", 1, kMismatch, ""},
    {"TwentyFirstCharacterDropped", "abcdefghijklmnopqrstu\rABCDEFGHIJKLMNOPQRST\r",
     "ABCDEFGHIJKLMNOPQRST", 0, "", ""},
    {"BackspaceTakesOneBack", "abcx\bd\rabcd\r", "ABCD", 0, "", ""},
    {"SymbolsAndDigitsKept", "p@ss~1\rP@SS~1\r", "P@SS~1", 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PasswordPromptTest, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the user sees while typing: asterisks under "Password   :", then an
// empty field under "Again      :", and after a mismatch the first label back.
TEST_F(CommandTest, ThePromptShowsMaskedEntriesUnderTheirLabels) {
  platform::SetWindow(31, 9, 74, 18);
  console->PushText("abc\r");  // keys 0..3
  console->PushText("abd\r");  // keys 4..7
  console->PushText("abc\rabc\r");
  EXPECT_EQ(PasswordPrompt(), "ABC");
  const auto& m = console->moments;
  ASSERT_EQ(m.size(), 16u);
  EXPECT_EQ(CellsOf(m[0].screen, kPasswordRow, 32, 43), "Password   :");
  EXPECT_FALSE(m[0].cursorHidden);
  EXPECT_EQ(CellsOf(m[3].screen, kPasswordRow, 45, 64), "***" + std::string(17, ' '));
  EXPECT_EQ(AttributeOf(m[3].screen, 45, kPasswordRow), 15);
  EXPECT_EQ(CellsOf(m[4].screen, kPasswordRow, 32, 43), "Again      :");
  EXPECT_EQ(AttributeOf(m[4].screen, 32, kPasswordRow), 3);
  EXPECT_EQ(CellsOf(m[4].screen, kPasswordRow, 45, 64), std::string(20, ' '));
  // The second try: the mismatch stays beside it, under the first label.
  EXPECT_EQ(CellsOf(m[8].screen, kPasswordRow, 32, 43), "Password   :");
  EXPECT_EQ(FieldOf(m[8].screen, kErrorRow), "Passwords do not match...");
  EXPECT_EQ(CellsOf(m[8].screen, kPasswordRow, 45, 64), std::string(20, ' '));
  EXPECT_EQ(FieldOf(m[12].screen, kErrorRow), "Passwords do not match...");
  EXPECT_EQ(CellsOf(m[12].screen, kPasswordRow, 32, 43), "Again      :");
  // The end: message and asterisks gone.
  EXPECT_EQ(Field(kErrorRow), "");
  EXPECT_EQ(Field(kPasswordRow), "");
  EXPECT_EQ(console->Bells(), 1);
}

TEST(WipeOnExitTest, WipesOnEveryWayOut) {
  std::string secret = "A PASSWORD OF TWENTY";
  const char* buffer = secret.data();
  const std::size_t size = secret.size();
  [&] {
    WipeOnExit guard(secret);
    if (!secret.empty()) return;  // an early way out
    secret += "never";
  }();
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

}  // namespace
}  // namespace quillock::commands
