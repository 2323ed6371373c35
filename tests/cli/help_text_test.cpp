#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::cli {
namespace {

TEST(HelpTextTest, WritesTheProductVersionTheOldWay) {
  EXPECT_EQ(ProductVersion("4.1.0"), "4.01");
  EXPECT_EQ(ProductVersion("4.10.2"), "4.10");
  EXPECT_EQ(ProductVersion("5.0"), "5.00");
  EXPECT_EQ(VersionText(), "quillock " + ProductVersion(QUILLOCK_VERSION));
}

TEST(HelpTextTest, EveryCommandHasItsOwnHelp) {
  const std::string program(ProgramHelp());
  EXPECT_NE(program.find("Without\narguments it starts the full-screen program"),
            std::string::npos);
  for (Command c :
       {Command::kEncrypt, Command::kDecrypt, Command::kInfo, Command::kRecover, Command::kMount}) {
    const std::string help(CommandHelp(c));
    EXPECT_EQ(help.find(std::string("usage: quillock ") + CommandName(c)), 0u) << help;
    EXPECT_NE(program.find(std::string("quillock ") + CommandName(c)), std::string::npos);
  }
}

}  // namespace
}  // namespace quillock::cli

namespace quillock::cli {
namespace {

struct HelpOption {
  std::string shortName;  // "-l", or empty
  std::string longName;   // "--level"
  bool takesValue;
};

// The options a command's help lists, from lines like
// "  -l, --level N   ..." and "      --seed N   ...".
std::vector<HelpOption> OptionsOf(std::string_view help) {
  std::vector<HelpOption> options;
  std::istringstream lines{std::string(help.substr(help.find("Options:")))};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
    std::istringstream words(line);
    HelpOption o{"", "", false};
    std::string word;
    while (words >> word) {
      if (word.starts_with("--")) {
        o.longName = word;
      } else if (word.starts_with("-")) {
        o.shortName = word.substr(0, 2);
      } else {
        o.takesValue = word == "N" || word == "PATH" || word == "DIR";
        break;
      }
    }
    options.push_back(o);
  }
  return options;
}

std::string ValueFor(const std::string& longName) {
  if (longName == "--password-file") return "pw";
  if (longName == "--output-dir") return "out";
  return "2";
}

ParsedArguments ParseWords(std::vector<std::string> words) {
  words.insert(words.begin(), "quillock");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

std::string ManPage() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                   "doc" / "quillock.1");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The help of each command lists exactly the options it takes, and the man
// page names every one of them.
TEST(HelpTextTest, ListsExactlyTheOptionsEachCommandTakes) {
  const Command commands[] = {Command::kEncrypt, Command::kDecrypt, Command::kCheck, Command::kInfo,
                              Command::kRecover, Command::kRepair,  Command::kMount};
  std::vector<HelpOption> all;
  for (Command c : commands) {
    for (const HelpOption& o : OptionsOf(CommandHelp(c))) all.push_back(o);
  }
  const std::string man = ManPage();
  for (Command c : commands) {
    SCOPED_TRACE(CommandName(c));
    const std::vector<HelpOption> listed = OptionsOf(CommandHelp(c));
    ASSERT_GE(listed.size(), 3u);
    for (const HelpOption& o : all) {
      bool isListed = false;
      // A letter may stand for another option of this command (-f: --force, or mount's
      // --foreground).
      bool letterTaken = false;
      for (const HelpOption& l : listed) {
        isListed = isListed || l.longName == o.longName;
        letterTaken = letterTaken || (!o.shortName.empty() && l.shortName == o.shortName);
      }
      for (const std::string& form : {o.shortName, o.longName}) {
        if (form.empty() || (!isListed && letterTaken && form == o.shortName)) continue;
        std::vector<std::string> words{CommandName(c), form};
        if (o.takesValue) words.push_back(ValueFor(o.longName));
        // recover puts results into a directory only when it writes them.
        if (c == Command::kRecover && o.longName == "--output-dir") words.push_back("--write");
        words.push_back("file");
        if (c == Command::kMount) words.push_back("mountpoint");
        const ParsedArguments p = ParseWords(words);
        if (isListed) {
          EXPECT_TRUE(p.ok()) << form << ": " << p.error;
        } else {
          EXPECT_NE(p.error.find("unknown option"), std::string::npos) << form << ": " << p.error;
        }
        std::string manForm;
        for (char ch : form) manForm += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(man.find(manForm), std::string::npos) << "the man page lacks " << form;
      }
    }
  }
}

}  // namespace
}  // namespace quillock::cli
