// A batch of many files holds only the targets at work: each one is made
// from what the look found about it when the batch comes to it, and goes
// once reported. Through the real program: a file named again far from its
// first naming, refusals and links between the files at work, a break in
// the middle of a long run, and a walk among files named, each said in
// order and counted as when every target was held at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/file_job_fixture.h"
#include "cli/cli_test_support.h"
#include "fault/shim_support.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::Lines;
using cli::testing::Outcome;
using cli::testing::RunQuillock;

// More files than a window holds, so that the run goes through several.
constexpr int kMany = 2500;

std::string NameOf(const char* stem, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d", stem, i);
  return name;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

class BatchStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = MakeRunDirectory("qs");
    ASSERT_FALSE(base_.empty());
    work_ = base_ + "/run";
    fs::create_directory(work_);
    std::ofstream(base_ + "/pw.key") << "SECRET\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static std::string Plain(const std::string& name) { return Lines(2, name); }
  static std::string Encrypted(const std::string& name) {
    return cipher::testing::Encrypted(Plain(name), "SECRET", 1);
  }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(work_ + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(work_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(work_)) {
      const std::string name = e.path().filename();
      if (name.size() == 12 && name.starts_with("$") && name.ends_with(".$$$")) {
        out.push_back(e.path());
      }
    }
    return out;
  }
  std::vector<std::string> Command(const std::string& command, const char* jobs) const {
    return {command, "-j", jobs, "--password-file", base_ + "/pw.key"};
  }

  std::string base_, work_;
};

// The first and the last of thousands of operands are the same file: the
// last is told apart from the first long after the first was done and let go.
TEST_F(BatchStreamTest, AFileNamedFirstAndLastOfThousandsIsDoneOnce) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = Command("encrypt", jobs);
    for (int i = 0; i < 3000; ++i) {
      Write(NameOf("f", i), Plain(NameOf("f", i)));
      args.push_back(NameOf("f", i));
    }
    args.push_back("./" + NameOf("f", 0));
    const Outcome r = RunQuillock(args, work_);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.err, "quillock: ./f0000: the same file as f0000; done once\n");
    for (int i : {0, 1, 999, 1000, 2999}) {
      EXPECT_EQ(Read(NameOf("f", i)), Encrypted(NameOf("f", i))) << i;
    }
    EXPECT_TRUE(Temporaries().empty());
  }
}

// A walk of thousands of entries with links, read-only files and encrypted
// ones between the plain files: every line in the walk's order, the same
// with one job at a time and with windows, and the summary counts all.
TEST_F(BatchStreamTest, RefusalsAndLinksBetweenTheFilesAreSaidInOrder) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(work_ + "/tree");
    fs::create_directory(work_ + "/tree");
    std::string expected;
    std::vector<std::string> plain;
    size_t encrypted = 0;
    for (int i = 0; i < kMany; ++i) {
      const std::string name = "tree/" + NameOf("e", i);
      const std::string line = "quillock: " + name + ": ";
      if (i % 7 == 3) {
        fs::create_symlink(NameOf("e", 0), work_ + "/" + name);
        expected += line + "a symbolic link; passed over\n";
      } else if (i % 11 == 5) {
        Write(name, Plain(name));
        fs::permissions(work_ + "/" + name, fs::perms::owner_read);
        expected += line + "read-only; left as it is\n";
      } else if (i % 13 == 7) {
        Write(name, Encrypted(name));
        ++encrypted;
      } else {
        Write(name, Plain(name));
        plain.push_back(name);
        expected += line + "encrypted, level 1\n";
      }
    }
    expected += "quillock: passed over " + std::to_string(encrypted) +
                " files that are already encrypted\n";
    std::vector<std::string> args = Command("encrypt", jobs);
    args.insert(args.end(), {"-v", "-r", "tree"});
    const Outcome r = RunQuillock(args, work_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    for (const std::string& name : plain) ASSERT_EQ(Read(name), Encrypted(name)) << name;
    EXPECT_TRUE(Temporaries().empty());
  }
}

// A break after the first window's results are flushed ends that window's
// jobs with every file as it was; the files never begun are counted, not
// the one missing nor the one named twice.
TEST_F(BatchStreamTest, ABreakInALongRunCountsTheFilesNotDone) {
  std::vector<std::string> args = Command("encrypt", "4");
  for (int i = 0; i < kMany; ++i) {
    Write(NameOf("f", i), Plain(NameOf("f", i)));
    args.push_back(NameOf("f", i));
    if (i == 10) args.push_back("missing");
  }
  args.push_back("./" + NameOf("f", 1));
  PausedRun run = StartPaused(args, work_, {.pause = "syncfs:1:after"});
  ASSERT_TRUE(run.stopped) << run.end.err.substr(0, 300);
  kill(run.child.pid, SIGTERM);
  const Outcome r = Resume(run);
  EXPECT_TRUE(WIFSIGNALED(run.wstatus) && WTERMSIG(run.wstatus) == SIGTERM) << run.wstatus;
  const size_t stopped = CountOf(r.err, ": interrupted; left as it is\n");
  ASSERT_GE(stopped, 2u) << r.err.substr(0, 300);
  ASSERT_LT(stopped, static_cast<size_t>(kMany));
  EXPECT_EQ(CountOf(r.err, "quillock: missing: "), 1u);
  EXPECT_EQ(CountOf(r.err, "the same file as"), 0u);
  const std::string tail =
      "quillock: " + std::to_string(kMany - stopped) + " more files not done\n";
  EXPECT_TRUE(r.err.ends_with(tail))
      << r.err.substr(r.err.size() - std::min<size_t>(300, r.err.size()));
  for (int i = 0; i < kMany; i += 97) EXPECT_EQ(Read(NameOf("f", i)), Plain(NameOf("f", i))) << i;
  EXPECT_TRUE(Temporaries().empty());
}

