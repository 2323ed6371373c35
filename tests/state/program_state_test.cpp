#include "state/program_state.h"

#include <gtest/gtest.h>

#include "cipher/format.h"

namespace quillock::app {
namespace {

// The command line, which has no program state, writes the format's own
// signature: files from either mode must open in the other.
TEST(ProgramState, TheSignatureIsTheFormatsOwn) {
  State().signature = "left over";
  InitProgramState();
  EXPECT_EQ(State().signature, cipher::kSignature);
}

}  // namespace
}  // namespace quillock::app
