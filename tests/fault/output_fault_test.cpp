// Every system call of a decryption into another tree fails in turn through
// the fault shim. Whatever fails, the source is unchanged, the result's name
// holds nothing or the whole result, a temporary file is left only when its
// own removal failed, and success is claimed only for a whole result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/scratch_dir.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::Lines;
using quillock::testing::ScratchDirectory;

constexpr const char* kCalls[] = {"openat", "read",  "write",  "close",    "newfstatat",
                                  "fchmod", "fsync", "linkat", "unlinkat", "renameat2"};

// Calls that only the result makes: their failure is always the run's.
bool OnlyTheResults(const std::string& call) {
  return call == "write" || call == "fchmod" || call == "fsync" || call == "renameat2";
}

// The first calls of each kind, where a run makes few, or a spread of them.
std::vector<long> Indexes(long count) {
  std::vector<long> out;
  for (long i = 1; i <= count; i += i < 12 ? 1 : count / 8 + 1) out.push_back(i);
  if (count > 0 && out.back() != count) out.push_back(count);
  return out;
}

TEST(OutputTreeFaults, NoFailedCallLeavesAPartResultOrClaimsSuccess) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  dir.Write("pw.key", "Correct Horse\n");
  const std::string plain = Lines(20000);  // several chunks of the stream
  dir.Write("notes.txt", plain);
  ASSERT_EQ(cli::testing::RunQuillock({"encrypt", "-k", "pw.key", "notes.txt"}, dir.Path()).status,
            0);
  const std::string source = dir.Read("notes.txt");
  const std::vector<std::string> args = {"decrypt", "-k", "pw.key", "-o", "out/sub", "notes.txt"};

  const std::string counts = dir / "counts";
  ASSERT_EQ(RunWithShim(args, dir.Path(), {.counts = counts}).status, 0);
  const std::map<std::string, long> made = ReadCounts(counts);
  ASSERT_GT(made.count("fsync"), 0u);
  fs::remove_all(dir / "out");

  for (const char* call : kCalls) {
    const auto found = made.find(call);
    if (found == made.end()) continue;
    for (long n : Indexes(found->second)) {
      const std::string fault = std::string(call) + ":" + std::to_string(n) + ":EIO";
      SCOPED_TRACE(fault);
      const cli::testing::Outcome r = RunWithShim(args, dir.Path(), {.fault = fault});
      EXPECT_EQ(dir.Read("notes.txt"), source);
      size_t temporaries = 0;
      bool whole = false;
      if (fs::exists(dir / "out/sub")) {
        for (const auto& e : fs::directory_iterator(dir / "out/sub")) {
          const std::string name = e.path().filename().string();
          if (name == "notes.txt") {
            whole = dir.Read("out/sub/notes.txt") == plain;
            EXPECT_TRUE(whole) << "a part result under the result's name";
          } else {
            EXPECT_TRUE(name.ends_with(".$$$")) << name;
            ++temporaries;
          }
        }
      }
      if (OnlyTheResults(call)) {
        EXPECT_EQ(r.status, 1) << "a failed step claimed as success";
      }
      if (r.status == 0) {
        EXPECT_TRUE(whole) << r.err;
      } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("quillock: ")) << r.err;
      }
      if (std::string(call) != "unlinkat") {
        EXPECT_EQ(temporaries, 0u) << r.err;
      }
      fs::remove_all(dir / "out");
    }
  }
}

}  // namespace
}  // namespace quillock::fault::testing
