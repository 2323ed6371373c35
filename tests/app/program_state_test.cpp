#include "app/program_state.h"

#include <gtest/gtest.h>

#include "cipher/format.h"

namespace quillock::app {
namespace {

TEST(ProgramState, StartValues) {
  State().mainMenu[20].text = "left over";
  State().level = 4;
  InitProgramState();
  const ProgramState& s = State();
  EXPECT_EQ(s.level, 1);
  EXPECT_EQ(s.signature, "Quillock");
  // The command line, which has no program state, writes the format's own:
  // files from either mode must open in the other.
  EXPECT_EQ(s.signature, cipher::kSignature);
  const char* texts[] = {"Encryption Level", "Encrypt a File", "Decrypt a File",
                         "Select Files",     "Help",           "Quit"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.mainMenu[i].text, texts[i]);
    EXPECT_EQ(s.mainMenu[i].column, 7);
    EXPECT_EQ(s.mainMenu[i].row, 10 + i);
  }
  for (int i = 6; i < 25; ++i) EXPECT_TRUE(s.mainMenu[i].text.empty());
}

}  // namespace
}  // namespace quillock::app
