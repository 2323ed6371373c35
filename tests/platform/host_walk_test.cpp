/*
 * Walks real directory trees built in a scratch directory and compares what WalkTree reports with
 * the expected entries. WalkAll gathers the entries in the order they arrive, and Described turns
 * them into short texts, so one comparison covers order, path and kind. The second test looks at
 * the entries directly, because there the reason for a failure matters. It needs a user whom
 * permissions can stop, and so forks a child when run as root.
 */
#include "platform/host_walk.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::platform {
namespace {

// Every entry of the walk, all at once.
std::vector<WalkEntry> WalkAll(std::string_view root) {
  std::vector<WalkEntry> all;
  WalkTree(root, [&all](WalkEntry& e) { all.push_back(std::move(e)); });
  return all;
}

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;

// Cuts the root off by its length alone, so it must be given exactly as it was passed to WalkTree.
// A plain file gets no mark; every other kind shows its own.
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
  // Opening a pipe for reading normally waits for a writer, and this one has none, so the walk has
  // to report it without such an open.
  mkfifo((root + "/pipe").c_str(), 0600);

  // Order is by byte value at each level: $ before the point, then capitals, then small letters.
  // Directories have no entry of their own, so the empty one leaves no trace, and secret.txt is
  // absent because its directory is reached only through a link.
  EXPECT_EQ(Described(WalkAll(root), root),
            (std::vector<std::string>{"/$$$$$$$$.$$$", "/.hidden", "/A dir/x", "/a.txt", "/b/1.txt",
                                      "/b/inner/deep.txt", "/b/to-outside (link)",
                                      "/link.txt (link)", "/pipe (other)", "/z.txt"}));
  // A root given with its slash is joined without a second one.
  EXPECT_EQ(WalkAll(root + "/").front().path, root + "/$$$$$$$$.$$$");
}

TEST(HostWalkTest, AMissingOrUnreadableDirectoryIsAProblemWithTheSystemsReason) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  const std::vector<WalkEntry> missing = WalkAll(dir / "nothere");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].kind, WalkKind::kProblem);
  EXPECT_EQ(missing[0].reason, "No such file or directory");

  fs::create_directories(dir / "tree/closed");
  std::ofstream(dir / "tree/open.txt") << "x";
  chmod((dir / "tree/closed").c_str(), 0);
  // Root reads every directory: as root the walk is made by an ordinary
  // user in a child, which tells by its status which expectation failed.
  const auto walk = [&] {
    const std::vector<WalkEntry> found = WalkAll(dir / "tree");
    // Results start at 2 because the child uses 1 for failing to drop its rights. The closed
    // directory must yield one problem entry and leave the walk to go on to open.txt.
    if (found.size() != 2u) return 2;
    if (found[0].kind != WalkKind::kProblem || found[0].path != dir / "tree/closed") return 3;
    if (found[0].reason != "Permission denied") return 4;
    if (found[1].path != dir / "tree/open.txt" || found[1].entry.name != "open.txt") return 5;
    return 0;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(walk(), 0);
    return;
  }
  // After the switch of user the child passes through these directories by the rights granted to
  // others, so both must be opened up first.
  chmod(dir.Path().c_str(), 0755);
  chmod((dir / "tree").c_str(), 0755);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t kUser = 65534;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(1);
    // Leaves without running destructors, so the scratch directory remains the parent's to clean
    // up.
    _exit(walk());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillock::platform
