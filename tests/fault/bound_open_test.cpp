// The job's opens against a world that changes between its steps, through
// the real program stopped by the fault shim just before each open or look:
// a name swapped for a link, a directory swapped for a link, an attribute
// set after the lock; and another user's view of the process's memory.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/file_attributes.h"
#include "support/scratch_dir.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::Lines;
using cli::testing::Outcome;
using quillock::testing::ScratchDirectory;
using quillock::testing::SetAttributeFlag;

class BoundOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_.Write("pw.key", "SECRET\n");
    plain_ = Lines(3000);
    fs::create_directory(dir_ / "sub");
    dir_.Write("sub/data.txt", plain_);
    elsewhere_.Write("data.txt", "the user's own file\n");
  }

  std::vector<std::string> Args() const {
    return {"encrypt", "--password-file", keys_ / "pw.key", "sub/data.txt"};
  }

  // How many times a clean run makes `call`.
  long Made(const std::string& call) {
    const std::string counts = keys_ / "counts";
    ScratchDirectory scratch{ScratchDirectory::kStayHere};
    fs::create_directory(scratch / "sub");
    scratch.Write("sub/data.txt", plain_);
    const Outcome r = RunWithShim(Args(), scratch.Path(), {.counts = counts});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadCounts(counts)[call];
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere}, keys_{ScratchDirectory::kStayHere},
      elsewhere_{ScratchDirectory::kStayHere};
  std::string plain_;
};

// The job's last opens are the directory, the file and the temporary file,
// and its last two looks at attributes those of the file and the directory.
TEST_F(BoundOpenTest, WhatChangesJustBeforeAnOpenOrALookIsSeen) {
  const long opens = Made("openat");
  const long ioctls = Made("ioctl");
  ASSERT_GT(opens, 3);
  ASSERT_GT(ioctls, 2);
  const bool attributes = SetAttributeFlag(dir_ / "sub/data.txt", FS_IMMUTABLE_FL, true) &&
                          SetAttributeFlag(dir_ / "sub/data.txt", FS_IMMUTABLE_FL, false);
  const struct {
    const char* what;
    std::string pause;
    std::function<void()> change;
    std::function<void()> undo;
    std::string expected;
    bool done = false;  // the job goes on where it found the file, and finishes
  } cases[] = {
      {"the file swapped for a link just before its open",
       "openat:" + std::to_string(opens - 1) + ":before",
       [&] {
         ASSERT_EQ(rename((dir_ / "sub/data.txt").c_str(), (dir_ / "sub/moved.txt").c_str()), 0);
         ASSERT_EQ(symlink((elsewhere_ / "data.txt").c_str(), (dir_ / "sub/data.txt").c_str()), 0);
       },
       [&] {
         fs::remove(dir_ / "sub/data.txt");
         fs::rename(dir_ / "sub/moved.txt", dir_ / "sub/data.txt");
       },
       "quillock: sub/data.txt: cannot open: it is a symbolic link; left as it is\n"},
      // The directory is held from the moment the file was found: a link put
      // in its place later leads the job nowhere else.
      {"the directory swapped for a link just before the file's open",
       "openat:" + std::to_string(opens - 1) + ":before",
       [&] {
         ASSERT_EQ(rename((dir_ / "sub").c_str(), (dir_ / "moved").c_str()), 0);
         ASSERT_EQ(symlink(elsewhere_.Path().c_str(), (dir_ / "sub").c_str()), 0);
       },
       [&] {
         fs::remove(dir_ / "sub");
         fs::rename(dir_ / "moved", dir_ / "sub");
       },
       "", true},
      {"the immutable attribute set after the lock",
       "ioctl:" + std::to_string(ioctls - 1) + ":before",
       [&] { ASSERT_TRUE(SetAttributeFlag(dir_ / "sub/data.txt", FS_IMMUTABLE_FL, true)); },
       [&] { SetAttributeFlag(dir_ / "sub/data.txt", FS_IMMUTABLE_FL, false); },
       "quillock: sub/data.txt: has the immutable attribute; left as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("sub/data.txt", plain_);
    if (std::string(c.what).find("attribute") != std::string::npos && !attributes) continue;
    PausedRun run = StartPaused(Args(), dir_.Path(), {.pause = c.pause});
    ASSERT_TRUE(run.stopped) << run.end.err;
    c.change();
    const Outcome r = Resume(run);
    c.undo();
    EXPECT_EQ(r.status, c.done ? 0 : 1);
    EXPECT_EQ(r.err, c.expected);
    if (c.done) {
      EXPECT_NE(dir_.Read("sub/data.txt"), plain_);
      EXPECT_EQ(dir_.Read("sub/data.txt").substr(0, 8), "Quillock");
    } else {
      EXPECT_EQ(dir_.Read("sub/data.txt"), plain_);
    }
    EXPECT_EQ(elsewhere_.Read("data.txt"), "the user's own file\n");
    EXPECT_FALSE(dir_.Exists("sub/$$$$$$$$.$$$"));
  }
}

// Another process of the same user may not read the password out of the
// program's memory: its /proc entries stay root's, as for a process that is
// not dumpable.
TEST_F(BoundOpenTest, TheProcessMemoryStaysRootsWhenRunAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  PausedRun run = StartPaused({"--version"}, "/", {.pause = "fcntl:1:before"}, [] {
    if (setgid(4322) != 0 || setuid(4321) != 0) _exit(122);
  });
  ASSERT_TRUE(run.stopped) << run.end.status << run.end.err;
  struct stat st {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(run.child.pid) + "/mem").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(Resume(run).status, 0);
}

}  // namespace
}  // namespace quillock::fault::testing
