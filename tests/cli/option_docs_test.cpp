// The man page's options and the completion scripts are what the option
// table makes of them, make regen-docs writes them, the page renders without
// warnings, and the table keeps what its readers rely on.
#include "option_docs.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/help_text.h"
#include "cli/option_table.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::Outcome;

const fs::path kSource = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Outcome RunProgram(const std::vector<std::string>& args) {
  return testing::FinishChild(testing::StartChild(kSource.string(), "", [&] {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
  }));
}

// The first line where two texts part, to say what differs.
std::string FirstDifference(const std::string& committed, const std::string& generated) {
  std::istringstream a(committed);
  std::istringstream b(generated);
  std::string lineA;
  std::string lineB;
  for (int n = 1;; ++n) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "only at the end";
    if (!moreA || !moreB || lineA != lineB) {
      return "line " + std::to_string(n) + ": committed \"" + (moreA ? lineA : "") +
             "\", the table gives \"" + (moreB ? lineB : "") + "\"";
    }
  }
}

TEST(OptionDocsTest, CommittedFilesAreWhatTheTableGives) {
  std::vector<tools::DocFile> files;
  std::string error;
  ASSERT_TRUE(tools::GeneratedDocs(kSource, files, error)) << error;
  ASSERT_EQ(files.size(), 4u);
  for (const tools::DocFile& f : files) {
    const std::string committed = ReadAll(kSource / f.path);
    EXPECT_TRUE(committed == f.text)
        << f.path << " differs from the option table, " << FirstDifference(committed, f.text)
        << ": run make regen-docs";
  }
}

// The tool rewrites the files that differ, the man page only between its marks.
TEST(OptionDocsTest, RegenWritesTheFilesAndTheCheckTellsThem) {
  ScratchDirectory tree{ScratchDirectory::kStayHere};
  fs::create_directories(tree.Path() / "doc");
  fs::create_directories(tree.Path() / "completions");
  const std::string page = ReadAll(kSource / "doc/quillock.1");
  const size_t begin = page.find(tools::kManBegin) + tools::kManBegin.size();
  const size_t end = page.find(tools::kManEnd);
  ASSERT_LT(begin, end);
  const std::string stalePage =
      page.substr(0, begin) + ".TP\n.B \\-\\-gone\nan option no more.\n" + page.substr(end);
  tree.Write("doc/quillock.1", stalePage);
  tree.Write("completions/quillock.bash", "stale\n");
  tree.Write("completions/quillock.fish", tools::FishCompletion());
  // The zsh script is missing altogether.

  const Outcome check = RunProgram({QUILLOCK_REGEN_DOCS, "--check", tree.Path().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("doc/quillock.1 differs"), std::string::npos) << check.err;
  EXPECT_NE(check.err.find("completions/quillock.bash differs"), std::string::npos);
  EXPECT_NE(check.err.find("completions/_quillock differs"), std::string::npos);
  EXPECT_EQ(check.err.find("quillock.fish"), std::string::npos) << check.err;
  EXPECT_EQ(tree.Read("doc/quillock.1"), stalePage) << "--check writes nothing";

  const Outcome regen = RunProgram({QUILLOCK_REGEN_DOCS, tree.Path().string()});
  ASSERT_EQ(regen.status, 0) << regen.err;
  std::vector<tools::DocFile> files;
  std::string error;
  ASSERT_TRUE(tools::GeneratedDocs(kSource, files, error)) << error;
  for (const tools::DocFile& f : files) {
    EXPECT_TRUE(tree.Read(f.path.string()) == f.text) << f.path;
  }
  EXPECT_FALSE(tree.Exists("completions/quillock.bash.new"));
  EXPECT_EQ(RunProgram({QUILLOCK_REGEN_DOCS, "--check", tree.Path().string()}).status, 0);
}

TEST(OptionDocsTest, APageWithoutTheMarksIsRefused) {
  std::string out;
  std::string error;
  EXPECT_FALSE(tools::WithManOptions(".TH QUILLOCK 1\n.SH OPTIONS\n", out, error));
  EXPECT_NE(error.find("marks"), std::string::npos);
}

TEST(OptionDocsTest, TheManPageRendersWithoutWarnings) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is not installed";
  const Outcome r =
      RunProgram({"groff", "-man", "-ww", "-z", (kSource / "doc/quillock.1").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// The options' lines, made from the table, fit a terminal of 80 columns.
TEST(OptionTableTest, TheOptionsOfTheHelpFitTheTerminal) {
  for (const CommandHelpEntry& c : CommandHelpTable()) {
    const std::string help = CommandHelp(c.command);
    const size_t options = help.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << help;
    std::istringstream lines(help.substr(options));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79u) << line;
    }
  }
}

// What the readers of the table take for granted: one help line of an option
// per command, one meaning of a letter within a command and of its value
// everywhere (the bash completion looks at the word before, whatever the
// command), and what the shells need to offer a value.
TEST(OptionTableTest, KeepsWhatItsReadersRelyOn) {
  for (const OptionEntry& o : OptionTable()) {
    SCOPED_TRACE(std::string(o.longName));
    unsigned seen = 0;
    for (const OptionHelp& h : o.help) {
      EXPECT_EQ(seen & h.commands, 0u) << "two help lines for one command";
      seen |= h.commands;
      if (h.commands != 0) {
        EXPECT_FALSE(h.text.empty());
        EXPECT_NE(h.text.back(), '\n');
      }
    }
    EXPECT_NE(seen, 0u) << "no command takes it";
    EXPECT_FALSE(o.summary.empty());
    EXPECT_FALSE(o.manual.empty());
    EXPECT_EQ(o.valueTitle.empty(), o.valueName.empty());
    EXPECT_EQ(o.values.empty(), o.valueKind != ValueKind::kWords);
    for (const OptionEntry& other : OptionTable()) {
      if (&other == &o) continue;
      EXPECT_NE(other.longName, o.longName);
      if (o.shortName == 0 || other.shortName != o.shortName) continue;
      EXPECT_EQ(CommandsOf(o) & CommandsOf(other), 0u) << "-" << o.shortName;
      EXPECT_EQ(o.valueName.empty(), other.valueName.empty()) << "-" << o.shortName;
    }
  }
  std::set<Command> described;
  for (const CommandHelpEntry& c : CommandHelpTable()) described.insert(c.command);
  for (Command c : {Command::kEncrypt, Command::kDecrypt, Command::kCheck, Command::kInfo,
                    Command::kRecover, Command::kRepair, Command::kMount}) {
    EXPECT_TRUE(described.count(c)) << CommandName(c);
  }
}

}  // namespace
}  // namespace quillock::cli
