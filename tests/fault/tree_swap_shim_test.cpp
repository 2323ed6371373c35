// A tree walked by root while the user who owns it swaps one of its
// directories for a link to a directory only root may enter: during the
// walk, and after it before the job on the file below, with the real
// program stopped by the fault shim at that moment. Neither may reach the
// file outside the tree.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/scratch_dir.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::HasHeader;
using cli::testing::Outcome;
using quillock::testing::ScratchDirectory;

constexpr uid_t kUser = 65534;
constexpr const char* kSecret = "root: secret config\n";

// Runs `act` in a child as the tree's owner, not root; true when it succeeded.
bool AsTheUser(const std::function<bool()>& act) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(3);
    _exit(act() ? 0 : 4);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TreeSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to walk a tree another user owns";
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    dir_.Write("pw.key", "secret\n");
    Make(dir_);
  }

  // root's directory beside the user's tree t/, in which the files are
  // walked in the order 0first.txt, then everything below a/.
  static void Make(const ScratchDirectory& at) {
    std::error_code ignored;
    fs::remove_all(at / "rootonly", ignored);
    fs::remove_all(at / "t", ignored);
    fs::create_directories(at / "rootonly/b/c");
    at.Write("rootonly/doc.txt", kSecret);
    at.Write("rootonly/b/c/doc.txt", kSecret);
    chmod((at / "rootonly").c_str(), 0700);
    fs::create_directories(at / "t/a/b/c");
    at.Write("t/0first.txt", cli::testing::Lines(20, "first"));
    at.Write("t/a/doc.txt", "user doc\n");
    at.Write("t/a/b/c/doc.txt", "user doc\n");
    for (const auto& e : fs::recursive_directory_iterator(at / "t")) {
      lchown(e.path().c_str(), kUser, kUser);
    }
    lchown((at / "t").c_str(), kUser, kUser);
  }

  std::vector<std::string> Args() const {
    return {"encrypt", "-r", "-v", "-j", "1", "-k", dir_ / "pw.key", "t"};
  }

  // The index of the walk's open of `directory`: the openat call that, made
  // to fail, makes the walk name that directory (each try on a fresh tree).
  long OpenOf(const std::string& directory) {
    ScratchDirectory scratch{ScratchDirectory::kStayHere};
    chmod(scratch.Path().c_str(), 0755);
    for (long index = 1; index <= 100; ++index) {
      Make(scratch);
      const Outcome r = RunWithShim(Args(), scratch.Path(),
                                    {.fault = "openat:" + std::to_string(index) + ":EACCES"});
      if (r.err.find("quillock: " + directory + ": Permission denied\n") != std::string::npos) {
        return index;
      }
    }
    return -1;
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

// The user swaps t/a, or a directory below it, for a link into root's
// directory, where a file of the same name waits.
TEST_F(TreeSwapTest, ADirectorySwappedForALinkIsNotFollowedAtEitherMoment) {
  const long openOfA = OpenOf("t/a");
  ASSERT_GT(openOfA, 0) << "the walk's open of t/a was not found";
  const struct {
    const char* moment;
    const char* swapped;  // below t/
    std::string pause;
    const char* said;
  } cases[] = {
      {"during the walk", "a", "openat:" + std::to_string(openOfA) + ":before",
       "quillock: t/a: a symbolic link stands there now; not followed\n"},
      // The first job's rename: the walk is over, the jobs below t/a to come.
      {"after the walk", "a", "renameat2:1:after",
       "quillock: t/a/b/c/doc.txt: cannot open the directory t/a: a symbolic link stands there "
       "now; not followed; left as it is\n"
       "quillock: t/a/doc.txt: cannot open the directory t/a: a symbolic link stands there now; "
       "not followed; left as it is\n"},
      {"after the walk, deeper", "a/b", "renameat2:1:after",
       "quillock: t/a/b/c/doc.txt: cannot open the directory t/a/b: a symbolic link stands there "
       "now; not followed; left as it is\n"},
      {"after the walk, deepest", "a/b/c", "renameat2:1:after",
       "quillock: t/a/b/c/doc.txt: cannot open the directory t/a/b/c: a symbolic link stands "
       "there now; not followed; left as it is\n"},
      {"after the walk, the file", "a/b/c/doc.txt", "renameat2:1:after",
       "quillock: t/a/b/c/doc.txt: cannot open: it is a symbolic link; left as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.moment) + ": " + c.swapped);
    Make(dir_);
    PausedRun run = StartPaused(Args(), dir_.Path(), {.pause = c.pause});
    ASSERT_TRUE(run.stopped) << run.end.err;
    const std::string swapped = dir_ / ("t/" + std::string(c.swapped));
    const std::string target =
        dir_ / ("rootonly/" + fs::path(c.swapped).lexically_relative("a").string());
    ASSERT_TRUE(AsTheUser([&] {
      return rename(swapped.c_str(), (swapped + ".x").c_str()) == 0 &&
             symlink(fs::path(target).lexically_normal().c_str(), swapped.c_str()) == 0;
    }));
    const Outcome r = Resume(run);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("t/a/b/c/doc.txt: encrypted"), std::string::npos) << r.err;
    EXPECT_EQ(dir_.Read("rootonly/doc.txt"), kSecret);
    EXPECT_EQ(dir_.Read("rootonly/b/c/doc.txt"), kSecret);
    EXPECT_TRUE(HasHeader(dir_.Read("t/0first.txt"), '1'));
  }
}

}  // namespace
}  // namespace quillock::fault::testing
