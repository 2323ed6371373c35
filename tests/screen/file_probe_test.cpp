#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_files.h"
#include "screen/effects.h"
#include "support/scratch_dir.h"

namespace quillock::screen {
namespace {

namespace fs = std::filesystem;

// A fresh directory of its own as the current directory, so that plain 8.3
// names are files the test made.
class FileProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    std::ofstream("there.txt") << "some text\n";
    std::ofstream("locked.txt") << "read only\n";
    fs::permissions("locked.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory("sub");
    platform::IoResult();
  }

  quillock::testing::ScratchDirectory scratch_;
};

TEST_F(FileProbeTest, FilesThatOpenForReadingAreFound) {
  EXPECT_TRUE(FileProbe("THERE.TXT"));
  EXPECT_TRUE(FileProbe("there.txt"));
  EXPECT_TRUE(FileProbe("LOCKED.TXT"));  // read-only opens for reading
  EXPECT_TRUE(FileProbe(""));            // the console's input
  EXPECT_EQ(platform::IoResult(), 0);
}

TEST_F(FileProbeTest, FailuresLeaveNoErrorCodePending) {
  for (const char* name : {"MISSING.TXT", "SUB", "Q:THERE.TXT", "B:\\THERE.TXT", "NODIR\\X.TXT"}) {
    EXPECT_FALSE(FileProbe(name)) << name;
    EXPECT_EQ(platform::IoResult(), 0) << name;
  }
}

}  // namespace
}  // namespace quillock::screen
