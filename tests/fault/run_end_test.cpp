// How a command-line run ends, through the real program: a pipe whose reader
// goes away, a break at the terminal in the middle of a shell loop, a break
// signal at the last moment before the wipe, standard descriptors closed by
// the caller; and the two roads by which the result takes the name.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
using cli::testing::RunProgramInShell;
using cli::testing::RunQuillock;
using quillock::testing::ScratchDirectory;
using Names = std::vector<std::string>;

constexpr const char* kTemp = "$$$$$$$$.$$$";

class RunEndTest : public ::testing::Test {
 protected:
  void SetUp() override { keys_.Write("pw.key", "SECRET\n"); }

  std::vector<std::string> Crypt(const std::string& command, const std::string& file) const {
    return {command, "--password-file", keys_ / "pw.key", file};
  }

  static Names NamesIn(const std::string& dir) {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool AnyTemporaryIn(const std::string& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().filename().string().find('$') != std::string::npos) return true;
    }
    return false;
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  ScratchDirectory keys_{ScratchDirectory::kStayHere};
};

// The reader of the run's output goes away in the middle of a run over 300
// files (as `| head -1` does): every file is whole under its name, no
// temporary file is left, and the run dies by SIGPIPE. Both roads: one job
// at a time, and windows of files (kept small here by the descriptor limit).
TEST_F(RunEndTest, AReaderThatGoesAwayEndsTheRunWithEveryFileWhole) {
  const std::string tree = dir_ / "t";
  fs::create_directory(tree);
  std::vector<std::string> plain(300);
  std::vector<std::string> encrypted(300);
  const auto path = [&](size_t i) { return tree + "/f" + std::to_string(1000 + i) + ".txt"; };
  for (size_t i = 0; i < plain.size(); ++i) {
    plain[i] = Lines(20 + static_cast<int>(i % 50), "file " + std::to_string(i));
    encrypted[i] = cipher::testing::Encrypted(plain[i], "SECRET", 1);
  }
  const struct {
    const char* road;
    std::vector<std::string> options;
    int firstFsync;  // the pause: some way into the run on that road
    int fsyncStep;
    rlim_t descriptors;  // 0: as given
  } roads[] = {
      {"one job at a time", {"-r", "-v", "-j", "1"}, 40, 7, 0},
      {"windows", {"-r", "-v", "-j", "4"}, 4, 1, 128},
  };
  for (const auto& road : roads) {
    for (int round = 0; round < 4; ++round) {
      const bool encrypting = round % 2 == 0;
      SCOPED_TRACE(std::string(road.road) + (encrypting ? " encrypt" : " decrypt") + " round " +
                   std::to_string(round));
      for (size_t i = 0; i < plain.size(); ++i) {
        std::ofstream(path(i), std::ios::binary) << (encrypting ? plain[i] : encrypted[i]);
      }
      std::vector<std::string> args = Crypt(encrypting ? "encrypt" : "decrypt", "t");
      args.insert(args.begin() + 1, road.options.begin(), road.options.end());
      // Stopped some way into the run, the reader goes, and the run goes on,
      // with SIGPIPE at its default action as a shell gives it to a pipeline.
      const rlim_t descriptors = road.descriptors;
      PausedRun run = StartPaused(
          args, dir_.Path(),
          {.pause = "fsync:" + std::to_string(road.firstFsync + round * road.fsyncStep) + ":after"},
          [descriptors] {
            signal(SIGPIPE, SIG_DFL);
            if (descriptors != 0) {
              const rlimit limit{descriptors, descriptors};
              setrlimit(RLIMIT_NOFILE, &limit);
            }
          });
      ASSERT_TRUE(run.stopped) << run.end.err;
      close(run.child.outFd);
      close(run.child.errFd);
      kill(run.child.pid, SIGCONT);
      int wstatus = 0;
      ASSERT_EQ(waitpid(run.child.pid, &wstatus, 0), run.child.pid);
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPIPE) << wstatus;
      EXPECT_FALSE(AnyTemporaryIn(tree));
      size_t done = 0;
      for (size_t i = 0; i < plain.size(); ++i) {
        std::ifstream in(path(i), std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        const std::string& before = encrypting ? plain[i] : encrypted[i];
        const std::string& after = encrypting ? encrypted[i] : plain[i];
        EXPECT_TRUE(now == before || now == after) << path(i);
        if (now == after) ++done;
      }
      // Stopped in the middle: some files were done, and not all.
      EXPECT_GT(done, 0u);
      EXPECT_LT(done, plain.size());
    }
  }
}

