#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillock::cli {
namespace {

ParsedArguments Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quillock");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(ArgumentsTest, TakesOptionsBeforeBetweenAndAfterFiles) {
  const ParsedArguments p = Parse({"encrypt", "a", "--level", "4", "b", "--password-file=pw", "c"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.command, Command::kEncrypt);
  EXPECT_EQ(p.arguments.level, 4);
  EXPECT_EQ(p.arguments.passwordFile, "pw");
  EXPECT_EQ(p.arguments.files, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ArgumentsTest, DoubleDashEndsOptionsAndDashIsAFile) {
  const ParsedArguments p = Parse({"decrypt", "--seed", "0", "-", "--", "--level", "-x"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.seed, 0u);
  EXPECT_EQ(p.arguments.files, (std::vector<std::string>{"-", "--level", "-x"}));
}

TEST(ArgumentsTest, RecoverTakesItsOptionsAfterTheFile) {
  const ParsedArguments p = Parse({"recover", "old.doc", "--max", "12", "--write"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.maxCandidates, 12);
  EXPECT_TRUE(p.arguments.write);
}

TEST(ArgumentsTest, HelpWinsOverEverythingBeforeDoubleDash) {
  EXPECT_TRUE(Parse({"--help"}).arguments.help);
  EXPECT_TRUE(Parse({"-h"}).arguments.help);
  EXPECT_TRUE(Parse({"--version"}).arguments.version);
  const ParsedArguments p = Parse({"encrypt", "--level", "9", "--bogus", "--help"});
  EXPECT_TRUE(p.ok());
  EXPECT_TRUE(p.arguments.help);
  EXPECT_EQ(p.arguments.command, Command::kEncrypt);
  EXPECT_FALSE(Parse({"info", "--", "--help"}).arguments.help);
}

struct UsageCase {
  std::vector<std::string> words;
  std::string errorPart;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& w : c.words) *os << w << ' ';
}

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, IsRefusedWithAClearMessage) {
  const ParsedArguments p = Parse(GetParam().words);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error.find(GetParam().errorPart), std::string::npos) << p.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageCase{{"shred", "a"}, "unknown command 'shred'"},
        UsageCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
        UsageCase{{"encrypt", "--frobnicate", "a"}, "unknown option '--frobnicate' for encrypt"},
        UsageCase{{"encrypt"}, "no file given"},
        UsageCase{{"info", "--level", "2", "a"}, "unknown option '--level' for info"},
        UsageCase{{"decrypt", "--level", "2", "a"}, "unknown option '--level' for decrypt"},
        UsageCase{{"encrypt", "--seed", "2", "a"}, "unknown option '--seed' for encrypt"},
        UsageCase{{"encrypt", "--level", "0", "a"}, "level must be 1, 2, 3, 4 or 5, not '0'"},
        UsageCase{{"encrypt", "--level", "6", "a"}, "not '6'"},
        UsageCase{{"encrypt", "--level=-1", "a"}, "not '-1'"},
        UsageCase{{"encrypt", "--level", "two", "a"}, "not 'two'"},
        UsageCase{{"encrypt", "a", "--level"}, "'--level' needs a value"},
        UsageCase{{"encrypt", "--write=yes", "a"}, "unknown option '--write'"},
        UsageCase{{"recover", "--write=yes", "a"}, "'--write' takes no value"},
        UsageCase{{"encrypt", "--password", "secret", "a"}, "never taken from the command line"},
        UsageCase{{"encrypt", "--password-file=", "a"}, "needs a path"},
        UsageCase{{"decrypt", "--seed", "66036", "a"}, "from 0 to 66035"},
        UsageCase{{"decrypt", "--seed", "1", "--password-file", "p", "a"}, "exclude each other"},
        UsageCase{{"recover", "a", "b"}, "one file at a time"},
        UsageCase{{"recover", "--max", "0", "a"}, "--max must be a number from 1"}));

}  // namespace
}  // namespace quillock::cli
