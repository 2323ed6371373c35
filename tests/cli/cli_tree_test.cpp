// Directory trees (-r): regular files only, hidden ones too, links not
// followed, temporary files left alone, a sorted order, and the files a
// command cannot work on passed over with one summary line.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::HasHeader;
using testing::Lines;
using testing::Outcome;

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("pw.key", "secret\n");
    for (const char* d : {"tree/b", "tree/a/deep", "outside"}) fs::create_directories(dir_ / d);
    for (const char* f : kFiles) dir_.Write(f, Plain(f));
    dir_.Write("outside/far.txt", Plain("outside/far.txt"));
    dir_.Write("tree/$$$$$$$$.$$$", "left by an interrupted job");
    dir_.Write("tree/$$$$$$$7.$$$", "left by another");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "tree/b/to-outside");
    fs::create_symlink(dir_ / "outside/far.txt", dir_ / "tree/link.txt");
    mkfifo((dir_ / "tree/pipe").c_str(), 0600);
  }
  Outcome Quillock(const std::vector<std::string>& args) {
    return testing::RunQuillock(args, dir_.Path());
  }
  static std::string Plain(const std::string& name) { return Lines(50, name); }

  static constexpr const char* kFiles[] = {"tree/z.txt", "tree/.hidden", "tree/a/one.txt",
                                           "tree/a/deep/two.txt", "tree/b/three.txt"};
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

