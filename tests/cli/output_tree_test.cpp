// Results into another tree (-o DIR): the sources are only read (a read-only
// mount proves it), every result equals what an in-place job gives, keeps
// its source's time and permissions, and never replaces a file unless
// --force; a failed flush leaves no result and no temporary file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::HasHeader;
using testing::Lines;
using testing::Outcome;

struct SourceFile {
  const char* path;  // below the tree
  unsigned mode;
  int64_t modified;  // seconds since the epoch
};

constexpr SourceFile kFiles[] = {
    {"z.txt", 0644, 946684800},           // 2000-01-01
    {".hidden", 0600, 631152000},         // 1990-01-01
    {"a/one.txt", 0640, 1262304000},      // 2010-01-01
    {"a/deep/two.bin", 0755, 315532800},  // 1980-01-01
    {"b/three.txt", 0444, 1000000000},
};

std::string Content(const std::string& name) {
  if (name.ends_with(".bin")) {
    std::string bytes;
    // Binary, but with the runs of zeros real binaries have: bytes that look
    // random would be left alone by the guard.
    for (int i = 0; i < 70000; ++i)
      bytes += static_cast<char>(i % 64 < 24 ? 0 : (i * 7 + i / 256) & 0xFF);
    return bytes;
  }
  return Lines(300, name);
}

struct Stamp {
  std::string content;
  unsigned mode = 0;
  int64_t sec = 0;
  int64_t nsec = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return {s.str(), static_cast<unsigned>(st.st_mode & 07777), st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec};
}

void SetStamp(const std::string& path, unsigned mode, int64_t sec) {
  const timespec times[2] = {{sec, 0}, {sec, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Every regular file below `root` with its stamp, by its path below `root`.
std::map<std::string, Stamp> TreeOf(const std::string& root) {
  std::map<std::string, Stamp> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) all[fs::relative(e.path(), root).string()] = StampOf(e.path());
  }
  return all;
}

class OutputTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("pw.key", "Correct Horse\n");
    dir_.Write("wrong.key", "Battery Staple\n");
  }
  void TearDown() override {
    if (mounted_) umount2((dir_ / "src").c_str(), MNT_DETACH);
  }
  Outcome Quillock(const std::vector<std::string>& args) {
    return testing::RunQuillock(args, dir_.Path());
  }
  // The tree `name` of kFiles, encrypted, each with its mode and time.
  void MakeEncryptedTree(const std::string& name) {
    for (const SourceFile& f : kFiles) {
      fs::create_directories(fs::path(dir_ / (name + "/" + f.path)).parent_path());
      dir_.Write(name + "/" + f.path, Content(f.path));
    }
    ASSERT_EQ(Quillock({"encrypt", "-r", "-l", "3", "-k", "pw.key", name}).status, 0);
    for (const SourceFile& f : kFiles) SetStamp(dir_ / (name + "/" + f.path), f.mode, f.modified);
  }
  // Makes `name` a read-only bind mount of itself; false where mounts are not allowed.
  bool MountReadOnly(const std::string& name) {
    const std::string path = dir_ / name;
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_ = true;
    return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  bool mounted_ = false;
};

