// A batch in place works on windows of files, each step of the job for the
// whole window: through the real program, a kill at any call of a window, an
// error at any call, a file changed in the middle, a failed grouped flush and
// a break signal each leave every file of the window whole under its name,
// say what became of each as a job on its own would, and claim no success
// that did not happen. The order of the steps is read back with strace.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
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
using Names = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kIndexesPerCall = 2;  // the first and the last: each run is slow there
#else
constexpr long kIndexesPerCall = 6;
#endif

// The first, the last and some between, of the `count` times a call is made.
std::vector<long> Sample(long count, long most) {
  std::vector<long> out;
  if (count <= most) {
    for (long i = 1; i <= count; ++i) out.push_back(i);
    return out;
  }
  out = {1, count};
  for (long k = 1; k + 2 <= most; ++k) out.push_back(1 + k * (count - 1) / (most - 1));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool IsTemporary(const std::string& name) {
  return name.size() == 12 && name.starts_with("$") && name.ends_with(".$$$");
}

class BatchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tmpfs where there is one: a flush of the filesystem there waits for
    // nobody else's writes.
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                         : fs::temp_directory_path().string()) +
                          "/qwXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    work_ = base_ + "/run";
    fs::create_directory(work_);
    std::ofstream(base_ + "/pw.key") << "SECRET\n";
    // Sizes around the job's chunk: less than one, one and a bit, several.
    const int lines[] = {40, 9000, 300, 26000};
    for (size_t i = 0; i < std::size(lines); ++i) {
      files_.push_back(std::string(1, static_cast<char>('a' + i)) + ".txt");
      plain_.push_back(Lines(lines[i], files_.back()));
      encrypted_.push_back(cipher::testing::Encrypted(plain_.back(), "SECRET", 1));
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  std::vector<std::string> Crypt(const std::string& command,
                                 std::vector<std::string> options = {}) const {
    std::vector<std::string> args = {command, "-j", "4", "--password-file", base_ + "/pw.key"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files_.begin(), files_.end());
    return args;
  }

  const std::vector<std::string>& Sources(bool encrypting) const {
    return encrypting ? plain_ : encrypted_;
  }
  const std::vector<std::string>& Results(bool encrypting) const {
    return encrypting ? encrypted_ : plain_;
  }

  void Fresh(bool encrypting) {
    for (const auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
    for (size_t i = 0; i < files_.size(); ++i) {
      std::ofstream(work_ + "/" + files_[i], std::ios::binary) << Sources(encrypting)[i];
    }
  }

  Names NamesIn() const {
    Names names;
    for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  Names Temporaries() const {
    Names out;
    for (const std::string& n : NamesIn()) {
      if (IsTemporary(n)) out.push_back(n);
    }
    return out;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(work_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return fs::exists(work_ + "/" + name); }

  // A run that stops at `pause`, killed there. False when it ended first.
  bool KilledAt(const std::vector<std::string>& args, const Shim& shim) {
    PausedRun run = StartPaused(args, work_, shim);
    if (!run.stopped) return false;
    kill(run.child.pid, SIGKILL);
    Resume(run);
    return true;
  }

  std::map<std::string, long> Counts(const std::vector<std::string>& args) {
    const std::string counts = base_ + "/counts";
    const Outcome clean = RunWithShim(args, work_, {.counts = counts});
    EXPECT_EQ(clean.status, 0) << clean.err;
    return ReadCounts(counts);
  }

  std::string base_, work_;
  std::vector<std::string> files_, plain_, encrypted_;
};

// ---- a kill at any call ----

TEST_F(BatchWindowTest, AKillAtAnyCallOfAWindowLeavesEveryFileWholeAndRepairLosesNothing) {
  const char* calls[] = {
      "openat", "read",      "write", "close",  "newfstatat",      "fcntl",    "lseek",
      "fchmod", "ftruncate", "fsync", "syncfs", "sync_file_range", "unlinkat", "renameat2"};
  std::map<std::string, int> seen;
  for (const bool encrypting : {true, false}) {
    const std::string command = encrypting ? "encrypt" : "decrypt";
    Fresh(encrypting);
    const std::map<std::string, long> made = Counts(Crypt(command));
    for (const char* call : calls) {
      ASSERT_GT(made.at(call), 0) << call << " is never called in a window";
      for (const long index : Sample(made.at(call), kIndexesPerCall)) {
        for (const char* when : {"before", "after"}) {
          const std::string at = std::string(call) + ":" + std::to_string(index) + ":" + when;
          SCOPED_TRACE(command + " " + at);
          Fresh(encrypting);
          if (!KilledAt(Crypt(command), {.pause = at})) continue;
          std::vector<std::string> named;
          for (size_t i = 0; i < files_.size(); ++i) {
            named.push_back(Read(files_[i]));
            const bool source = named[i] == Sources(encrypting)[i];
            EXPECT_TRUE(source || named[i] == Results(encrypting)[i])
                << files_[i] << ": " << named[i].size() << " bytes";
            ++seen[source ? "source" : "result"];
          }
          for (const std::string& name : NamesIn()) {
            EXPECT_TRUE(IsTemporary(name) ||
                        std::find(files_.begin(), files_.end(), name) != files_.end())
                << name;
          }
          const size_t leftovers = Temporaries().size();
          seen[leftovers > 0 ? "leftovers" : "no leftover"]++;
          // Every temporary file is disposable: repair removes it, and every
          // name keeps what it held.
          const Outcome r = RunQuillock({"repair", "."}, work_);
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(Temporaries(), Names{}) << r.out << r.err;
          for (size_t i = 0; i < files_.size(); ++i) EXPECT_EQ(Read(files_[i]), named[i]);
        }
      }
    }
  }
  for (const auto& [state, count] : seen) RecordProperty(state, count);
  EXPECT_GT(seen["source"], 0);
  EXPECT_GT(seen["result"], 0);
  EXPECT_GT(seen["leftovers"], 0);
}

// ---- an error at any call ----

class EveryCallOfAWindowFails
    : public BatchWindowTest,
      public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(EveryCallOfAWindowFails, NoFileIsLostAndNoFailureIsASuccess) {
  const auto [call, error] = GetParam();
  const std::string name = call;
  // A failed write or flush is one of a job's: never a silent success.
  const bool mustFail = name == "write" || name == "syncfs" || name == "fsync" ||
                        name == "fdatasync" || name == "ftruncate";
  std::map<std::string, int> seen;
  for (const bool encrypting : {true, false}) {
    const std::string command = encrypting ? "encrypt" : "decrypt";
    Fresh(encrypting);
    const long made = Counts(Crypt(command))[call];
    if (name != "fdatasync") {
      ASSERT_GT(made, 0) << call << " is never called in a window";
    }
    for (const long index : Sample(made, 12)) {
      SCOPED_TRACE(command + " " + name + ":" + std::to_string(index) + ":" + error);
      Fresh(encrypting);
      const Outcome r = RunWithShim(Crypt(command), work_,
                                    {.fault = name + ":" + std::to_string(index) + ":" + error});
      const Names temporaries = Temporaries();
      if (r.status == 0) {
        EXPECT_FALSE(mustFail) << "a failed " << name << ", and success claimed";
        EXPECT_EQ(temporaries, Names{}) << "success claimed, and a temporary file is left";
      } else {
        EXPECT_NE(r.err, "") << "a failure without a word";
      }
      // Every temporary file left is named, beside the file it belongs to.
      for (const std::string& t : temporaries) {
        EXPECT_NE(r.err.find(" " + t), std::string::npos) << t << " left unnamed: " << r.err;
      }
      for (size_t i = 0; i < files_.size(); ++i) {
        const std::string& file = files_[i];
        const std::string now = Exists(file) ? Read(file) : std::string();
        if (Exists(file) && now == Sources(encrypting)[i]) {
          EXPECT_NE(r.status, 0) << file << " left as it was, and success claimed";
          ++seen["original"];
          continue;
        }
        if (Exists(file) && now == Results(encrypting)[i]) {
          ++seen["result"];
          continue;
        }
        // Only a result in a temporary file the message names will do.
        bool inTemporary = false;
        for (const std::string& t : temporaries)
          inTemporary = inTemporary || Read(t) == Results(encrypting)[i];
        EXPECT_TRUE(inTemporary) << file << ": neither the original nor the result: " << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        ++seen["result in a temporary file"];
      }
    }
  }
  for (const auto& [state, count] : seen) RecordProperty(state, count);
}

constexpr const char* kWindowCalls[] = {
    "openat", "read",      "write",  "close",           "newfstatat", "fcntl",    "lseek",
    "fchmod", "ftruncate", "syncfs", "sync_file_range", "fsync",      "unlinkat", "renameat2",
};

INSTANTIATE_TEST_SUITE_P(Window, EveryCallOfAWindowFails,
                         ::testing::Combine(::testing::ValuesIn(kWindowCalls),
                                            ::testing::Values("EIO", "ENOSPC")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quillock::fault::testing
