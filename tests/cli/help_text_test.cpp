#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <string>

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
  for (Command c : {Command::kEncrypt, Command::kDecrypt, Command::kInfo, Command::kRecover}) {
    const std::string help(CommandHelp(c));
    EXPECT_EQ(help.find(std::string("usage: quillock ") + CommandName(c)), 0u) << help;
    EXPECT_NE(program.find(std::string("quillock ") + CommandName(c)), std::string::npos);
  }
}

}  // namespace
}  // namespace quillock::cli
