#include "cli/password_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quillock::cli {
namespace {

struct RuleCase {
  std::string typed;
  PasswordProblem problem;
  std::string normalized;  // when accepted
};

class PasswordRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PasswordRulesTest, FollowsThePromptsRules) {
  const RuleCase& c = GetParam();
  std::string password = c.typed;
  const PasswordCheck check = NormalizePassword(password);
  EXPECT_EQ(check.problem, c.problem);
  if (c.problem == PasswordProblem::kNone) {
    EXPECT_EQ(password, c.normalized);
  } else {
    EXPECT_EQ(password, c.typed) << "a refused password is left as it was";
    const std::string message = DescribePasswordProblem(check);
    EXPECT_FALSE(message.empty());
    if (c.typed.size() >= 3) {
      EXPECT_EQ(message.find(c.typed), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordRulesTest,
    ::testing::Values(RuleCase{"", PasswordProblem::kEmpty, ""},
                      RuleCase{"a", PasswordProblem::kNone, "A"},
                      RuleCase{"Hello World", PasswordProblem::kNone, "HELLO WORLD"},
                      RuleCase{"   ", PasswordProblem::kNone, "   "},
                      RuleCase{"~!@#{|}`^_[]\\", PasswordProblem::kNone, "~!@#{|}`^_[]\\"},
                      RuleCase{std::string(20, 'z'), PasswordProblem::kNone, std::string(20, 'Z')},
                      RuleCase{std::string(21, 'z'), PasswordProblem::kTooLong, ""},
                      RuleCase{"tab\there", PasswordProblem::kBadCharacter, ""},
                      RuleCase{"del\x7f", PasswordProblem::kBadCharacter, ""},
                      RuleCase{"caf\xc3\xa9", PasswordProblem::kBadCharacter, ""},
                      RuleCase{"line\r", PasswordProblem::kBadCharacter, ""}));

// The refused character is named as it was typed; one that would steer the
// terminal or the direction of the text only by its number.
TEST(PasswordRulesTest, NamesTheRefusedCharacterAsTyped) {
  const struct {
    std::string typed;
    std::string named;
  } cases[] = {
      {"ab\tc", "character 3 of the password is a control character (code 9)"},
      {"del\x7f", "character 4 of the password is a control character (code 127)"},
      {"caf\xc3\xa9", "character 4 of the password is \"\xc3\xa9\" (U+00E9)"},
      {"\xc3\xa9t\xc3\xa9", "character 1 of the password is \"\xc3\xa9\" (U+00E9)"},
      {"5\xe2\x82\xac", "character 2 of the password is \"\xe2\x82\xac\" (U+20AC)"},
      {"hi\xf0\x9f\x98\x80", "character 3 of the password is \"\xf0\x9f\x98\x80\" (U+1F600)"},
      {"ab\xe2\x80\xae"
       "cd",
       "character 3 of the password is U+202E;"},
      {"x\xc2\x9b", "character 2 of the password is U+009B;"},
      // Not UTF-8: a lone Latin-1 byte, a cut sequence, an overlong form.
      {"caf\xe9", "character 4 of the password has code 233, which is not UTF-8 text"},
      {"ab\xc3", "character 3 of the password has code 195, which is not UTF-8 text"},
      {"\xc0\xaf", "character 1 of the password has code 192, which is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    std::string password = c.typed;
    const PasswordCheck check = NormalizePassword(password);
    ASSERT_EQ(check.problem, PasswordProblem::kBadCharacter) << c.typed;
    const std::string message = DescribePasswordProblem(check);
    EXPECT_EQ(message.rfind(c.named, 0), 0u) << message;
    EXPECT_NE(message.find("only codes 32 to 126"), std::string::npos) << message;
    // Nothing but the named character's own bytes beyond ASCII.
    for (char ch : message) {
      if (static_cast<unsigned char>(ch) >= 0x80 || static_cast<unsigned char>(ch) < 32) {
        EXPECT_NE(c.named.find(ch), std::string::npos) << message;
      }
    }
  }
}

}  // namespace
}  // namespace quillock::cli
