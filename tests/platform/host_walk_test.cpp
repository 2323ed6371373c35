#include "platform/host_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::platform {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;

std::vector<std::string> Described(const std::vector<WalkEntry>& found, const std::string& root) {
  std::vector<std::string> out;
  for (const WalkEntry& e : found) {
    std::string path = e.path.substr(root.size());
    switch (e.kind) {
      case WalkKind::kFile:
        break;
      case WalkKind::kLink:
        path += " (link)";
        break;
      case WalkKind::kOther:
        path += " (other)";
        break;
      case WalkKind::kProblem:
        path += " (problem: " + e.reason + ")";
        break;
    }
    out.push_back(path);
  }
  return out;
}

TEST(HostWalkTest, ListsEveryEntryDepthFirstInSortedOrderWithoutFollowingLinks) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  const std::string root = dir / "tree";
  fs::create_directories(root + "/b/inner");
  fs::create_directories(root + "/A dir");
  fs::create_directories(root + "/empty");
  for (const char* name :
       {"z.txt", "a.txt", ".hidden", "b/inner/deep.txt", "b/1.txt", "A dir/x", "$$$$$$$$.$$$"}) {
    std::ofstream(root + "/" + name) << name;
  }
  fs::create_directory(dir / "outside");
  std::ofstream(dir / "outside/secret.txt") << "not in the tree";
  fs::create_directory_symlink(dir / "outside", root + "/b/to-outside");
  fs::create_symlink(root + "/a.txt", root + "/link.txt");
  mkfifo((root + "/pipe").c_str(), 0600);

  EXPECT_EQ(Described(WalkTree(root), root),
            (std::vector<std::string>{"/$$$$$$$$.$$$", "/.hidden", "/A dir/x", "/a.txt", "/b/1.txt",
                                      "/b/inner/deep.txt", "/b/to-outside (link)",
                                      "/link.txt (link)", "/pipe (other)", "/z.txt"}));
  // A root given with its slash is joined without a second one.
  EXPECT_EQ(WalkTree(root + "/").front().path, root + "/$$$$$$$$.$$$");
}

TEST(HostWalkTest, AMissingOrUnreadableDirectoryIsAProblemWithTheSystemsReason) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  const std::vector<WalkEntry> missing = WalkTree(dir / "nothere");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].kind, WalkKind::kProblem);
  EXPECT_EQ(missing[0].reason, "No such file or directory");

  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  fs::create_directories(dir / "tree/closed");
  std::ofstream(dir / "tree/open.txt") << "x";
  chmod((dir / "tree/closed").c_str(), 0);
  const std::vector<WalkEntry> found = WalkTree(dir / "tree");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, WalkKind::kProblem);
  EXPECT_EQ(found[0].reason, "Permission denied");
  EXPECT_EQ(found[1].path, dir / "tree/open.txt");
}

}  // namespace
}  // namespace quillock::platform
