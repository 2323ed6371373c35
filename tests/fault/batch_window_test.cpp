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
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cipher/file_job_fixture.h"
#include "cli/batch_windows.h"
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
constexpr long kIndexesPerCall = 4;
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
    base_ = MakeRunDirectory("qw");
    ASSERT_FALSE(base_.empty());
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

class KillInAWindow : public BatchWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KillInAWindow, AKillAtAnyCallLeavesEveryFileWholeAndRepairLosesNothing) {
  const char* calls[] = {"openat",          "read",     "write",    "close", "newfstatat",
                         "fcntl",           "lseek",    "fchmod",   "fsync", "syncfs",
                         "sync_file_range", "unlinkat", "renameat2"};
  std::map<std::string, int> seen;
  const bool encrypting = GetParam();
  {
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

INSTANTIATE_TEST_SUITE_P(Window, KillInAWindow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "encrypt" : "decrypt"; });

// ---- the steps of a window, each for every file ----

// A file changed between its transform and the exchange is left as it is,
// with its own line, and the others of the window are done: one appended to
// while the results are flushed, one replaced by a new version in the
// instant between its last check and the exchange.
TEST_F(BatchWindowTest, AFileChangedInTheWindowIsLeftAsItIsAndTheOthersAreDone) {
  const struct {
    const char* change;
    const char* pause;
    bool replace;
  } cases[] = {
      {"appended to", "syncfs:1:before", false},
      {"replaced", "syncfs:1:after", true},  // before the checks and exchanges
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Fresh(true);
    PausedRun run = StartPaused(Crypt("encrypt"), work_, {.pause = c.pause});
    ASSERT_TRUE(run.stopped) << run.end.err;
    const std::string changed = c.replace ? "a new version\n" : plain_[1] + "one more line\n";
    if (c.replace) {
      std::ofstream(work_ + "/b.new") << changed;
      ASSERT_EQ(rename((work_ + "/b.new").c_str(), (work_ + "/b.txt").c_str()), 0);
    } else {
      std::ofstream(work_ + "/b.txt", std::ios::app) << "one more line\n";
    }
    const Outcome r = Resume(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillock: b.txt: changed while it was being encrypted; left as it is\n");
    EXPECT_EQ(Read("b.txt"), changed);
    for (const size_t i : {0, 2, 3}) EXPECT_EQ(Read(files_[i]), encrypted_[i]) << files_[i];
    EXPECT_EQ(Temporaries(), Names{});
  }
}

// A grouped flush that fails fails every job that waited for it, each with
// its own line, and each file is where that flush left it: before the
// exchanges every file is as it was; after them each name holds the result,
// and the original waits under the temporary name the line gives until the
// wipe's flushes are through.
TEST_F(BatchWindowTest, AFailedGroupedFlushFailsEveryJobThatWaitedForIt) {
  const struct {
    const char* fault;
    const char* after;  // what the window had done
    bool results;       // the names hold the results
    bool temporaries;   // and the originals stay under the temporary names
    const char* left;   // how each line ends
  } cases[] = {
      {"syncfs:1:EIO", "the transforms", false, false, "; left as it is"},
      {"fsync:1:EIO", "the exchanges", true, true,
       "; the file holds the finished result, and what is left of the original is in "},
      {"syncfs:2:EIO", "the wipes", true, true,
       "; the file holds the finished result, and what is left of the original is in "},
      {"fsync:2:EIO", "the removals", true, false, "; the file holds the finished result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " after " + c.after);
    Fresh(true);
    const Outcome r = RunWithShim(Crypt("encrypt"), work_, {.fault = c.fault});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> out;
      std::string line;
      for (const char ch : r.err) {
        if (ch != '\n') {
          line += ch;
        } else {
          out.push_back(line);
          line.clear();
        }
      }
      return out;
    }();
    ASSERT_EQ(lines.size(), files_.size()) << r.err;
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::string start = "quillock: " + files_[i] + ": cannot flush ";
      EXPECT_TRUE(lines[i].starts_with(start)) << lines[i];
      EXPECT_NE(lines[i].find("Input/output error" + std::string(c.left)), std::string::npos)
          << lines[i];
      if (!c.temporaries) {
        EXPECT_TRUE(lines[i].ends_with(c.left)) << lines[i];
      }
      EXPECT_EQ(Read(files_[i]), c.results ? encrypted_[i] : plain_[i]) << files_[i];
    }
    EXPECT_EQ(Temporaries().size(), c.temporaries ? files_.size() : 0u) << r.err;
  }
}

// A window's removals are flushed by the next window's first flush, a flush
// of the same filesystem: when that fails, the files of both windows fail,
// the first window's with their results under their names, the next one's
// as they were; a third window is done.
TEST_F(BatchWindowTest, TheNextWindowsFirstFlushIsTheRemovalsFlushOfTheOneBefore) {
  std::vector<std::string> args = {"encrypt", "-j", "4", "--password-file", base_ + "/pw.key"};
  const auto nameOf = [](int i) { return std::string("g").append(std::to_string(10 + i)); };
  // A limit of 64 descriptors gives windows of this many files.
  const int window = static_cast<int>(cli::WindowFilesFor(64));
  ASSERT_GE(window, 2);
  const int files = 2 * window + 2;
  for (int i = 0; i < files; ++i) {
    std::ofstream(work_ + "/" + nameOf(i)) << Lines(3 + i % 5, nameOf(i));
    args.push_back(nameOf(i));
  }
  const auto smallLimit = [] {
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  // The first window flushes the filesystem twice; the third flush is the
  // next window's first.
  const Outcome r =
      cli::testing::RunQuillock(args, work_, "", WithShim({.fault = "syncfs:3:EIO"}, smallLimit));
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.err);
  std::string line;
  for (int i = 0; i < files; ++i) {
    const std::string name = nameOf(i);
    const std::string plain = Lines(3 + i % 5, name);
    if (i >= 2 * window) {
      EXPECT_EQ(Read(name), cipher::testing::Encrypted(plain, "SECRET", 1)) << name;
      continue;
    }
    ASSERT_TRUE(std::getline(lines, line)) << r.err;
    EXPECT_TRUE(line.starts_with("quillock: " + name + ": cannot flush ")) << line;
    if (i < window) {
      EXPECT_TRUE(line.ends_with("; the file holds the finished result")) << line;
      EXPECT_EQ(Read(name), cipher::testing::Encrypted(plain, "SECRET", 1)) << name;
    } else {
      EXPECT_TRUE(line.ends_with("; left as it is")) << line;
      EXPECT_EQ(Read(name), plain) << name;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
  EXPECT_EQ(Temporaries(), Names{});
}

// A break signal before the wipes of a window ends every job not yet past
// its exchange, with each file whole under its name and no temporary file
// left; those exchanged, and from the wipes on all of them, are finished.
// The exchanges run on several threads, so a break after the second of them
// may find more exchanged by then: each of those is finished, and each file
// is either done or whole as it was, as its line says.
TEST_F(BatchWindowTest, ABreakEndsAWindowAtItsNextSafePoint) {
  const struct {
    const char* pause;
    const char* when;
    size_t done;  // files done at least (exactly, unless `more`)
    bool more;
  } cases[] = {
      {"syncfs:1:after", "the results are flushed", 0, false},
      {"renameat2:2:after", "two names are exchanged", 2, true},
      {"syncfs:2:before", "the zeros are written", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Fresh(true);
    PausedRun run = StartPaused(Crypt("encrypt"), work_, {.pause = c.pause});
    ASSERT_TRUE(run.stopped) << run.end.err;
    kill(run.child.pid, SIGTERM);
    const Outcome r = Resume(run);
    EXPECT_TRUE(WIFSIGNALED(run.wstatus) && WTERMSIG(run.wstatus) == SIGTERM) << run.wstatus;
    std::string left;
    size_t done = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::string now = Read(files_[i]);
      if (now == encrypted_[i]) {
        ++done;
      } else {
        EXPECT_EQ(now, plain_[i]) << files_[i];
        left += "quillock: " + files_[i] + ": interrupted; left as it is\n";
      }
    }
    if (c.more) {
      EXPECT_GE(done, c.done);
    } else {
      EXPECT_EQ(done, c.done);
    }
    EXPECT_EQ(r.err,
              left.empty() ? "quillock: " + files_.back() + ": done, then interrupted\n" : left);
    EXPECT_EQ(Temporaries(), Names{});
  }
}

// Once the wipes have begun a break waits for the window: every original
// is wiped to the marker before its temporary name goes, as without it.
TEST_F(BatchWindowTest, ABreakDuringTheWipesLetsEveryOriginalBeWipedToTheMarker) {
  Fresh(true);
  // Stopped before the zeros' flush, then before the first removal.
  PausedRun run =
      StartPaused(Crypt("encrypt"), work_, {.pause = "syncfs:2:before,unlinkat:1:before"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  kill(run.child.pid, SIGTERM);
  kill(run.child.pid, SIGCONT);
  int wstatus = 0;
  ASSERT_EQ(waitpid(run.child.pid, &wstatus, WUNTRACED), run.child.pid);
  ASSERT_TRUE(WIFSTOPPED(wstatus)) << wstatus;
  // The removals run on several threads: those already in their call when
  // the first one stopped the process may have gone through.
  const Names temporaries = Temporaries();
  EXPECT_GE(temporaries.size(), 1u);
  EXPECT_LE(temporaries.size(), files_.size());
  // Each holds the marker and then zeros to its length: wiped, and left at
  // its length for the removal to free its blocks.
  for (const std::string& t : temporaries) {
    const std::string wiped = Read(t);
    EXPECT_TRUE(wiped.starts_with("\rSorry Charlie")) << t;
    EXPECT_EQ(wiped.find_first_not_of('\0', 14), std::string::npos) << t;
    EXPECT_TRUE(std::any_of(plain_.begin(), plain_.end(),
                            [&](const std::string& p) { return p.size() == wiped.size(); }))
        << t << ": " << wiped.size() << " bytes";
  }
  const Outcome r = Resume(run);
  EXPECT_TRUE(WIFSIGNALED(run.wstatus) && WTERMSIG(run.wstatus) == SIGTERM) << run.wstatus;
  EXPECT_EQ(r.err, "quillock: d.txt: done, then interrupted\n");
  for (size_t i = 0; i < files_.size(); ++i) EXPECT_EQ(Read(files_[i]), encrypted_[i]);
  EXPECT_EQ(Temporaries(), Names{});
}

// A window never holds more descriptors than the process may open: a
// batch of many files under a small limit is done all the same.
TEST_F(BatchWindowTest, ABatchUnderASmallDescriptorLimitIsDoneAllTheSame) {
  std::vector<std::string> args = {"encrypt", "-j", "4", "--password-file", base_ + "/pw.key"};
  const auto nameOf = [](int i) { return std::string("f").append(std::to_string(i)); };
  for (int i = 0; i < 400; ++i) {
    const std::string name = nameOf(i);
    std::ofstream(work_ + "/" + name) << Lines(3 + i % 7, name);
    args.push_back(name);
  }
  const Outcome r = RunQuillock(args, work_, "", [] {
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
  });
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
  for (int i = 0; i < 400; i += 37) {
    const std::string name = nameOf(i);
    EXPECT_EQ(Read(name), cipher::testing::Encrypted(Lines(3 + i % 7, name), "SECRET", 1)) << name;
  }
  EXPECT_EQ(Temporaries(), Names{});
}

// Every file of a batch is reported as one job at a time reports it, in
// the same order, with the same summary and exit status: done, refused,
// named twice, missing, passed over, left alone by the guard.
TEST_F(BatchWindowTest, EveryOutcomeIsReportedAsOneJobAtATimeReportsIt) {
  const auto prepare = [&](bool encrypting) {
    Fresh(encrypting);
    std::ofstream(work_ + "/ro.txt") << "read only\n";
    fs::permissions(work_ + "/ro.txt", fs::perms::owner_read);
    std::ofstream(work_ + "/linked.txt") << "two names\n";
    fs::create_hard_link(work_ + "/linked.txt", work_ + "/link2.txt");
    // Encrypted with another password, or not encrypted: each road's word.
    std::ofstream(work_ + "/other.txt")
        << (encrypting ? "plain\n" : cipher::testing::Encrypted(Lines(200), "OTHER", 1));
    std::ofstream(work_ + "/plain.txt") << Lines(30, "plain");
  };
  const std::vector<std::string> extra = {"ro.txt",      "a.txt",     "linked.txt",
                                          "missing.txt", "other.txt", "plain.txt"};
  for (const bool encrypting : {true, false}) {
    const std::string command = encrypting ? "encrypt" : "decrypt";
    std::map<std::string, Outcome> runs;
    std::map<std::string, std::map<std::string, std::string>> after;
    for (const char* jobs : {"1", "4"}) {
      prepare(encrypting);
      std::vector<std::string> args = {command,          "-v", "-j", jobs, "--password-file",
                                       base_ + "/pw.key"};
      args.insert(args.end(), files_.begin(), files_.end());
      args.insert(args.end(), extra.begin(), extra.end());
      runs[jobs] = RunQuillock(args, work_);
      for (const std::string& name : NamesIn()) after[jobs][name] = Read(name);
    }
    SCOPED_TRACE(command);
    EXPECT_EQ(runs["4"].status, runs["1"].status);
    EXPECT_EQ(runs["4"].out, runs["1"].out);
    EXPECT_EQ(runs["4"].err, runs["1"].err);
    EXPECT_NE(runs["1"].err.find("a.txt: the same file as"), std::string::npos) << runs["1"].err;
    EXPECT_EQ(after["4"], after["1"]);
  }
}

// ---- the order of the steps, as the system calls show it ----

std::string FindStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// For every file of a window: its result and its name are on the disk (a
// flush of the filesystem, or of the file and then the directory) before
// the names are exchanged; the exchange on the disk (the directory flushed)
// before the first zero is written over the original; the zeros and the
// marker over them on the disk before the temporary name goes, with the
// original never cut, so that its blocks are freed once, at the removal;
// and the directory flushed after that.
TEST_F(BatchWindowTest, EachStepReachesTheDiskForEveryFileBeforeTheNextBegins) {
  const std::string strace = FindStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  Fresh(true);
  const std::string log = base_ + "/strace.log";
  std::vector<std::string> args = {
      "-f",           "-qq",
      "-o",           log,
      "-y",           "-x",
      "-s",           "40",
      "-e",           "trace=write,fdatasync,fsync,syncfs,ftruncate,unlinkat,renameat2",
      QUILLOCK_BINARY};
  const std::vector<std::string> crypt = Crypt("encrypt");
  args.insert(args.end(), crypt.begin(), crypt.end());
  const Outcome r = cli::testing::FinishChild(cli::testing::StartChild(work_, "", [&] {
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>("strace")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(strace.c_str(), argv.data());
  }));
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t i = 0; i < files_.size(); ++i) ASSERT_EQ(Read(files_[i]), encrypted_[i]);

  struct Event {
    std::string kind;  // write, marker, filesystem, file, directory, exchange, unlink
    std::string name;  // the temporary name it concerns, where it concerns one
  };
  std::vector<Event> events;
  const std::string dir = fs::canonical(work_).string();
  const std::regex onFd(
      R"(^\d+ +(write|fdatasync|fsync|syncfs|ftruncate)\(\d+<([^>]*)>(.*)\) += \d+)");
  const std::regex onName(R"(^\d+ +(renameat2|unlinkat)\(\d+<[^>]*>, \"([^\"]*)\")");
  // A call another thread's call interrupted in the log is put back together
  // where it returned.
  const std::regex unfinished(R"(^(\d+) +(.*) <unfinished \.\.\.>$)");
  const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
  std::map<std::string, std::string> begun;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, unfinished)) {
      begun[m[1]] = m[2];
      continue;
    }
    if (std::regex_match(line, m, resumed)) {
      line = m[1].str() + " " + begun[m[1]] + m[2].str();
    }
    if (std::regex_search(line, m, onFd)) {
      const std::string call = m[1];
      const std::string path = m[2];
      const std::string name = path.starts_with(dir + "/") ? path.substr(dir.size() + 1) : "";
      if (call == "syncfs") {
        events.push_back({"filesystem", ""});
      } else if (call == "fsync" && path == dir) {
        events.push_back({"directory", ""});
      } else if (IsTemporary(name) && call == "ftruncate") {
        events.push_back({"cut", name});
      } else if (IsTemporary(name)) {
        const bool marker = m[3].str().find("Sorry Charlie") != std::string::npos;
        events.push_back({call == "write" ? (marker ? "marker" : "write") : "file", name});
      }
    } else if (std::regex_search(line, m, onName)) {
      events.push_back({m[1] == "renameat2" ? "exchange" : "unlink", m[2]});
    }
  }
  // Whether `kinds` happen in that order strictly between `from` and `to`,
  // each either for every file or for `name`.
  const auto between = [&](size_t from, size_t to, const std::vector<std::string>& kinds,
                           const std::string& name) {
    size_t k = 0;
    for (size_t i = from + 1; i < to && k < kinds.size(); ++i) {
      const Event& e = events[i];
      const bool flushes =
          kinds[k] == "flush" && (e.kind == "filesystem" || (e.kind == "file" && e.name == name));
      if (flushes || (kinds[k] == e.kind && (e.name.empty() || e.name == name))) ++k;
    }
    return k == kinds.size();
  };
  size_t exchanges = 0;
  for (size_t x = 0; x < events.size(); ++x) {
    if (events[x].kind != "exchange") continue;
    ++exchanges;
    const std::string t = events[x].name;
    SCOPED_TRACE(t);
    size_t lastResult = events.size();
    size_t firstWipe = events.size();
    size_t marker = events.size();
    size_t lastZero = events.size();
    size_t unlink = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.name != t) continue;
      if (e.kind == "write" && i < x) lastResult = i;
      if (e.kind == "write" && i > x && firstWipe == events.size()) firstWipe = i;
      if (e.kind == "write" && i > x && marker == events.size()) lastZero = i;
      if (e.kind == "marker" && i > x && marker == events.size()) marker = i;
      if (e.kind == "unlink" && i > x) unlink = i;
    }
    ASSERT_LT(lastResult, x);
    ASSERT_LT(marker, unlink);
    ASSERT_LT(unlink, events.size());
    EXPECT_TRUE(between(lastResult, x, {"filesystem"}, t) ||
                between(lastResult, x, {"flush", "directory"}, t))
        << "the result";
    EXPECT_TRUE(between(x, std::min(firstWipe, marker), {"directory"}, t)) << "the exchange";
    EXPECT_TRUE(lastZero == events.size() || between(lastZero, unlink, {"flush"}, t)) << "zeros";
    EXPECT_TRUE(between(marker, unlink, {"flush"}, t)) << "the marker";
    EXPECT_FALSE(between(x, unlink, {"cut"}, t)) << "the original is cut before its removal";
    EXPECT_TRUE(between(unlink, events.size(), {"directory"}, t)) << "the removal";
  }
  EXPECT_EQ(exchanges, files_.size());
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
    "openat", "read",   "write",           "close", "newfstatat", "fcntl",     "lseek",
    "fchmod", "syncfs", "sync_file_range", "fsync", "unlinkat",   "renameat2",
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
