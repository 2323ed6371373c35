// Every system call of a command-line job fails in turn, with EIO and with
// ENOSPC, at every time the program makes it (or a spread of them when it
// makes it often), through the fault shim. Whatever fails, the disk holds
// the original under its name, or the complete result under its name, or
// the complete result under a temporary name that the message gives; and
// the program claims no success that did not happen.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cipher/file_job_fixture.h"
#include "cli/cli_test_support.h"
#include "fault/shim_support.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cipher::testing::Bytes;
using cipher::testing::Encrypted;
using cipher::testing::RandomBytes;

// The calls a job makes on the way, as the shim names them.
constexpr const char* kCalls[] = {
    "openat",    "read",      "write",     "close",    "newfstatat", "fcntl",
    "ioctl",     "faccessat", "fadvise64", "fchmod",   "fchown",     "lseek",
    "ftruncate", "fdatasync", "fsync",     "unlinkat", "renameat2",
};

// At most this many call indexes per run of the table: all of them when
// there are no more, otherwise the first ones, a spread, and the last ones.
constexpr long kMaxIndexes = 16;

std::vector<long> IndexesUpTo(long count) {
  std::vector<long> indexes;
  if (count <= kMaxIndexes) {
    for (long i = 1; i <= count; ++i) indexes.push_back(i);
    return indexes;
  }
  for (long i = 1; i <= kMaxIndexes / 2; ++i) indexes.push_back(i);
  const long step = std::max<long>(1, count / (kMaxIndexes / 4));
  for (long i = kMaxIndexes / 2 + step; i < count - 4; i += step) indexes.push_back(i);
  for (long i = count - 4; i <= count; ++i) indexes.push_back(i);
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

class EveryCallFails : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override {
    base_ = MakeRunDirectory("qf");
    ASSERT_FALSE(base_.empty());
    keys_ = base_ + "/keys";
    work_ = base_ + "/run";
    fs::create_directory(keys_);
    std::ofstream(keys_ + "/pw.key") << "SECRET\n";
    plain_ = RandomBytes(2 * cipher::kChunkSize + 1000, 31);
    encrypted_ = Encrypted(plain_, "SECRET", 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // A fresh directory holding the source, owned by another user when we are
  // root, so that the result's owner is copied too.
  void Prepare(const Bytes& source) {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    fs::create_directory(work_);
    std::ofstream(work_ + "/data.bin", std::ios::binary) << source;
    if (geteuid() == 0) {
      ASSERT_EQ(chown((work_ + "/data.bin").c_str(), 4321, 4322), 0);
    }
  }

  // The content looks random, which the guard cannot judge: --force lets the
  // decryption's job run, which is what is tested here.
  std::vector<std::string> Args(const char* command) const {
    if (std::string(command) == "decrypt") {
      return {command, "--force", "--password-file", keys_ + "/pw.key", "data.bin"};
    }
    return {command, "--password-file", keys_ + "/pw.key", "data.bin"};
  }

  // The invariant after one run; empty when it holds, or what is wrong.
  // `mustFail`: the failed call wrote or flushed a file of the job, which
  // is never a silent success.
  std::string Check(const cli::testing::Outcome& r, const Bytes& source, const Bytes& result,
                    std::map<std::string, int>& seen, bool mustFail) {
    std::vector<std::string> temporaries;
    bool named = false;
    for (const auto& e : fs::directory_iterator(work_)) {
      const std::string name = e.path().filename();
      if (name == "data.bin") {
        named = true;
      } else if (name.size() == 12 && name.starts_with("$$$") && name.ends_with(".$$$")) {
        temporaries.push_back(name);
      } else {
        return "a file nobody named: " + name;
      }
    }
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes atName = named ? read(work_ + "/data.bin") : Bytes();
    if (r.status == 0) {
      if (mustFail) return "a failed write or flush, and success claimed";
      if (!named || atName != result) return "success claimed, but the name holds no result";
      if (!temporaries.empty()) return "success claimed, and a temporary file is left";
      ++seen["done"];
      return {};
    }
    if (r.err.empty()) return "a failure without a word";
    // Every temporary file left behind is named in the message, beside the
    // file as it was typed.
    for (const std::string& t : temporaries) {
      if (r.err.find(" " + t) == std::string::npos)
        return "a temporary file left unnamed: " + t + " (" + r.err + ")";
    }
    if (named && atName == source) {
      ++seen["original"];
      return {};
    }
    // From here the original is gone or changed: the message must say which file.
    if (r.err.find("data.bin") == std::string::npos) return "the failure names no file: " + r.err;
    if (named && atName == result) {
      ++seen["result under the name"];
      return {};
    }
    for (const std::string& t : temporaries) {
      if (read(work_ + "/" + t) == result) {
        ++seen["result in the temporary file"];
        return {};
      }
    }
    return "neither the original nor the complete result: " + r.err;
  }

  std::string base_, keys_, work_;
  Bytes plain_, encrypted_;
};

TEST_P(EveryCallFails, TheOriginalOrTheCompleteResultIsAlwaysThere) {
  const auto [call, error] = GetParam();
  std::map<std::string, int> seen;
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const bool encrypting = std::string(command) == "encrypt";
    const Bytes& source = encrypting ? plain_ : encrypted_;
    const Bytes& result = encrypting ? encrypted_ : plain_;
    Prepare(source);
    const std::string counts = base_ + "/counts";
    const cli::testing::Outcome clean = RunWithShim(Args(command), work_, {.counts = counts});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const long made = ReadCounts(counts)[call];
    // Each of these is a step of every job; fchown only where there is an
    // owner to copy.
    if (std::string(call) != "fchown" || geteuid() == 0) {
      ASSERT_GT(made, 0) << call << " is never called: the shim does not see the job";
    }
    for (const long index : IndexesUpTo(made)) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(index) + " " + error);
      Prepare(source);
      const cli::testing::Outcome r =
          RunWithShim(Args(command), work_,
                      {.fault = std::string(call) + ":" + std::to_string(index) + ":" + error});
      const std::string name = call;
      const bool mustFail =
          name == "write" || name == "fdatasync" || name == "fsync" || name == "ftruncate";
      const std::string problem = Check(r, source, result, seen, mustFail);
      EXPECT_EQ(problem, "");
    }
  }
  for (const auto& [state, count] : seen) RecordProperty(state, count);
}

INSTANTIATE_TEST_SUITE_P(FileJob, EveryCallFails,
                         ::testing::Combine(::testing::ValuesIn(kCalls),
                                            ::testing::Values("EIO", "ENOSPC")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quillock::fault::testing