// A walk between files named: a file of the walk named again, and one
// reached through a link, are each the same file as the walk's; the
// leftover in the walked directory is mentioned once, before any file.
TEST_F(BatchStreamTest, AWalkAmongFilesNamedKeepsTheOrderAndTheRepeats) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(work_);
    fs::create_directories(work_ + "/tree");
    const std::vector<std::string> files = {"x.txt", "y.txt", "tree/a.txt", "tree/b.txt",
                                            "tree/c.txt"};
    for (const std::string& f : files) Write(f, Plain(f));
    Write("tree/$$$$$$$$.$$$", "left by an interrupted job");
    fs::create_symlink("tree/a.txt", work_ + "/link-to-a");
    std::vector<std::string> args = Command("encrypt", jobs);
    args.insert(args.end(), {"x.txt", "-r", "tree", "./tree/b.txt", "link-to-a", "y.txt"});
    const Outcome r = RunQuillock(args, work_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "quillock: tree/$$$$$$$$.$$$: left by an interrupted job; 'quillock repair tree' "
              "puts it right\n"
              "quillock: ./tree/b.txt: the same file as tree/b.txt; done once\n"
              "quillock: link-to-a: the same file as tree/a.txt; done once\n");
    for (const std::string& f : files) EXPECT_EQ(Read(f), Encrypted(f)) << f;
  }
}

// A job that fails once it holds its buffer leaves the jobs after it on
// the same thread a sound buffer of their own: one failed read fails one file.
TEST_F(BatchStreamTest, AFailedReadFailsThatFileAloneAmongTheJobsOfAThread) {
  std::vector<std::string> args = Command("encrypt", "2");
  const auto fresh = [&] {
    for (int i = 0; i < 60; ++i) Write(NameOf("f", i), Lines(40 + i, NameOf("f", i)));
  };
  for (int i = 0; i < 60; ++i) args.push_back(NameOf("f", i));
  fresh();
  const std::string counts = base_ + "/counts";
  ASSERT_EQ(RunWithShim(args, work_, {.counts = counts}).status, 0);
  const long reads = ReadCounts(counts)["read"];
  ASSERT_GT(reads, 120);
  // In the transforms of the first window, with many jobs after them.
  for (const long at : {reads - 100, reads - 60, reads - 30}) {
    SCOPED_TRACE(at);
    fresh();
    const Outcome r = RunWithShim(args, work_, {.fault = "read:" + std::to_string(at) + ":EIO"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(CountOf(r.err, "Input/output error"), 1u) << r.err;
    size_t done = 0;
    for (int i = 0; i < 60; ++i) {
      const std::string name = NameOf("f", i);
      const std::string now = Read(name);
      if (now == cipher::testing::Encrypted(Lines(40 + i, name), "SECRET", 1)) {
        ++done;
      } else {
        EXPECT_EQ(now, Lines(40 + i, name)) << name;
      }
    }
    EXPECT_EQ(done, 59u);
    EXPECT_TRUE(Temporaries().empty());
  }
}

// The start of each file named is read on several threads, a block of names
// at a time: what each file's start says stays that file's. Files encrypted
// at every level, plain ones and missing ones, named in a mixed order; the
// already encrypted are refused with their own level, the others done, the
// same with -j 1 and -j 4.
TEST_F(BatchStreamTest, EachFilesOwnStartDecidesWhatIsDoneWithIt) {
  constexpr int kFiles = 300;
  const auto kindOf = [](int i) { return i % 7 == 3 ? 'm' : i % 3 == 0 ? 'e' : 'p'; };
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> args = {"encrypt", "-j", jobs, "--password-file", base_ + "/pw.key"};
    std::string expected;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = NameOf("s", i);
      const int level = 1 + i % 5;
      if (kindOf(i) == 'e') {
        Write(name, cipher::testing::Encrypted(Plain(name), "OTHER", static_cast<uint8_t>(level)));
        expected += "quillock: " + name + ": already encrypted (level " + std::to_string(level) +
                    "); left as it is (--force encrypts it once more)\n";
      } else if (kindOf(i) == 'p') {
        Write(name, Plain(name));
      } else {
        expected += "quillock: " + name + ": No such file or directory\n";
      }
      args.push_back(name);
    }
    const Outcome r = RunQuillock(args, work_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    for (int i = 0; i < kFiles; ++i) {
      if (kindOf(i) == 'p') {
        EXPECT_EQ(Read(NameOf("s", i)), Encrypted(NameOf("s", i))) << i;
      }
    }
    for (const auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
  }
}

}  // namespace
}  // namespace quillock::fault::testing