TEST_F(OutputTreeTest, DecryptsAReadOnlyTreeIntoAnotherAsInPlaceWouldAndChangesNothing) {
  MakeEncryptedTree("src");
  fs::copy(dir_ / "src", dir_ / "copy", fs::copy_options::recursive);
  // In place a read-only file is refused: the copy is made writable.
  for (const SourceFile& f : kFiles) chmod((dir_ / (std::string("copy/") + f.path)).c_str(), 0600);
  ASSERT_EQ(Quillock({"decrypt", "-r", "-k", "pw.key", "copy"}).status, 0);
  const auto before = TreeOf(dir_ / "src");
  if (!MountReadOnly("src")) GTEST_SKIP() << "no read-only bind mount here (needs root)";
  // The mount is real: nothing can be written there.
  EXPECT_EQ(Quillock({"decrypt", "-r", "-k", "pw.key", "src"}).status, 1);

  const Outcome r = Quillock({"decrypt", "-r", "-j", "4", "-k", "pw.key", "-o", "out/tree", "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(TreeOf(dir_ / "src"), before);
  const auto results = TreeOf(dir_ / "out/tree");
  ASSERT_EQ(results.size(), std::size(kFiles));
  for (const SourceFile& f : kFiles) {
    SCOPED_TRACE(f.path);
    ASSERT_EQ(results.count(f.path), 1u);
    const Stamp& got = results.at(f.path);
    EXPECT_EQ(got.content, dir_.Read(std::string("copy/") + f.path));
    EXPECT_EQ(got.content, Content(f.path));
    EXPECT_EQ(got.mode, f.mode);
    EXPECT_EQ(got.sec, f.modified);
    EXPECT_EQ(got.nsec, 123456789);
  }

  // A second run keeps every result, even one changed since; --force replaces them.
  dir_.Write("out/tree/z.txt", "my own notes");
  const Outcome again = Quillock({"decrypt", "-r", "-k", "pw.key", "-o", "out/tree", "src"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("quillock: src/z.txt: out/tree/z.txt exists; left as it is (--force "
                           "replaces it)\n"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(dir_.Read("out/tree/z.txt"), "my own notes");
  const Outcome forced = Quillock({"decrypt", "-rf", "-k", "pw.key", "-o", "out/tree", "src"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(dir_.Read("out/tree/z.txt"), Content("z.txt"));
  EXPECT_EQ(TreeOf(dir_ / "src"), before);
}

TEST_F(OutputTreeTest, EncryptsIntoAnotherTreeWhatDecryptsBackInPlace) {
  for (const SourceFile& f : kFiles) {
    fs::create_directories(fs::path(dir_ / (std::string("plain/") + f.path)).parent_path());
    dir_.Write(std::string("plain/") + f.path, Content(f.path));
    SetStamp(dir_ / (std::string("plain/") + f.path), f.mode | 0200, f.modified);
  }
  const auto before = TreeOf(dir_ / "plain");
  const Outcome r = Quillock({"encrypt", "-rv", "-l", "5", "-k", "pw.key", "-o", "enc", "plain"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quillock: plain/a/one.txt: encrypted, level 5, into enc/a/one.txt\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(TreeOf(dir_ / "plain"), before);
  for (const SourceFile& f : kFiles)
    EXPECT_TRUE(HasHeader(dir_.Read(std::string("enc/") + f.path), '5'));
  ASSERT_EQ(Quillock({"decrypt", "-r", "-k", "pw.key", "enc"}).status, 0);
  for (const SourceFile& f : kFiles) {
    EXPECT_EQ(dir_.Read(std::string("enc/") + f.path), Content(f.path)) << f.path;
  }
}

TEST_F(OutputTreeTest, AFileNamedGoesAtItsBaseNameAndClashesAreRefused) {
  fs::create_directories(dir_ / "x/deep");
  fs::create_directories(dir_ / "y");
  dir_.Write("x/deep/notes.txt", Lines(50, "x"));
  dir_.Write("y/notes.txt", Lines(50, "y"));
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "x/deep/notes.txt", "y/notes.txt"}).status, 0);
  const Outcome r =
      Quillock({"decrypt", "-k", "pw.key", "-o", "out", "x/deep/notes.txt", "y/notes.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: y/notes.txt: its result would go to out/notes.txt too, as that of "
            "x/deep/notes.txt; left as it is\n");
  EXPECT_EQ(dir_.Read("out/notes.txt"), Lines(50, "x"));
  EXPECT_EQ(TreeOf(dir_ / "out").size(), 1u);
}

// The guard judges a decryption into a tree as one in place; the result of
// a refused file is never made, nor is a temporary file left.
TEST_F(OutputTreeTest, AWrongPasswordOrTheSourceItselfWritesNothing) {
  dir_.Write("notes.txt", Lines(200));
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "notes.txt"}).status, 0);
  const auto before = dir_.Snapshot();
  const Outcome wrong = Quillock({"decrypt", "-k", "wrong.key", "-o", "out", "notes.txt"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "quillock: notes.txt: cannot tell whether the password opens it: what it gives looks "
            "random (a wrong password, or content that looks random anyway); left as it is "
            "(--force decrypts anyway)\n");
  EXPECT_FALSE(dir_.Exists("out/notes.txt"));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));

  // Into its own directory: the result would be the source.
  const Outcome self = Quillock({"decrypt", "-f", "-k", "pw.key", "-o", ".", "notes.txt"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err,
            "quillock: notes.txt: its result would replace the file itself; left as it is\n");
  fs::remove(dir_ / "out");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Each flush of a result is checked: a failed one leaves no result under
// its name and no temporary file.
TEST_F(OutputTreeTest, AFailedFlushIsAFailureAndLeavesNothingBehind) {
  dir_.Write("notes.txt", Lines(200));
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "notes.txt"}).status, 0);
  fs::create_directory(dir_ / "out");
  const Outcome r = fault::testing::RunWithShim(
      {"decrypt", "-k", "pw.key", "-o", "out", "notes.txt"}, dir_.Path(), {.fault = "fsync:1:EIO"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: notes.txt: cannot write out/notes.txt: Input/output error; left as it is\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));

  const Outcome d = fault::testing::RunWithShim(
      {"decrypt", "-k", "pw.key", "-o", "out", "notes.txt"}, dir_.Path(), {.fault = "fsync:2:EIO"});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("the directory was not flushed: Input/output error"), std::string::npos)
      << d.err;
}

// A file that takes the result's name while the result is being written is
// kept: the result takes its name only where none stands, also where the
// filesystem cannot rename that way and a second link does it.
TEST_F(OutputTreeTest, AFileThatAppearsMeanwhileIsNeverReplaced) {
  dir_.Write("notes.txt", Lines(200));
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "notes.txt"}).status, 0);
  fs::create_directory(dir_ / "out");
  fault::testing::PausedRun run =
      fault::testing::StartPaused({"decrypt", "-k", "pw.key", "-o", "out", "notes.txt"},
                                  dir_.Path(), {.pause = "renameat2:1:before"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  dir_.Write("out/notes.txt", "saved meanwhile");
  const Outcome r = fault::testing::Resume(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: notes.txt: out/notes.txt exists; left as it is (--force replaces it)\n");
  EXPECT_EQ(dir_.Read("out/notes.txt"), "saved meanwhile");
  EXPECT_EQ(TreeOf(dir_ / "out").size(), 1u) << "no temporary file is left";

  fs::remove(dir_ / "out/notes.txt");
  const Outcome linked =
      fault::testing::RunWithShim({"decrypt", "-k", "pw.key", "-o", "out", "notes.txt"},
                                  dir_.Path(), {.fault = "renameat2:1:EINVAL"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(dir_.Read("out/notes.txt"), Lines(200));
  EXPECT_EQ(TreeOf(dir_ / "out").size(), 1u) << "no temporary file is left";
}

// A break signal in the middle of a result ends the run at once, as a
// shell expects, and takes the part result with it.
TEST_F(OutputTreeTest, ABreakSignalLeavesNoPartResult) {
  dir_.Write("big.txt", Lines(100000));  // a few chunks of the stream
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "big.txt"}).status, 0);
  const std::string encrypted = dir_.Read("big.txt");
  fs::create_directory(dir_ / "out");
  fault::testing::PausedRun run = fault::testing::StartPaused(
      {"decrypt", "-k", "pw.key", "-o", "out", "big.txt"}, dir_.Path(), {.pause = "write:1:after"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  kill(run.child.pid, SIGTERM);
  const Outcome r = fault::testing::Resume(run);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err, "quillock: big.txt: interrupted; left as it is\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_EQ(dir_.Read("big.txt"), encrypted);
}

}  // namespace
}  // namespace quillock::cli
