// The file job against other programs and users, with the real program
// stopped by the fault shim at a chosen system call while the test changes
// the world: a name swapped for a link, a second job on the same file, a
// new version saved or lines appended meanwhile, other hard links, files and
// directories protected by attributes, a failed directory listing, core
// dumps, and names that could drive the terminal.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/file_attributes.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::Lines;
using cli::testing::Outcome;
using cli::testing::RunQuillock;
using quillock::testing::ScratchDirectory;
using quillock::testing::SetAttributeFlag;
using Names = std::vector<std::string>;

class ShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_.Write("pw.key", "SECRET\n");
    plain_ = Lines(60000);  // a few of the job's chunks
  }

  std::vector<std::string> Crypt(const std::string& command, const std::string& file) const {
    return {command, "--password-file", keys_ / "pw.key", file};
  }

  Names NamesIn(const std::string& dir) const {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // What the file holds once decrypted with the test's password, through the
  // program itself, in a copy.
  std::string Decrypted(const std::string& path) {
    ScratchDirectory copy{ScratchDirectory::kStayHere};
    fs::copy_file(path, copy / "copy");
    const Outcome r = RunQuillock(Crypt("decrypt", "copy"), copy.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    return copy.Read("copy");
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  ScratchDirectory keys_{ScratchDirectory::kStayHere};
  std::string plain_;
};

// Someone renames the file away while the job runs and puts a link to
// another file of the user's in its place: neither file is touched.
TEST_F(ShimTest, ANameSwappedForALinkLeavesBothFilesAsTheyAre) {
  ScratchDirectory elsewhere{ScratchDirectory::kStayHere};
  elsewhere.Write("precious", "the user's own file\n");
  dir_.Write("report.txt", plain_);
  PausedRun run = StartPaused(Crypt("encrypt", "report.txt"), dir_.Path(),
                              {.pause = "fsync:1:after"});  // the result is on the disk
  ASSERT_TRUE(run.stopped) << run.end.err;
  ASSERT_EQ(rename((dir_ / "report.txt").c_str(), (dir_ / "moved.txt").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "precious").c_str(), (dir_ / "report.txt").c_str()), 0);
  const Outcome r = Resume(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillock: report.txt: changed while it was being encrypted; left as it is\n");
  EXPECT_EQ(elsewhere.Read("precious"), "the user's own file\n");
  EXPECT_EQ(dir_.Read("moved.txt"), plain_);
  EXPECT_EQ(NamesIn(dir_.Path()), (Names{"moved.txt", "report.txt"}));
  EXPECT_TRUE(fs::is_symlink(dir_ / "report.txt"));
}

// A second job on a file that a first one is working on, under its name or
// under the temporary name, is refused at once and touches nothing; the
// first one finishes, and the file decrypts once.
TEST_F(ShimTest, ASecondJobOnTheSameFileIsRefusedAndTheFirstFinishes) {
  const struct {
    const char* where;
    const char* pause;
  } cases[] = {{"before the names are exchanged", "fsync:1:after"},
               {"during the wipe", "fdatasync:2:after"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    dir_.Write("data.txt", plain_);
    PausedRun first = StartPaused(Crypt("encrypt", "data.txt"), dir_.Path(), {.pause = c.pause});
    ASSERT_TRUE(first.stopped) << first.end.err;
    const auto before = dir_.Snapshot();
    for (const std::string name : {"data.txt", "$$$$$$$$.$$$"}) {
      // Forced, so that no look at the content passes over the file first.
      std::vector<std::string> args = Crypt("encrypt", name);
      args.insert(args.begin() + 1, "--force");
      const Outcome second = RunQuillock(args, dir_.Path());
      EXPECT_EQ(second.status, 1);
      EXPECT_EQ(second.err, "quillock: " + name + ": in use by another job; left as it is\n");
    }
    EXPECT_EQ(dir_.Snapshot(), before);
    const Outcome done = Resume(first);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(NamesIn(dir_.Path()), Names{"data.txt"});
    EXPECT_EQ(Decrypted(dir_ / "data.txt"), plain_);
  }
}

// A new version saved over the name (an editor writes a new file and
// renames it over the old one) or lines appended to the file while the job
// runs: the job leaves everything as it is, and nothing is lost.
TEST_F(ShimTest, AFileChangedMeanwhileIsLeftAsItIsWithTheChange) {
  const std::string appended = Lines(400, "appended");
  const struct {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } cases[] = {
      {"a new version saved over the name",
       [&] {
         dir_.Write("notes.txt.new", "the new version\n");
         ASSERT_EQ(rename((dir_ / "notes.txt.new").c_str(), (dir_ / "notes.txt").c_str()), 0);
       },
       "the new version\n"},
      {"lines appended",
       [&] { std::ofstream(dir_ / "notes.txt", std::ios::app | std::ios::binary) << appended; },
       plain_ + appended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("notes.txt", plain_);
    PausedRun run =
        StartPaused(Crypt("encrypt", "notes.txt"), dir_.Path(), {.pause = "fsync:1:after"});
    ASSERT_TRUE(run.stopped) << run.end.err;
    c.change();
    const Outcome r = Resume(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillock: notes.txt: changed while it was being encrypted; left as it is\n");
    EXPECT_EQ(dir_.Read("notes.txt"), c.expected);
    EXPECT_EQ(NamesIn(dir_.Path()), Names{"notes.txt"});
  }
}

// The wipe would reach every other link to the file (a snapshot made with
// cp -al, a backup's link farm): such a file is refused before anything.
TEST_F(ShimTest, AFileWithOtherHardLinksIsRefusedBeforeAnythingHappens) {
  dir_.Write("diary.txt", plain_);
  ASSERT_EQ(mkdir((dir_ / "snapshot").c_str(), 0755), 0);
  ASSERT_EQ(link((dir_ / "diary.txt").c_str(), (dir_ / "snapshot/diary.txt").c_str()), 0);
  const auto before = dir_.Snapshot();
  Outcome r = RunQuillock(Crypt("encrypt", "diary.txt"), dir_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: diary.txt: has 1 other hard link; left as it is (--force goes ahead, and "
            "the wipe then reaches every link)\n");
  ASSERT_EQ(link((dir_ / "diary.txt").c_str(), (dir_ / "snapshot/again.txt").c_str()), 0);
  r = RunQuillock(Crypt("encrypt", "diary.txt"), dir_.Path());
  EXPECT_EQ(r.err,
            "quillock: diary.txt: has 2 other hard links; left as it is (--force goes ahead, and "
            "the wipe then reaches every link)\n");
  ASSERT_EQ(unlink((dir_ / "snapshot/again.txt").c_str()), 0);
  EXPECT_EQ(dir_.Snapshot(), before);

  // --force goes ahead: the name holds the result, and the other link holds
  // what the wipe left of the original.
  std::vector<std::string> forced = Crypt("encrypt", "diary.txt");
  forced.insert(forced.begin() + 1, "--force");
  r = RunQuillock(forced, dir_.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read("diary.txt").size(), plain_.size() + 12);
  EXPECT_NE(dir_.Read("snapshot/diary.txt"), plain_);
}

// A directory that takes no deletes, or a file that takes no writes, would
// strand the result or lose the original half way: refused before anything.
// (The job's own words for each are checked with the job itself.)
TEST_F(ShimTest, AttributesThatForbidTheReplacementAreRefusedBeforeAnythingHappens) {
  const struct {
    const char* what;
    bool onDirectory;
    int flag;
  } cases[] = {
      {"append-only directory", true, FS_APPEND_FL},
      {"immutable directory", true, FS_IMMUTABLE_FL},
      {"append-only file", false, FS_APPEND_FL},
      {"immutable file", false, FS_IMMUTABLE_FL},
  };
  ASSERT_EQ(mkdir((dir_ / "box").c_str(), 0755), 0);
  const std::string box = dir_ / "box";
  if (!SetAttributeFlag(box, FS_APPEND_FL, true) || !SetAttributeFlag(box, FS_APPEND_FL, false))
    GTEST_SKIP() << "no file attributes here (needs root and ext4 or a recent tmpfs)";
  std::ofstream(box + "/plans.txt") << plain_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = c.onDirectory ? box : box + "/plans.txt";
    ASSERT_TRUE(SetAttributeFlag(target, c.flag, true));
    const Outcome r = RunQuillock(Crypt("encrypt", "box/plans.txt"), dir_.Path());
    ASSERT_TRUE(SetAttributeFlag(target, c.flag, false));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("quillock: box/plans.txt: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("; left as it is\n")) << r.err;
    EXPECT_EQ(NamesIn(box), Names{"plans.txt"});
    std::ifstream in(box + "/plans.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), plain_);
  }
}

// The result takes the exact host name the source had, whatever a failing
// directory listing or open would say meanwhile: never an upper-cased twin.
TEST_F(ShimTest, TheResultKeepsTheExactNameWhateverFailsOnTheWay) {
  dir_.Write("f", plain_);
  const std::string counts = keys_ / "counts";
  Outcome r = RunWithShim(Crypt("encrypt", "f"), dir_.Path(), {.counts = counts});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string encrypted = dir_.Read("f");
  const long opens = ReadCounts(counts)["openat"];
  ASSERT_GT(opens, 0);
  for (long i = 1; i <= opens; ++i) {
    SCOPED_TRACE("openat " + std::to_string(i));
    dir_.Write("f", plain_);
    r = RunWithShim(Crypt("encrypt", "f"), dir_.Path(),
                    {.fault = "openat:" + std::to_string(i) + ":EMFILE"});
    const Names names = NamesIn(dir_.Path());
    EXPECT_EQ(names, Names{"f"}) << r.err;
    if (r.status == 0) {
      EXPECT_EQ(dir_.Read("f"), encrypted);
    } else {
      EXPECT_EQ(dir_.Read("f"), plain_) << r.err;
      EXPECT_NE(r.err, "");
    }
    ASSERT_EQ(unlink((dir_ / "f").c_str()), 0);
  }
}

// Neither mode leaves a core file, whatever the limit it was started with:
// it would hold the password.
TEST_F(ShimTest, NeitherModeLeavesACoreDump) {
  dir_.Write("data.txt", plain_);
  const struct {
    const char* mode;
    std::vector<std::string> args;
    const char* pause;
  } cases[] = {
      {"command line", Crypt("encrypt", "data.txt"), "fsync:1:after"},
      {"full screen", {}, "fcntl:1:before"},  // the program's first own call
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    PausedRun run = StartPaused(c.args, dir_.Path(), {.pause = c.pause}, [] {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &unlimited);
    });
    ASSERT_TRUE(run.stopped) << run.end.err;
    std::ifstream limits("/proc/" + std::to_string(run.child.pid) + "/limits");
    std::string line;
    bool limited = false;
    while (std::getline(limits, line)) {
      if (line.starts_with("Max core file size")) {
        std::istringstream fields(line.substr(18));
        std::string soft;
        fields >> soft;
        limited = soft == "0";
      }
    }
    EXPECT_TRUE(limited);
    kill(run.child.pid, SIGABRT);
    Resume(run);
    ASSERT_TRUE(WIFSIGNALED(run.wstatus));
    EXPECT_EQ(WTERMSIG(run.wstatus), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(run.wstatus));
    for (const std::string& name : NamesIn(dir_.Path()))
      EXPECT_FALSE(name.starts_with("core")) << name;
  }
}

// Host names may hold bytes that a terminal takes as commands: C0, DEL, C1
// (raw or in UTF-8, such as CSI as C2 9B) and broken UTF-8 all reach it as '?'.
TEST_F(ShimTest, ControlBytesOfNamesNeverReachTheTerminal) {
  const std::string name =
      "a\x1b[2J\xc2\x9b"
      "31m\x9b\x7f\xff.txt";
  dir_.Write(name, plain_);
  ASSERT_EQ(link((dir_ / name).c_str(), (dir_ / "other").c_str()), 0);
  const Outcome r = RunQuillock(Crypt("encrypt", name), dir_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: a?[2J?31m???.txt: has 1 other hard link; left as it is (--force goes "
            "ahead, and the wipe then reaches every link)\n");
}

}  // namespace
}  // namespace quillock::fault::testing
