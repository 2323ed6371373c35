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

TEST(PasswordRulesTest, NamesTheRefusedCharacter) {
  std::string password = "ab\tc";
  const PasswordCheck check = NormalizePassword(password);
  ASSERT_EQ(check.problem, PasswordProblem::kBadCharacter);
  EXPECT_EQ(check.position, 3u);
  EXPECT_EQ(check.code, 9);
  const std::string message = DescribePasswordProblem(check);
  EXPECT_NE(message.find("character 3"), std::string::npos) << message;
  EXPECT_NE(message.find("code 9"), std::string::npos) << message;
}

}  // namespace
}  // namespace quillock::cli