TEST_F(TreeTest, EncryptAndDecryptWalkTheTreeInSortedOrder) {
  // The leftovers of interrupted jobs are named once by a run that works beside them.
  const std::string leftovers =
      "quillock: tree/$$$$$$$$.$$$: left by an interrupted job; 'quillock repair tree' puts it "
      "right\n"
      "quillock: tree/$$$$$$$7.$$$: left by an interrupted job; 'quillock repair tree' puts it "
      "right\n";
  Outcome e = Quillock({"encrypt", "-rv", "-k", "pw.key", "tree"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, leftovers +
                       "quillock: tree/.hidden: encrypted, level 1\n"
                       "quillock: tree/a/deep/two.txt: encrypted, level 1\n"
                       "quillock: tree/a/one.txt: encrypted, level 1\n"
                       "quillock: tree/b/three.txt: encrypted, level 1\n"
                       "quillock: tree/b/to-outside: a symbolic link; passed over\n"
                       "quillock: tree/link.txt: a symbolic link; passed over\n"
                       "quillock: tree/z.txt: encrypted, level 1\n");
  for (const char* f : kFiles) EXPECT_TRUE(HasHeader(dir_.Read(f), '1')) << f;
  // Links are not followed, temporary files and fifos are left alone.
  EXPECT_EQ(dir_.Read("outside/far.txt"), Plain("outside/far.txt"));
  EXPECT_EQ(dir_.Read("tree/$$$$$$$$.$$$"), "left by an interrupted job");
  EXPECT_EQ(dir_.Read("tree/$$$$$$$7.$$$"), "left by another");
  EXPECT_TRUE(fs::is_symlink(dir_ / "tree/link.txt"));

  // A second run finds every file encrypted already and says so once.
  dir_.Write("tree/a/new.txt", Plain("new"));
  e = Quillock({"encrypt", "-r", "-k", "pw.key", "tree"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "quillock: passed over 5 files that are already encrypted\n");
  EXPECT_TRUE(HasHeader(dir_.Read("tree/a/new.txt"), '1'));
  for (const char* f : kFiles) EXPECT_EQ(dir_.Read(f).size(), Plain(f).size() + 12) << f;

  const Outcome d = Quillock({"decrypt", "-r", "-k", "pw.key", "tree"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, leftovers);
  for (const char* f : kFiles) EXPECT_EQ(dir_.Read(f), Plain(f)) << f;
  EXPECT_EQ(dir_.Read("tree/a/new.txt"), Plain("new"));
}

// A tree wider and deeper than the descriptors the process may hold: the
// walk holds a few, and every file below is still reached and done.
TEST_F(TreeTest, ATreeWiderAndDeeperThanTheDescriptorsAtHandIsDone) {
  std::vector<std::string> files;
  for (int i = 0; i < 120; ++i) {
    const std::string d = "wide/w" + std::to_string(100 + i);
    fs::create_directories(dir_ / d);
    files.push_back(d + "/f.txt");
  }
  std::string deep = "wide/deep";
  for (int level = 0; level < 90; ++level) {
    deep += "/d";
    fs::create_directories(dir_ / deep);
    if (level % 30 == 29) files.push_back(deep + "/g.txt");
  }
  for (const std::string& f : files) dir_.Write(f, Plain(f));
  const auto few = [] {
    rlimit limit{40, 40};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const Outcome e = testing::RunQuillock({"encrypt", "-r", "-j", "2", "-k", "pw.key", "wide"},
                                         dir_.Path(), "", few);
  ASSERT_EQ(e.status, 0) << e.err;
  for (const std::string& f : files) EXPECT_TRUE(HasHeader(dir_.Read(f), '1')) << f;
  const Outcome d = testing::RunQuillock({"decrypt", "-r", "-j", "2", "-k", "pw.key", "wide"},
                                         dir_.Path(), "", few);
  ASSERT_EQ(d.status, 0) << d.err;
  for (const std::string& f : files) EXPECT_EQ(dir_.Read(f), Plain(f)) << f;
}

// Files named on the command line, in more directories than the process
// may hold open and many in one: each is done.
TEST_F(TreeTest, FilesNamedInMoreDirectoriesThanDescriptorsAtHandAreDone) {
  std::vector<std::string> files;
  for (int i = 0; i < 100; ++i) {
    const std::string d = "named/d" + std::to_string(100 + i);
    fs::create_directories(dir_ / d);
    files.push_back(d + "/f.txt");
    files.push_back("named/f" + std::to_string(100 + i));
  }
  for (const std::string& f : files) dir_.Write(f, Plain(f));
  const auto few = [] {
    rlimit limit{40, 40};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  for (const char* command : {"encrypt", "decrypt"}) {
    std::vector<std::string> args = {command, "-j", "2", "-k", "pw.key"};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome r = testing::RunQuillock(args, dir_.Path(), "", few);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const std::string& f : files) EXPECT_EQ(dir_.Read(f), Plain(f)) << f;
}

// A link named on the command line is followed, as the user typed it,
// whether it leads to a tree or to a file; below the top links are not.
TEST_F(TreeTest, ALinkNamedAtTheTopIsFollowed) {
  fs::create_directory_symlink("tree/a", dir_ / "to-a");
  fs::create_symlink("tree/z.txt", dir_ / "to-z");
  const Outcome e = Quillock({"encrypt", "-rv", "-k", "pw.key", "to-a", "to-z"});
  ASSERT_EQ(e.status, 0) << e.err;
  // to-z's job works where the link leads, beside the tree's leftovers: the
  // hint names that directory.
  EXPECT_EQ(e.err,
            "quillock: tree/$$$$$$$$.$$$: left by an interrupted job; 'quillock repair tree' puts "
            "it right\n"
            "quillock: tree/$$$$$$$7.$$$: left by an interrupted job; 'quillock repair tree' puts "
            "it right\n"
            "quillock: to-a/deep/two.txt: encrypted, level 1\n"
            "quillock: to-a/one.txt: encrypted, level 1\n"
            "quillock: to-z: encrypted, level 1\n");
  for (const char* f : {"tree/a/deep/two.txt", "tree/a/one.txt", "tree/z.txt"}) {
    EXPECT_TRUE(HasHeader(dir_.Read(f), '1')) << f;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-z"));
  EXPECT_EQ(dir_.Read("outside/far.txt"), Plain("outside/far.txt"));

  // info describes the files of a tree, not its links.
  const Outcome i = Quillock({"info", "-r", "tree/b"});
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, "tree/b/three.txt: not encrypted, " +
                       std::to_string(Plain("tree/b/three.txt").size()) + " bytes\n");
}

TEST_F(TreeTest, DecryptPassesOverPlainFilesOfATreeButNotOnesNamed) {
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "tree/a/one.txt"}).status, 0);
  const Outcome d = Quillock({"decrypt", "-r", "-k", "pw.key", "tree", "tree/z.txt"});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err,
            "quillock: tree/z.txt: not encrypted; left as it is\n"
            "quillock: passed over 4 files that are not encrypted\n");
  EXPECT_EQ(dir_.Read("tree/a/one.txt"), Plain("tree/a/one.txt"));
}

TEST_F(TreeTest, ATreeNamedWithoutRecursiveIsRefused) {
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"encrypt", "-k", "pw.key", "tree"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillock: tree: Is a directory (--recursive walks it)\n");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Root reads every directory: as root the run is made by an ordinary user
// who owns the tree.
TEST_F(TreeTest, AnUnreadableDirectoryIsNamedAndTheRestIsDone) {
  std::function<void()> asUser;
  if (geteuid() == 0) {
    constexpr uid_t kUser = 65534;
    chmod(dir_.Path().c_str(), 0755);
    chmod((dir_ / "pw.key").c_str(), 0644);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tree")) {
      lchown(e.path().c_str(), kUser, kUser);
    }
    lchown((dir_ / "tree").c_str(), kUser, kUser);
    asUser = [] {
      if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(122);
    };
  }
  chmod((dir_ / "tree/b").c_str(), 0);
  const Outcome r =
      testing::RunQuillock({"encrypt", "-r", "-k", "pw.key", "tree"}, dir_.Path(), "", asUser);
  chmod((dir_ / "tree/b").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  // The tree's leftovers are named first, then the directory that could not be read.
  EXPECT_EQ(r.err,
            "quillock: tree/$$$$$$$$.$$$: left by an interrupted job; 'quillock repair tree' puts "
            "it right\n"
            "quillock: tree/$$$$$$$7.$$$: left by an interrupted job; 'quillock repair tree' puts "
            "it right\n"
            "quillock: tree/b: Permission denied\n");
  EXPECT_TRUE(HasHeader(dir_.Read("tree/z.txt"), '1'));
}

// Many files at once give the same results, and the same messages in the
// same order, as one at a time.
TEST_F(TreeTest, ParallelJobsKeepTheOrderOfMessages) {
  for (int i = 0; i < 40; ++i) dir_.Write("tree/b/n" + std::to_string(100 + i), Lines(200 + i));
  const Outcome one = Quillock({"encrypt", "-rv", "-j", "1", "-k", "pw.key", "tree"});
  ASSERT_EQ(one.status, 0) << one.err;
  const Outcome back = Quillock({"decrypt", "-rv", "-j", "1", "-k", "pw.key", "tree"});
  ASSERT_EQ(back.status, 0) << back.err;
  const Outcome many = Quillock({"encrypt", "-rv", "-j", "8", "-k", "pw.key", "tree"});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.err, one.err);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(dir_.Read("tree/b/n" + std::to_string(100 + i)).size(), Lines(200 + i).size() + 12);
  }
}

}  // namespace
}  // namespace quillock::cli