// Ctrl-C at the terminal (SIGINT to the whole foreground group) in a shell
// loop of runs ends the loop at once: the run dies by the signal, so the
// shell knows it was interrupted, and no later turn starts.
TEST_F(RunEndTest, ABreakEndsAShellLoopOfRunsAtOnce) {
  for (const char* name : {"a", "b", "c"}) dir_.Write(name, Lines(3000, name));
  const std::string loop = std::string("for f in a b c; do if [ $f = a ]; then LD_PRELOAD=") +
                           QUILLOCK_FAULT_SHIM + " QUILLOCK_PAUSE=fsync:1:after " +
                           QUILLOCK_BINARY + " encrypt --password-file " + (keys_ / "pw.key") +
                           " $f; else " + QUILLOCK_BINARY + " encrypt --password-file " +
                           (keys_ / "pw.key") + " $f; fi; done; echo after the loop";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t shell = fork();
  if (shell == 0) {
    setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (chdir(dir_.Path().c_str()) != 0) _exit(120);
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    execl("/bin/bash", "bash", "-c", loop.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  close(out[1]);
  setpgid(shell, shell);
  // The first run, stopped at its pause: the shell's child.
  pid_t first = -1;
  for (int tries = 0; tries < 3000 && first < 0; ++tries) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                           "/children");
    pid_t child = -1;
    if (children >> child) {
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') {
        first = child;
      }
    }
    if (first < 0) usleep(10000);
  }
  ASSERT_GT(first, 0) << "the first run never reached its pause";
  kill(-shell, SIGINT);
  kill(first, SIGCONT);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(out[0]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(shell, &wstatus, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) << wstatus << " " << said;
  EXPECT_EQ(said.find("after the loop"), std::string::npos) << said;
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(dir_.Read(name), Lines(3000, name)) << name;
  EXPECT_EQ(NamesIn(dir_.Path()), (Names{"a", "b", "c"}));
}

