#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::cli {
namespace {

// The files parsed are views of the words, which a program's argv keeps
// for its whole life: so do these.
ParsedArguments Parse(std::vector<std::string> words) {
  static std::deque<std::vector<std::string>> kept;
  std::vector<std::string>& held = kept.emplace_back(std::move(words));
  held.insert(held.begin(), "quillock");
  std::vector<const char*> argv;
  for (const std::string& w : held) argv.push_back(w.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(ArgumentsTest, TakesOptionsBeforeBetweenAndAfterFiles) {
  const ParsedArguments p = Parse({"encrypt", "a", "--level", "4", "b", "--password-file=pw", "c"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.command, Command::kEncrypt);
  EXPECT_EQ(p.arguments.level, 4);
  EXPECT_EQ(p.arguments.passwordFile, "pw");
  EXPECT_EQ(p.arguments.files, (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(ArgumentsTest, DoubleDashEndsOptionsAndDashIsAFile) {
  const ParsedArguments p = Parse({"decrypt", "--seed", "0", "a", "--", "--level", "-x"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.seed, 0u);
  EXPECT_EQ(p.arguments.files, (std::vector<std::string_view>{"a", "--level", "-x"}));
  // Alone, "-" is standard input.
  const ParsedArguments f = Parse({"decrypt", "-k", "pw", "-"});
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_TRUE(f.arguments.Filter());
}

// Each way of writing the same options, as getopt_long users write them.
struct FormCase {
  std::vector<std::string> words;
  Arguments expected;  // command, files and the fields compared below
};

void PrintTo(const FormCase& c, std::ostream* os) {
  for (const std::string& w : c.words) *os << w << ' ';
}

Arguments Expect(Command command, std::vector<std::string_view> files,
                 void (*set)(Arguments&) = nullptr) {
  Arguments a;
  a.command = command;
  a.files = std::move(files);
  if (set) set(a);
  return a;
}

class OptionFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(OptionFormTest, MeansWhatGetoptLongUsersExpect) {
  const ParsedArguments p = Parse(GetParam().words);
  ASSERT_TRUE(p.ok()) << p.error;
  const Arguments& got = p.arguments;
  const Arguments& want = GetParam().expected;
  EXPECT_EQ(got.command, want.command);
  EXPECT_EQ(got.files, want.files);
  EXPECT_EQ(got.level, want.level);
  EXPECT_EQ(got.passwordFile, want.passwordFile);
  EXPECT_EQ(got.seed, want.seed);
  EXPECT_EQ(got.force, want.force);
  EXPECT_EQ(got.recursive, want.recursive);
  EXPECT_EQ(got.toStdout, want.toStdout);
  EXPECT_EQ(got.verbosity, want.verbosity);
  EXPECT_EQ(got.jobs, want.jobs);
  EXPECT_EQ(got.maxCandidates, want.maxCandidates);
  EXPECT_EQ(got.write, want.write);
  EXPECT_EQ(got.outputDir, want.outputDir);
  EXPECT_EQ(got.json, want.json);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OptionFormTest,
    ::testing::Values(
        FormCase{{"encrypt", "-l", "2", "a"},
                 Expect(Command::kEncrypt, {"a"}, [](Arguments& a) { a.level = 2; })},
        FormCase{{"encrypt", "-l2", "a"},
                 Expect(Command::kEncrypt, {"a"}, [](Arguments& a) { a.level = 2; })},
        FormCase{{"encrypt", "--level=2", "a"},
                 Expect(Command::kEncrypt, {"a"}, [](Arguments& a) { a.level = 2; })},
        FormCase{{"encrypt", "--lev", "2", "a"},
                 Expect(Command::kEncrypt, {"a"}, [](Arguments& a) { a.level = 2; })},
        FormCase{
            {"encrypt", "a", "-k", "pw", "b"},
            Expect(Command::kEncrypt, {"a", "b"}, [](Arguments& a) { a.passwordFile = "pw"; })},
        FormCase{{"encrypt", "-kpw", "a"},
                 Expect(Command::kEncrypt, {"a"}, [](Arguments& a) { a.passwordFile = "pw"; })},
        FormCase{{"decrypt", "--password-file=-", "a"},
                 Expect(Command::kDecrypt, {"a"}, [](Arguments& a) { a.passwordFile = "-"; })},
        FormCase{{"decrypt", "-rf", "dir"},
                 Expect(Command::kDecrypt, {"dir"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.force = true;
                        })},
        FormCase{{"decrypt", "-r", "-f", "dir"},
                 Expect(Command::kDecrypt, {"dir"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.force = true;
                        })},
        FormCase{{"decrypt", "--recursive", "--force", "dir"},
                 Expect(Command::kDecrypt, {"dir"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.force = true;
                        })},
        // A cluster may end in an option that takes the next word.
        FormCase{{"decrypt", "-rfk", "pw", "dir"},
                 Expect(Command::kDecrypt, {"dir"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.force = true;
                          a.passwordFile = "pw";
                        })},
        FormCase{{"decrypt", "-cj3", "a"},
                 Expect(Command::kDecrypt, {"a"},
                        [](Arguments& a) {
                          a.toStdout = true;
                          a.jobs = 3;
                        })},
        FormCase{{"decrypt", "--stdout", "--jobs=1", "a"},
                 Expect(Command::kDecrypt, {"a"},
                        [](Arguments& a) {
                          a.toStdout = true;
                          a.jobs = 1;
                        })},
        FormCase{{"decrypt", "-q", "a"},
                 Expect(Command::kDecrypt, {"a"},
                        [](Arguments& a) { a.verbosity = Verbosity::kQuiet; })},
        FormCase{{"encrypt", "--verbose", "a"},
                 Expect(Command::kEncrypt, {"a"},
                        [](Arguments& a) { a.verbosity = Verbosity::kVerbose; })},
        // The last of -q and -v counts.
        FormCase{{"encrypt", "-qv", "a"},
                 Expect(Command::kEncrypt, {"a"},
                        [](Arguments& a) { a.verbosity = Verbosity::kVerbose; })},
        FormCase{{"encrypt", "-v", "--quiet", "a"},
                 Expect(Command::kEncrypt, {"a"},
                        [](Arguments& a) { a.verbosity = Verbosity::kQuiet; })},
        FormCase{{"decrypt", "--seed=17", "a"},
                 Expect(Command::kDecrypt, {"a"}, [](Arguments& a) { a.seed = 17; })},
        FormCase{{"check", "-k", "pw", "-r", "tree"},
                 Expect(Command::kCheck, {"tree"},
                        [](Arguments& a) {
                          a.passwordFile = "pw";
                          a.recursive = true;
                        })},
        FormCase{{"info", "-r", "tree"},
                 Expect(Command::kInfo, {"tree"}, [](Arguments& a) { a.recursive = true; })},
        FormCase{{"recover", "--max=3", "--wr", "x"},
                 Expect(Command::kRecover, {"x"},
                        [](Arguments& a) {
                          a.maxCandidates = 3;
                          a.write = true;
                        })},
        // append, not =: GCC 12 warns falsely about a literal assigned in these lambdas.
        FormCase{{"decrypt", "-ro", "out", "tree"},
                 Expect(Command::kDecrypt, {"tree"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.outputDir.append("out");
                        })},
        FormCase{{"recover", "-rj2", "a", "--json", "b", "--write", "--output-dir=o", "-f"},
                 Expect(Command::kRecover, {"a", "b"},
                        [](Arguments& a) {
                          a.recursive = true;
                          a.jobs = 2;
                          a.json = true;
                          a.write = true;
                          a.outputDir.append("o");
                          a.force = true;
                        })},
        FormCase{{"info", "--js", "x"},
                 Expect(Command::kInfo, {"x"}, [](Arguments& a) { a.json = true; })},
        // "--" ends the options; a word like an option after it is a file.
        FormCase{{"encrypt", "-l", "3", "--", "-r", "--level=4"},
                 Expect(Command::kEncrypt, {"-r", "--level=4"}, [](Arguments& a) { a.level = 3; })},
        FormCase{{"decrypt", "-k", "pw", "-"},
                 Expect(Command::kDecrypt, {"-"}, [](Arguments& a) { a.passwordFile = "pw"; })}));

TEST(ArgumentsTest, ForcesNoOrderEvenUnderPosixlyCorrect) {
  setenv("POSIXLY_CORRECT", "1", 1);
  const ParsedArguments p = Parse({"encrypt", "a", "-l", "5"});
  unsetenv("POSIXLY_CORRECT");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.arguments.level, 5);
  EXPECT_EQ(p.arguments.files, std::vector<std::string_view>{"a"});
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
  EXPECT_TRUE(Parse({"-V"}).arguments.version);
  EXPECT_TRUE(Parse({"decrypt", "-rV"}).arguments.version);
  EXPECT_TRUE(Parse({"decrypt", "-rh", "x"}).arguments.help);
  EXPECT_FALSE(Parse({"decrypt", "-Vh", "x"}).arguments.version) << "help wins over the version";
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
        UsageCase{{"-r", "decrypt", "dir"}, "option '-r' goes after the command"},
        UsageCase{{"--level=2", "encrypt", "a"}, "option '--level' goes after the command"},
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
        UsageCase{{"recover", "-o", "out", "a", "b"}, "give --write too"},
        UsageCase{{"decrypt", "-c", "--output-dir=out", "a"}, "exclude each other"},
        UsageCase{{"decrypt", "-o", "out", "-k", "pw", "-"}, "--output-dir takes the results"},
        UsageCase{{"decrypt", "--output-dir=", "a"}, "needs a directory"},
        UsageCase{{"check", "-o", "out", "a"}, "unknown option '-o' for check"},
        UsageCase{{"encrypt", "--json", "a"}, "unknown option '--json' for encrypt"},
        UsageCase{{"recover", "--max", "0", "a"}, "--max must be a number from 1"},
        UsageCase{{"encrypt", "-x", "a"}, "unknown option '-x' for encrypt"},
        UsageCase{{"encrypt", "-rx", "a"}, "unknown option '-x' for encrypt"},
        UsageCase{{"info", "-f", "a"}, "unknown option '-f' for info"},
        UsageCase{{"check", "-c", "a"}, "unknown option '-c' for check"},
        UsageCase{{"encrypt", "-l"}, "option '-l' needs a value"},
        UsageCase{{"encrypt", "a", "-rl"}, "option '-l' needs a value"},
        UsageCase{{"encrypt", "-l", "9", "a"}, "not '9'"},
        UsageCase{{"encrypt", "--force=yes", "a"}, "'--force' takes no value"},
        UsageCase{{"encrypt", "-p", "secret", "a"}, "never taken from the command line"},
        UsageCase{{"encrypt", "-rp", "secret", "a"}, "never taken from the command line"},
        UsageCase{{"encrypt", "--pass=secret", "a"}, "never taken from the command line"},
        UsageCase{{"encrypt", "a", "--password"}, "never taken from the command line"},
        UsageCase{{"decrypt", "--s", "1", "a"}, "'--s' is ambiguous"},
        UsageCase{{"decrypt", "-j", "0", "a"}, "--jobs must be a number from 1 to 64"},
        UsageCase{{"decrypt", "--jobs=65", "a"}, "not '65'"},
        UsageCase{{"decrypt", "-k", "pw", "-", "b"},
                  "'-' (standard input to standard output) must be the only FILE"},
        UsageCase{{"decrypt", "-r", "-k", "pw", "-"}, "walks directories, not standard input"},
        UsageCase{{"decrypt", "-k", "-", "-"},
                  "the data comes from standard input, so the password cannot"},
        UsageCase{{"info", "-"}, "'-' (standard input) is for encrypt and decrypt"},
        UsageCase{{"encrypt", "-c", "a", "b"}, "encrypt --stdout takes one file"},
        UsageCase{{"encrypt", "-cr", "a"}, "encrypt --stdout takes one file"},
        UsageCase{{"decrypt", "-c", "a", "b"}, "decrypt --stdout takes one file"},
        UsageCase{{"decrypt", "-r", "-c", "dir"}, "decrypt --stdout takes one file"}));

// The password file's option is taken only in full (or as -k): each shorter
// start of it, whatever the form, gets the same refusal, so that no start of
// "--password" reads a password typed on the command line as a path.
TEST(ArgumentsTest, EveryAbbreviationOfThePasswordFileIsRefusedAlike) {
  const std::string full = "--password-file";
  std::string expected;
  for (std::size_t length = 3; length < full.size(); ++length) {
    const std::string prefix = full.substr(0, length);
    for (const char* command : {"encrypt", "decrypt", "check"}) {
      const std::vector<std::vector<std::string>> forms = {
          {command, prefix, "pw", "a"},
          {command, prefix + "=pw", "a"},
          {command, "a", prefix},
      };
      for (const std::vector<std::string>& form : forms) {
        std::vector<const char*> argv = {"quillock"};
        for (const std::string& word : form) argv.push_back(word.c_str());
        const ParsedArguments p = ParseArguments(static_cast<int>(argv.size()), argv.data());
        ASSERT_FALSE(p.ok()) << prefix << " " << command;
        if (expected.empty()) expected = p.error;
        EXPECT_EQ(p.error, expected) << prefix << " " << command;
      }
    }
  }
  EXPECT_NE(expected.find("never taken from the command line"), std::string::npos) << expected;
  EXPECT_NE(expected.find("--password-file PATH or -k PATH"), std::string::npos) << expected;
  for (const char* word : {"-p", "--passwd"}) {
    const char* argv[] = {"quillock", "encrypt", word, "pw", "a"};
    EXPECT_EQ(ParseArguments(5, argv).error, expected) << word;
  }
  // In full, and as -k, it is the option.
  for (const char* word : {"--password-file", "-k"}) {
    const char* argv[] = {"quillock", "decrypt", word, "pw", "a"};
    const ParsedArguments p = ParseArguments(5, argv);
    ASSERT_TRUE(p.ok()) << word << ": " << p.error;
    EXPECT_EQ(p.arguments.passwordFile, "pw");
  }
}

}  // namespace
}  // namespace quillock::cli
