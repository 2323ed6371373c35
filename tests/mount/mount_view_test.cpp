// `quillock mount` through the real program and a real FUSE mount: what the
// view shows, that it never writes, and how it ends.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

using quillock::testing::ScratchDirectory;
using testing::Outcome;

#ifdef QUILLOCK_MOUNT

constexpr const char* kPassword = "MOUNT PASS 7\n";

// The mount points the system has now, from /proc/self/mountinfo (field 5).
bool IsMounted(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string field;
    for (int i = 0; i < 5 && words >> field; ++i) {
    }
    if (field == path) return true;
  }
  return false;
}

// Waits, with a generous bound, for a state the program brings about by itself.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string FuseUnusable() {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  close(fd);
  if (geteuid() != 0 && access("/usr/bin/fusermount3", X_OK) != 0) return "fusermount3 is missing";
  return {};
}

std::string TextOf(int lines, const std::string& what) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += what + " line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
  }
  return text;
}

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
    mkdir((dir_ / "src").c_str(), 0755);
    mkdir((dir_ / "mnt").c_str(), 0755);
    dir_.Write("pw", kPassword);
    dir_.Write("other", "ANOTHER ONE\n");
  }
  void TearDown() override {
    // Whatever a failed test left: the view goes, then the program.
    for (const std::string& point : {dir_ / "mnt", dir_ / "ro"}) {
      if (IsMounted(point)) umount2(point.c_str(), MNT_DETACH);
    }
    if (child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      testing::FinishChild(child_);
    }
  }

  // A file of SOURCE encrypted at `level` with the password file `pw`; its plain content kept.
  void Encrypt(const std::string& name, const std::string& plain, int level,
               const std::string& pw = "pw") {
    dir_.Write("src/" + name, plain);
    const Outcome r = testing::RunQuillock(
        {"encrypt", "-q", "-l", std::to_string(level), "-k", dir_ / pw, "src/" + name},
        dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // What the real job makes of a file of SOURCE.
  std::string DecryptedByJob(const std::string& name) {
    const Outcome r = testing::RunQuillock(
        {"decrypt", "-c", "--force", "-k", dir_ / "pw", "src/" + name}, dir_.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  void Mount(std::vector<std::string> options, const std::string& source = "src") {
    std::vector<std::string> args = {"mount", "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(source);
    args.push_back("mnt");
    child_ = testing::StartQuillock(args, dir_.Path());
    ASSERT_TRUE(WaitFor([&] { return IsMounted(dir_ / "mnt"); })) << "the view never came up";
  }
  // Ends the view with `how` and returns what the program said and its status.
  Outcome EndWith(int sig) {
    if (sig == 0) {
      const Outcome r = testing::RunProgramInShell("fusermount3 -u mnt", dir_.Path());
      EXPECT_EQ(r.status, 0) << r.err;
      // Still mounted: the program must end all the same for the test to go on.
      if (r.status != 0) kill(child_.pid, SIGTERM);
    } else {
      kill(child_.pid, sig);
    }
    const Outcome r = testing::FinishChild(child_);
    child_ = {};
    return r;
  }

  std::string ReadView(const std::string& name) { return dir_.Read("mnt/" + name); }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  testing::Child child_;
};

// Where two contents first differ, for a message that stays short; npos when equal.
size_t FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return std::string::npos;
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                             a.begin());
}

// Reads at random offsets and lengths, with pread on one descriptor.
void ExpectRandomReads(const std::string& path, const std::string& expected, unsigned seed) {
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  std::mt19937 rng(seed);
  for (int i = 0; i < 40 && !expected.empty(); ++i) {
    const size_t offset = rng() % expected.size();
    const size_t length = std::min<size_t>(rng() % 20000 + 1, expected.size() - offset);
    std::string got(length, '\0');
    EXPECT_EQ(pread(fd, got.data(), length, static_cast<off_t>(offset)),
              static_cast<ssize_t>(length));
    const size_t differs = FirstDifference(got, expected.substr(offset, length));
    EXPECT_EQ(differs, std::string::npos) << path << " read at " << offset << "+" << length;
    if (differs != std::string::npos) break;
  }
  // Past the end there is nothing.
  char byte = 0;
  EXPECT_EQ(pread(fd, &byte, 1, static_cast<off_t>(expected.size())), 0);
  close(fd);
}

TEST_F(MountTest, ShowsEveryLevelDecryptedAtItsPlainSizeAndEveryOtherFileAsItIs) {
  std::mt19937 rng(5);
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  struct Case {
    std::string name;
    std::string plain;
    int level;
  };
  const std::vector<Case> cases = {
      {"one.txt", TextOf(4000, "one"), 1},
      {"two.txt", TextOf(2000, "two"), 2},
      {"three.txt", TextOf(77, "three"), 3},
      {"four.txt", TextOf(5000, "four"), 4},
      {"five.txt", TextOf(1234, "five"), 5},
      {"empty.txt", "", 2},
      {"noise.bin", noise, 4},
      {"block.txt", TextOf(5120, "b").substr(0, 5120), 5},
  };
  mkdir((dir_ / "src/deeper").c_str(), 0750);
  for (const Case& c : cases) Encrypt(c.name, c.plain, c.level);
  Encrypt("deeper/nested.txt", TextOf(300, "nested"), 3);
  dir_.Write("src/deeper/plain.txt", "not encrypted\n");
  dir_.Write("src/short", "Quill");
  chmod((dir_ / "src/three.txt").c_str(), 0640);
  const auto before = dir_.Snapshot();

  Mount({"-k", dir_ / "pw"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat shown {
    }, source{};
    ASSERT_EQ(stat((dir_ / "mnt/" + c.name).c_str(), &shown), 0);
    ASSERT_EQ(stat((dir_ / "src/" + c.name).c_str(), &source), 0);
    EXPECT_EQ(static_cast<size_t>(shown.st_size), c.plain.size());
    EXPECT_EQ(shown.st_mode, source.st_mode);
    EXPECT_EQ(shown.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(shown.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    const std::string job = DecryptedByJob(c.name);
    EXPECT_EQ(job, c.plain);
    EXPECT_EQ(FirstDifference(ReadView(c.name), job), std::string::npos);
    ExpectRandomReads(dir_ / "mnt/" + c.name, job, static_cast<unsigned>(c.level));
  }
  // A listing has every name of the source directory, and its own two.
  std::set<std::string> listed;
  if (DIR* d = opendir((dir_ / "mnt/deeper").c_str())) {
    while (const dirent* e = readdir(d)) listed.insert(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(listed, (std::set<std::string>{".", "..", "nested.txt", "plain.txt"}));
  EXPECT_EQ(ReadView("deeper/nested.txt"), TextOf(300, "nested"));
  EXPECT_EQ(ReadView("deeper/plain.txt"), "not encrypted\n");
  EXPECT_EQ(ReadView("short"), "Quill");
  const Outcome end = EndWith(0);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.err, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

TEST_F(MountTest, AFileThePasswordDoesNotOpenIsShownAsItIsAndNamedOnce) {
  Encrypt("mine.txt", TextOf(100, "mine"), 2);
  Encrypt("theirs.txt", TextOf(100, "theirs"), 2, "other");
  const std::string stored = dir_.Read("src/theirs.txt");
  Mount({"-k", dir_ / "pw"});
  for (int i = 0; i < 3; ++i) {
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "mnt/theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), stored.size());
    EXPECT_EQ(ReadView("theirs.txt"), stored);
  }
  EXPECT_EQ(ReadView("mine.txt"), TextOf(100, "mine"));
  const Outcome end = EndWith(0);
  EXPECT_EQ(end.err,
            "quillock: src/theirs.txt: the password does not seem to open it; shown as it is\n");
}

TEST_F(MountTest, RecoverOpensEachFileWithTheSeedItsSearchFinds) {
  for (int level = 1; level <= 5; ++level) {
    Encrypt("file" + std::to_string(level) + ".txt", TextOf(60 * level, "recovered"), level,
            level % 2 == 0 ? "pw" : "other");
  }
  std::mt19937 rng(9);
  std::string noise(9000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  Encrypt("noise.bin", noise, 3);
  const std::string stored = dir_.Read("src/noise.bin");
  // No password anywhere: standard input is not even a terminal.
  Mount({"--recover"});
  for (int level = 1; level <= 5; ++level) {
    const std::string name = "file" + std::to_string(level) + ".txt";
    EXPECT_EQ(ReadView(name), TextOf(60 * level, "recovered")) << name;
  }
  EXPECT_EQ(ReadView("noise.bin"), stored);
  const Outcome end = EndWith(0);
  EXPECT_EQ(end.err, "quillock: src/noise.bin: no seed clearly opens it; shown as it is\n");
}

TEST_F(MountTest, EveryWriteFailsAsOnAReadOnlyFileSystem) {
  Encrypt("a.txt", TextOf(50, "a"), 1);
  dir_.Write("src/b.txt", "plain\n");
  mkdir((dir_ / "src/d").c_str(), 0755);
  const auto before = dir_.Snapshot();
  Mount({"-k", dir_ / "pw"});
  const std::string m = dir_ / "mnt/";
  errno = 0;
  EXPECT_LT(open((m + "a.txt").c_str(), O_WRONLY), 0);
  EXPECT_EQ(errno, EROFS);
  const struct {
    const char* what;
    std::function<int()> call;
  } writes[] = {
      {"open for reading and writing", [&] { return open((m + "b.txt").c_str(), O_RDWR); }},
      {"create", [&] { return open((m + "new").c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"truncate", [&] { return truncate((m + "a.txt").c_str(), 0); }},
      {"unlink", [&] { return unlink((m + "b.txt").c_str()); }},
      {"rename", [&] { return rename((m + "b.txt").c_str(), (m + "c.txt").c_str()); }},
      {"mkdir", [&] { return mkdir((m + "e").c_str(), 0755); }},
      {"rmdir", [&] { return rmdir((m + "d").c_str()); }},
      {"chmod", [&] { return chmod((m + "a.txt").c_str(), 0600); }},
      {"symlink", [&] { return symlink("a.txt", (m + "link").c_str()); }},
      {"access for writing", [&] { return access((m + "a.txt").c_str(), W_OK); }},
  };
  for (const auto& w : writes) {
    errno = 0;
    EXPECT_LT(w.call(), 0) << w.what;
    EXPECT_EQ(errno, EROFS) << w.what;
  }
  EndWith(0);
  EXPECT_EQ(dir_.Snapshot(), before);
}

TEST_F(MountTest, AChangedSourceServesItsNewContentOrFailsNeverStaleBytes) {
  Encrypt("moving.txt", TextOf(40000, "old"), 3);
  Encrypt("renamed.txt", TextOf(100, "before"), 2);
  Mount({"-k", dir_ / "pw"});
  const int fd = open((dir_ / "mnt/moving.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char start[16] = {};
  ASSERT_EQ(pread(fd, start, sizeof start, 0), static_cast<ssize_t>(sizeof start));

  // Rewritten in place, same inode, another level and length: the open file
  // fails rather than decrypting new bytes with what it knew of the old ones.
  {
    Encrypt("staging.txt", TextOf(2000, "new"), 5);
    const std::string fresh = dir_.Read("src/staging.txt");
    std::ofstream out(dir_ / "src/moving.txt", std::ios::binary | std::ios::in | std::ios::out);
    out.write(fresh.data(), static_cast<std::streamsize>(fresh.size()));
  }
  std::vector<char> buffer(4096);
  errno = 0;
  EXPECT_LT(pread(fd, buffer.data(), buffer.size(), 2000000), 0);
  EXPECT_EQ(errno, EIO);
  close(fd);
  // Opened again, it is judged again. Rewritten in place, it keeps the old
  // file's tail; read through the job, as the view reads it.
  EXPECT_EQ(ReadView("moving.txt"), DecryptedByJob("moving.txt"));

  // Replaced under its name: the view shows the new file, at its new size.
  Encrypt("replacement.txt", TextOf(900, "after"), 4);
  ASSERT_EQ(rename((dir_ / "src/replacement.txt").c_str(), (dir_ / "src/renamed.txt").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "mnt/renamed.txt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), TextOf(900, "after").size());
  EXPECT_EQ(ReadView("renamed.txt"), TextOf(900, "after"));
  EndWith(0);
}

// Every way the view ends: it is unmounted and the program says so by its status.
TEST_F(MountTest, EndsCleanlyOnUnmountAndOnBreakSignals) {
  Encrypt("a.txt", TextOf(10, "a"), 1);
  const struct {
    int sig;
    int status;
  } ends[] = {{0, 0}, {SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT}, {SIGHUP, 128 + SIGHUP}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.sig);
    Mount({"-k", dir_ / "pw"});
    EXPECT_EQ(ReadView("a.txt"), TextOf(10, "a"));
    const Outcome r = EndWith(e.sig);
    EXPECT_EQ(r.status, e.status) << r.err;
    EXPECT_FALSE(IsMounted(dir_ / "mnt"));
  }
  // SIGQUIT would end the server and leave a dead mount: it is ignored. Sent
  // before SIGTERM, it is delivered first, so a program it ended would show it.
  Mount({"-k", dir_ / "pw"});
  kill(child_.pid, SIGQUIT);
  const Outcome r = EndWith(SIGTERM);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_FALSE(IsMounted(dir_ / "mnt"));
}

TEST_F(MountTest, WithoutForegroundItReturnsOnceTheViewIsUp) {
  Encrypt("a.txt", TextOf(10, "a"), 4);
  const Outcome r = testing::RunQuillock({"mount", "-k", dir_ / "pw", "src", "mnt"}, dir_.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(IsMounted(dir_ / "mnt"));
  EXPECT_EQ(ReadView("a.txt"), TextOf(10, "a"));
  EXPECT_EQ(testing::RunProgramInShell("fusermount3 -u mnt", dir_.Path()).status, 0);
  EXPECT_FALSE(IsMounted(dir_ / "mnt"));
}

// On a read-only bind mount any open for writing fails: a view that tried
// one would not show the files.
TEST_F(MountTest, ServesASourceOnAReadOnlyMount) {
  Encrypt("a.txt", TextOf(400, "a"), 5);
  dir_.Write("src/b.txt", "plain\n");
  mkdir((dir_ / "ro").c_str(), 0755);
  if (mount((dir_ / "src").c_str(), (dir_ / "ro").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, (dir_ / "ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
    GTEST_SKIP() << "no read-only bind mount here: " << std::strerror(errno);
  }
  ASSERT_LT(open((dir_ / "ro/b.txt").c_str(), O_RDWR), 0);
  Mount({"-k", dir_ / "pw"}, "ro");
  EXPECT_EQ(ReadView("a.txt"), TextOf(400, "a"));
  EXPECT_EQ(ReadView("b.txt"), "plain\n");
  const Outcome end = EndWith(0);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
  umount2((dir_ / "ro").c_str(), MNT_DETACH);
}

TEST(MountCommandTest, RefusesWhatCannotBeShown) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  mkdir((dir / "src").c_str(), 0755);
  mkdir((dir / "src/inner").c_str(), 0755);
  mkdir((dir / "mnt").c_str(), 0755);
  dir.Write("pw", kPassword);
  dir.Write("file", "x");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"mount", "-f", "-k", dir / "pw", "src", "src/inner"}, 1, "lies inside"},
      {{"mount", "-f", "-k", dir / "pw", "file", "mnt"}, 1, "file: Not a directory"},
      {{"mount", "-f", "-k", dir / "pw", "src", "missing"}, 1, "missing"},
      {{"mount", "-f", "src", "mnt"}, 2, "no password"},
      {{"mount", "--recover", "-k", dir / "pw", "src", "mnt"}, 2, "exclude each other"},
      {{"mount", "src"}, 2, "SOURCE directory and a MOUNTPOINT"},
  };
  for (const auto& c : cases) {
    const Outcome r = testing::RunQuillock(c.args, dir.Path());
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(IsMounted(dir / "mnt"));
  }
}

#else

TEST(MountCommandTest, SaysItWasBuiltWithoutMountSupport) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  const Outcome r = testing::RunQuillock({"mount", "--recover", "src", "mnt"}, dir.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: mount: this quillock was built without mount support (libfuse 3 was not "
            "found)\n");
}

#endif

}  // namespace
}  // namespace quillock::cli