// A message that cannot be written (standard error on a full device) ends
// the run as a break would, with status 1: the file it was about is done,
// no other is started.
TEST_F(RunEndTest, AMessageThatCannotBeWrittenEndsTheRunWithStatusOne) {
  for (const char* name : {"a", "b", "c"}) dir_.Write(name, Lines(300, name));
  const Outcome r =
      RunProgramInShell(std::string(QUILLOCK_BINARY) + " encrypt -v -j 1 --password-file " +
                            (keys_ / "pw.key") + " a b c 2>/dev/full",
                        dir_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(cli::testing::HasHeader(dir_.Read("a"), '1'));
  EXPECT_EQ(dir_.Read("b"), Lines(300, "b"));
  EXPECT_EQ(dir_.Read("c"), Lines(300, "c"));
  EXPECT_EQ(NamesIn(dir_.Path()), (Names{"a", "b", "c"}));
}

// A break signal that arrives after the result is written, just before the
// last look at the file: nothing has been changed yet, and nothing is.
TEST_F(RunEndTest, ABreakSignalJustBeforeTheLastCheckLeavesTheFileAsItIs) {
  const std::string plain = Lines(5000);
  dir_.Write("data.txt", plain);
  PausedRun run = StartPaused(Crypt("encrypt", "data.txt"), dir_.Path(),
                              {.pause = "fsync:1:after"});  // the result is on the disk
  ASSERT_TRUE(run.stopped) << run.end.err;
  kill(run.child.pid, SIGTERM);
  const Outcome r = Resume(run);
  EXPECT_TRUE(WIFSIGNALED(run.wstatus) && WTERMSIG(run.wstatus) == SIGTERM) << run.wstatus;
  EXPECT_EQ(r.err, "quillock: data.txt: interrupted; left as it is\n");
  EXPECT_EQ(dir_.Read("data.txt"), plain);
  EXPECT_EQ(NamesIn(dir_.Path()), Names{"data.txt"});
}

// From the exchange of the names on, a break signal waits until the job is
// done: the original is erased, not left under the temporary name.
TEST_F(RunEndTest, ABreakSignalAfterTheExchangeWaitsUntilTheJobIsDone) {
  const std::string plain = Lines(5000);
  dir_.Write("data.txt", plain);
  PausedRun run =
      StartPaused(Crypt("encrypt", "data.txt"), dir_.Path(), {.pause = "renameat2:1:after"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  kill(run.child.pid, SIGTERM);
  const Outcome r = Resume(run);
  EXPECT_TRUE(WIFSIGNALED(run.wstatus) && WTERMSIG(run.wstatus) == SIGTERM) << run.wstatus;
  EXPECT_EQ(r.err, "quillock: data.txt: done, then interrupted\n");
  EXPECT_EQ(dir_.Read("data.txt"), cipher::testing::Encrypted(plain, "SECRET", 1));
  EXPECT_EQ(NamesIn(dir_.Path()), Names{"data.txt"});
}

// A standard descriptor the caller closed is /dev/null for the run, never
// a file or pipe of the program's own.
TEST_F(RunEndTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (int fd = 0; fd <= 2; ++fd) {
    SCOPED_TRACE(fd);
    dir_.Write("data.txt", Lines(500));
    PausedRun run = StartPaused(Crypt("encrypt", "data.txt"), dir_.Path(),
                                {.pause = "fsync:1:after"}, [fd] { close(fd); });
    ASSERT_TRUE(run.stopped) << run.end.err;
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(run.child.pid) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
    const Outcome r = Resume(run);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(unlink((dir_ / "data.txt").c_str()), 0);
  }
  // Standard input closed: the input to decrypt is empty, not a pipe of ours.
  const Outcome r = RunProgramInShell(
      std::string(QUILLOCK_BINARY) + " decrypt --password-file " + (keys_ / "pw.key") + " - <&-",
      dir_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillock: standard input: not encrypted; nothing written\n");
}

// On the command line the result keeps the source's modification time.
TEST_F(RunEndTest, TheResultKeepsTheModificationTime) {
  dir_.Write("old.txt", Lines(400));
  const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};  // 2001-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "old.txt").c_str(), times, 0), 0);
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const Outcome r = RunQuillock(Crypt(command, "old.txt"), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
  EXPECT_EQ(dir_.Read("old.txt"), Lines(400));
}

// Where the filesystem cannot exchange two names, the job wipes the
// original first and the result then takes the free name: both roads end
// with the result under the name and nothing else.
TEST_F(RunEndTest, WhereNamesCannotBeExchangedTheResultStillTakesTheName) {
  const std::string plain = Lines(6000);
  for (const char* refusal : {"EINVAL", "ENOSYS", "95"}) {  // 95: EOPNOTSUPP
    SCOPED_TRACE(refusal);
    dir_.Write("data.txt", plain);
    for (const char* command : {"encrypt", "decrypt"}) {
      const Outcome r = RunWithShim(Crypt(command, "data.txt"), dir_.Path(),
                                    {.fault = std::string("renameat2:1:") + refusal});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(NamesIn(dir_.Path()), Names{"data.txt"});
    }
    EXPECT_EQ(dir_.Read("data.txt"), plain);
  }
}

// The last step never takes a name from a file that another program put
// there meanwhile: on the road without the exchange the result keeps its
// temporary name; after an exchange, a file that took the name from the
// result is reported, not claimed as the result.
TEST_F(RunEndTest, AFileThatTookTheNameIsNeverReplacedOrTakenForTheResult) {
  const std::string plain = Lines(6000);
  const struct {
    const char* road;
    const char* fault;
    std::string expected;
  } cases[] = {
      {"without the exchange", "renameat2:1:EINVAL",
       std::string("quillock: data.txt: cannot rename ") + kTemp +
           " to data.txt: the name exists; the original is erased and the finished result is in " +
           kTemp + "\n"},
      {"with the exchange", "",
       "quillock: data.txt: cannot keep: another file took the name from the result; the original "
       "is erased, and another "
       "file took its name from the result\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    dir_.Write("data.txt", plain);
    // The first delete: the original's name on the first road, the
    // temporary name on the second.
    PausedRun run = StartPaused(Crypt("encrypt", "data.txt"), dir_.Path(),
                                {.fault = c.fault, .pause = "unlinkat:1:after"});
    ASSERT_TRUE(run.stopped) << run.end.err;
    dir_.Write("data.txt.new", "someone else's\n");
    ASSERT_EQ(rename((dir_ / "data.txt.new").c_str(), (dir_ / "data.txt").c_str()), 0);
    const Outcome r = Resume(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(dir_.Read("data.txt"), "someone else's\n");
    for (const std::string& name : NamesIn(dir_.Path())) {
      if (name != "data.txt") {
        EXPECT_EQ(name, kTemp);
      }
    }
    std::error_code ignored;
    fs::remove(dir_ / kTemp, ignored);
  }
}

// A new version saved over the name in the instant between the job's last
// check and the exchange of the names keeps the name: the job sees the
// temporary name lead elsewhere, exchanges back and removes its result.
TEST_F(RunEndTest, AVersionSavedJustBeforeTheExchangeKeepsTheName) {
  dir_.Write("notes.txt", Lines(5000));
  PausedRun run =
      StartPaused(Crypt("encrypt", "notes.txt"), dir_.Path(), {.pause = "renameat2:1:before"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  dir_.Write("notes.txt.new", "the new version\n");
  ASSERT_EQ(rename((dir_ / "notes.txt.new").c_str(), (dir_ / "notes.txt").c_str()), 0);
  const Outcome r = Resume(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillock: notes.txt: changed while it was being encrypted; left as it is\n");
  EXPECT_EQ(dir_.Read("notes.txt"), "the new version\n");
  EXPECT_EQ(NamesIn(dir_.Path()), Names{"notes.txt"});
}

}  // namespace
}  // namespace quillock::fault::testing
