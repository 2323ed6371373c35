// The leftovers of interrupted jobs, through the real program: a job killed
// at every system call leaves the name holding a whole file, and `repair`
// then leaves no temporary file and loses nothing; the states a job that
// wiped first leaves are each put right or left alone as they must be.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cipher/file_job_fixture.h"
#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/scratch_dir.h"

namespace quillock::fault::testing {
namespace {

namespace fs = std::filesystem;
using cli::testing::Lines;
using cli::testing::Outcome;
using cli::testing::RunQuillock;
using quillock::testing::ScratchDirectory;
using Names = std::vector<std::string>;

constexpr const char* kTemp = "$$$$$$$$.$$$";

#if defined(__SANITIZE_ADDRESS__)
constexpr long kIndexesPerCall = 2;  // the first and the last: each run is slow there
#else
constexpr long kIndexesPerCall = 8;
#endif

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_.Write("pw.key", "SECRET\n");
    plain_ = Lines(12000);  // a few of the job's chunks
    encrypted_ = cipher::testing::Encrypted(plain_, "SECRET", 1);
  }

  std::vector<std::string> Crypt(const std::string& command) const {
    return {command, "--password-file", keys_ / "pw.key", "data.txt"};
  }

  Names NamesIn() const {
    Names names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void Fresh(const std::string& content) {
    for (const std::string& name : NamesIn()) fs::remove(dir_ / name);
    dir_.Write("data.txt", content);
  }

  // Runs a job that stops at `pause` and kills it there. False when the run
  // ended before it got there.
  bool KilledAt(const std::vector<std::string>& args, const Shim& shim) {
    PausedRun run = StartPaused(args, dir_.Path(), shim);
    if (!run.stopped) return false;
    kill(run.child.pid, SIGKILL);
    Resume(run);
    return true;
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  ScratchDirectory keys_{ScratchDirectory::kStayHere};
  std::string plain_, encrypted_;
};

// Spread over the calls a run makes: the first, the last and some between.
std::vector<long> Sample(long count) {
  std::vector<long> out;
  if (count <= kIndexesPerCall) {
    for (long i = 1; i <= count; ++i) out.push_back(i);
    return out;
  }
  if (kIndexesPerCall < 4) return {1, count};
  const long between = kIndexesPerCall - 4;
  for (long i : {1L, 2L, count - 1, count}) out.push_back(i);
  for (long k = 1; k <= between; ++k) out.push_back(2 + k * (count - 3) / (between + 1));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST_F(RepairTest, AJobKilledAtAnySystemCallLeavesAWholeFileAndRepairLosesNothing) {
  const char* calls[] = {"openat",    "read",  "write",    "close",    "newfstatat",
                         "fcntl",     "ioctl", "lseek",    "fchmod",   "ftruncate",
                         "fdatasync", "fsync", "unlinkat", "renameat2"};
  std::map<std::string, int> seen;
  for (const char* command : {"encrypt", "decrypt"}) {
    const bool encrypting = std::string(command) == "encrypt";
    const std::string& source = encrypting ? plain_ : encrypted_;
    const std::string& result = encrypting ? encrypted_ : plain_;
    Fresh(source);
    const std::string counts = keys_ / "counts";
    ASSERT_EQ(RunWithShim(Crypt(command), dir_.Path(), {.counts = counts}).status, 0);
    const std::map<std::string, long> made = ReadCounts(counts);
    for (const char* call : calls) {
      for (const long index : Sample(made.at(call))) {
        for (const char* when : {"before", "after"}) {
          const std::string at =
              std::string(command) + " " + call + ":" + std::to_string(index) + ":" + when;
          SCOPED_TRACE(at);
          Fresh(source);
          if (!KilledAt(Crypt(command),
                        {.pause = std::string(call) + ":" + std::to_string(index) + ":" + when})) {
            continue;
          }
          const std::string named = dir_.Read("data.txt");
          EXPECT_TRUE(named == source || named == result) << named.size() << " bytes";
          for (const std::string& name : NamesIn()) {
            EXPECT_TRUE(name == "data.txt" || name == kTemp) << name;
          }
          const bool leftover = dir_.Exists(kTemp);
          const Outcome r = RunQuillock({"repair", "."}, dir_.Path());
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.out, leftover ? std::string("removed the leftover of an interrupted job: ") +
                                          kTemp + "\n"
                                    : "");
          EXPECT_EQ(NamesIn(), Names{"data.txt"});
          EXPECT_EQ(dir_.Read("data.txt"), named);
          ++seen[std::string(named == source ? "source" : "result") +
                 (leftover ? " and a leftover" : "")];
        }
      }
    }
  }
  for (const auto& [state, count] : seen) RecordProperty(state, count);
  EXPECT_GT(seen["source and a leftover"], 0);
  EXPECT_GT(seen["result and a leftover"], 0);
}

// What a job that wiped the original first leaves (the road where names
// cannot be exchanged, and older versions): the finished result beside the
// half-wiped, zeroed or marked original is given its name; the result alone
// after the original's name was deleted may be the only copy, and stays.
TEST_F(RepairTest, TheStatesOfAJobThatWipedFirstArePutRightOrLeftAlone) {
  const struct {
    const char* state;
    const char* pause;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"the result complete, the original whole", "fsync:1:after", 0,
       std::string("removed the leftover of an interrupted job: ") + kTemp + "\n", ""},
      {"the original zeroed", "fdatasync:2:after", 0,
       std::string("finished the interrupted job on data.txt: it holds the result that was "
                   "in ") +
           kTemp + "\n",
       ""},
      {"the original marked", "fdatasync:3:after", 0,
       std::string("finished the interrupted job on data.txt: it holds the result that was "
                   "in ") +
           kTemp + "\n",
       ""},
      {"the original's name deleted", "unlinkat:1:after", 1, "",
       std::string("quillock: ") + kTemp +
           ": left as it is: it may be the only copy of a file whose name is gone (" +
           std::to_string(plain_.size() + 12) + " bytes, encrypted)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Fresh(plain_);
    ASSERT_TRUE(KilledAt(Crypt("encrypt"), {.fault = "renameat2:1:EINVAL", .pause = c.pause}));
    const Outcome dry = RunQuillock({"repair", "-n", "."}, dir_.Path());
    const Names before = NamesIn();
    const Outcome r = RunQuillock({"repair", "."}, dir_.Path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(NamesIn(), Names{"data.txt"});
      EXPECT_TRUE(dir_.Read("data.txt") == plain_ || dir_.Read("data.txt") == encrypted_);
      // The dry run said the same, with "would", and changed nothing.
      EXPECT_EQ(dry.status, 0);
      EXPECT_NE(dry.out.find("would "), std::string::npos) << dry.out;
    } else {
      EXPECT_EQ(NamesIn(), before);
      EXPECT_EQ(dir_.Read(kTemp), encrypted_);
    }
  }
}

// The only copy of a file whose name is gone stays, even beside another file
// whose size would fit it as its source: sizes alone do not make two files
// one job's source and result.
TEST_F(RepairTest, TheOnlyCopyStaysBesideAnUnrelatedFileOfTheSameSize) {
  Fresh(plain_);
  ASSERT_TRUE(
      KilledAt(Crypt("encrypt"), {.fault = "renameat2:1:EINVAL", .pause = "unlinkat:1:after"}));
  std::string other = Lines(12000, "unrelated");
  other.resize(plain_.size(), 'x');
  dir_.Write("other.txt", other);
  const Outcome r = RunQuillock({"repair", "."}, dir_.Path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(dir_.Read(kTemp), encrypted_);
  EXPECT_EQ(dir_.Read("other.txt"), other);
}

// A temporary file a running job holds is no leftover: repair passes over
// it, a run beside it does not mention it, and the job finishes.
TEST_F(RepairTest, ATemporaryFileARunningJobHoldsIsPassedOver) {
  Fresh(plain_);
  PausedRun run = StartPaused(Crypt("encrypt"), dir_.Path(), {.pause = "fsync:1:after"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  const Outcome r = RunQuillock({"repair", "."}, dir_.Path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string("quillock: ") + kTemp + ": held by a running job; passed over\n");
  EXPECT_TRUE(dir_.Exists(kTemp));
  dir_.Write("other.txt", "x\n");
  const Outcome beside =
      RunQuillock({"encrypt", "--password-file", keys_ / "pw.key", "other.txt"}, dir_.Path());
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(Resume(run).status, 0);
  EXPECT_EQ(NamesIn(), (Names{"data.txt", "other.txt"}));
}

// A run that works in a directory with a leftover names it once, with the
// command that puts it right.
TEST_F(RepairTest, ARunBesideALeftoverNamesIt) {
  Fresh(plain_);
  ASSERT_TRUE(KilledAt(Crypt("encrypt"), {.pause = "fsync:1:after"}));
  dir_.Write("other.txt", "x\n");
  const Outcome r = RunQuillock(
      {"encrypt", "--password-file", keys_ / "pw.key", "other.txt", "./data.txt"}, dir_.Path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string("quillock: ") + kTemp +
                       ": left by an interrupted job; 'quillock repair .' puts it right\n");
}

}  // namespace
}  // namespace quillock::fault::testing
