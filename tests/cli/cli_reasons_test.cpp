// Why a file is left as it is, in the system's own words for the step that
// failed: a read-only filesystem, a directory that takes no writes from
// this user, a directory's immutable or append-only attribute; each file
// named once, as typed.
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "support/file_attributes.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::Lines;
using testing::Outcome;

// Puts files where the program cannot replace them and checks that it exits with 1, prints the
// exact reason and leaves the contents alone. The fixture builds a scratch tree as root. Each
// table case then sets up one obstacle in that tree, runs the program there, as root or through
// AsUser, and compares message and content. Mounts and attributes are recorded in the fixture, and
// TearDown undoes them from those records. The last test puts an immutable directory between two
// writable ones in a single run.
constexpr uid_t kUser = 65534;

// For RunQuillock: the child runs as an ordinary user, not root.
void AsUser() {
  // The user id goes last: once setuid has given up root, the process may no longer change its
  // groups. A failure ends the child with 122, which shows up as a status other than the expected
  // 1.
  if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(122);
}

// The members are public because the table's lambdas reach them through a ReasonTest&; protected
// access would not allow that from the class TEST_F derives.
class ReasonTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount, set attributes and change users";
    // The unprivileged user must be able to enter this directory and read the password file in it.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    dir_.Write("pw.key", "secret\n");
    chmod((dir_ / "pw.key").c_str(), 0644);
  }
  void TearDown() override {
    // Even root cannot delete names from an immutable or append-only directory, so both flags are
    // cleared before the fixture's members are destroyed.
    for (const std::string& d : attributed_) {
      quillock::testing::SetAttributeFlag(d, FS_IMMUTABLE_FL, false);
      quillock::testing::SetAttributeFlag(d, FS_APPEND_FL, false);
    }
    if (mounted_) umount2((dir_ / "ro").c_str(), MNT_DETACH);
  }

  // A directory `name` holding f.txt.
  std::string Holding(const std::string& name) {
    fs::create_directories(dir_ / name);
    dir_.Write(name + "/f.txt", Lines(30));
    return dir_ / name;
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  std::vector<std::string> attributed_;
  bool mounted_ = false;
};

TEST_F(ReasonTest, TheSystemsReasonForTheStepThatFailedNamesTheFileOnce) {
  const struct {
    const char* name;
    std::function<bool(ReasonTest&)> prepare;  // false: the system here cannot
    const char* file;
    bool asUser;
    const char* said;
  } cases[] = {
      {"read-only filesystem",
       [](ReasonTest& t) {
         fs::create_directories(t.dir_ / "ro");
         if (mount("tmpfs", (t.dir_ / "ro").c_str(), "tmpfs", 0, "size=1m") != 0) return false;
         // Set right after the first mount, so TearDown unmounts even when the remount fails.
         // f.txt must be written before the filesystem turns read-only.
         t.mounted_ = true;
         t.Holding("ro");
         return mount(nullptr, (t.dir_ / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
                0;
       },
       "ro/f.txt", false,
       "quillock: ro/f.txt: cannot make a temporary file in ro: Read-only file system; left as "
       "it is\n"},
      {"immutable directory",
       [](ReasonTest& t) {
         // Recorded before the flag is set, so cleanup does not depend on that call's result. The
         // file comes first because an immutable directory takes no new names.
         t.attributed_.push_back(t.Holding("imm"));
         return quillock::testing::SetAttributeFlag(t.dir_ / "imm", FS_IMMUTABLE_FL, true);
       },
       "imm/f.txt", false,
       "quillock: imm/f.txt: its directory imm has the immutable attribute; left as it is\n"},
      {"append-only directory",
       [](ReasonTest& t) {
         t.attributed_.push_back(t.Holding("app"));
         // An append-only directory accepts new names but lets none be removed or replaced, so a
         // new file could not be renamed over f.txt.
         return quillock::testing::SetAttributeFlag(t.dir_ / "app", FS_APPEND_FL, true);
       },
       "app/f.txt", false,
       "quillock: app/f.txt: its directory app has the append-only attribute; left as it is\n"},
      {"a directory the user may not write",
       [](ReasonTest& t) {
         const std::string d = t.Holding("closed");
         // The user owns the file but not its directory, so making the temporary file is the step
         // that fails.
         return chown((d + "/f.txt").c_str(), kUser, kUser) == 0 && chmod(d.c_str(), 0755) == 0;
       },
       "closed/f.txt", true,
       "quillock: closed/f.txt: cannot make a temporary file in closed: Permission denied; left "
       "as it is\n"},
      {"someone else's file in the user's directory",
       [](ReasonTest& t) {
         const std::string d = t.Holding("nob");
         // The reverse of the case above: the directory is the user's, f.txt stays root's, and
         // opening it fails.
         return chown(d.c_str(), kUser, kUser) == 0;
       },
       "nob/f.txt", true, "quillock: nob/f.txt: cannot open: Permission denied; left as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prepare(*this)) {
      std::printf("skipped: %s (not possible here)\n", c.name);
      continue;
    }
    const std::string before = dir_.Read(c.file);
    const Outcome r = testing::RunQuillock({"encrypt", "-k", "pw.key", c.file}, dir_.Path(), "",
                                           c.asUser ? std::function<void()>(AsUser) : nullptr);
    EXPECT_EQ(r.status, 1);
    // Comparing the whole text, not a part, is what proves that the file is named once.
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(dir_.Read(c.file), before);
  }
}

// What one directory allows is never taken for another's: files named from a
// writable directory, an immutable one and a writable one again, in a row.
TEST_F(ReasonTest, EachDirectorysOwnAttributeCountsForItsFiles) {
  Holding("a");
  attributed_.push_back(Holding("imm"));
  Holding("b");
  if (!quillock::testing::SetAttributeFlag(dir_ / "imm", FS_IMMUTABLE_FL, true)) {
    GTEST_SKIP() << "this filesystem takes no immutable attribute";
  }
  // Holding writes the same 30 lines into each f.txt, so this one copy serves for all three
  // comparisons.
  const std::string plain = dir_.Read("a/f.txt");
  const Outcome r = testing::RunQuillock(
      {"encrypt", "-k", "pw.key", "a/f.txt", "imm/f.txt", "b/f.txt"}, dir_.Path(), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: imm/f.txt: its directory imm has the immutable attribute; left as it is\n");
  EXPECT_EQ(dir_.Read("imm/f.txt"), plain);
  EXPECT_NE(dir_.Read("a/f.txt"), plain);
  EXPECT_NE(dir_.Read("b/f.txt"), plain);
}

}  // namespace
}  // namespace quillock::cli
