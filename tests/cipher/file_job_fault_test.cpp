// The file job when things go wrong: a full disk, break signals, a failed
// erasure, the process killed at any moment, a source on another filesystem,
// and the order in which the job's writes reach the disk. Each leaves either
// the source whole or the complete result, cuts no file nobody named, and
// says so in its outcome: the job itself never ends the program.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/file_job_fixture.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quillock::cipher::testing {
namespace {

using NameList = std::vector<std::string>;

struct ChildEnd {
  int status = 0;
  std::string err;  // what the child wrote on standard error
  bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `body` in a child process (one that sets a process limit or takes a
// break signal, which cannot be undone), then _exit(0).
ChildEnd RunInChild(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "no pipe"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  ChildEnd end;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      end.err.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  waitpid(pid, &end.status, 0);
  return end;
}

class FaultTest : public JobDirectoryTest {};

// A failed step must come back as such, never as Done: the callers end the
// program or name the file on it.
TEST_F(FaultTest, AFullDiskAtTheTemporaryFileLeavesTheSourceWholeAndNoTemporaryFile) {
  const Bytes plain = RandomBytes(64 * 1024, 21);
  const struct {
    rlim_t limit;
    Direction direction;
  } cases[] = {{6, Direction::kEncrypt},
               {5131, Direction::kEncrypt},
               {30000, Direction::kEncrypt},
               {20000, Direction::kDecrypt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const Bytes source =
        c.direction == Direction::kEncrypt ? plain : Encrypted(plain, kPassword, 2);
    Make("REPORT.TXT", source);
    const ChildEnd end = RunInChild([&] {
      struct rlimit limit {};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      setrlimit(RLIMIT_FSIZE, &limit);
      RecordingReporter reporter;
      const JobOutcome outcome = FileJob(Request("REPORT.TXT", c.direction), reporter);
      std::fprintf(stderr, "%s\n%s\n", Summary(outcome).c_str(), outcome.reason.c_str());
      // Nothing is left pending for the caller's next file.
      if (platform::IoResult() != 0) std::fprintf(stderr, "pending\n");
    });
    EXPECT_TRUE(end.ExitedWith(0)) << end.status << end.err;
    EXPECT_EQ(end.err,
              "StepFailed 101 unchanged\ncannot write " + Host(kTemp) + ": File too large\n");
    EXPECT_EQ(Contents("REPORT.TXT"), source);
    EXPECT_EQ(Names(), NameList{"REPORT.TXT"});
  }
}

// A file the job could open but whose name it could not give to the result
// afterwards is refused while it is whole: wiping it first would leave the
// name holding only the erasure marker. Run as another user when root.
TEST_F(FaultTest, AFileThatCouldNotBeReplacedIsRefusedBeforeAnythingHappens) {
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  struct Case {
    const char* dir;
    mode_t mode;
    bool needsRoot;
  };
  const Case cases[] = {{"LOCKED", 0555, false}, {"STICKY", 01777, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.needsRoot && !root) continue;
    ASSERT_EQ(mkdir(Host(c.dir).c_str(), 0755), 0);
    const std::string file = std::string(c.dir) + "/REPORT.TXT";
    const Bytes plain = RandomBytes(9000, 23);
    Make(file, plain);
    ASSERT_EQ(chmod(Host(file).c_str(), 0666), 0);
    ASSERT_EQ(chmod(Host(c.dir).c_str(), c.mode), 0);
    const ChildEnd child = RunInChild([&] {
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      RecordingReporter reporter;
      const std::string name = std::string(c.dir) + "\\REPORT.TXT";
      _exit(FileJob(Request(name), reporter).end == JobEnd::AccessDenied ? 0 : 4);
    });
    EXPECT_TRUE(child.ExitedWith(0)) << child.status << child.err;
    EXPECT_EQ(Contents(file), plain);
    ASSERT_EQ(chmod(Host(c.dir).c_str(), 0755), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(Host(c.dir)), fs::directory_iterator()), 1);
  }
}

TEST_F(FaultTest, ABreakSignalBeforeTheErasureRemovesThePartialResult) {
  const Bytes plain = RandomBytes(3 * kChunkSize + 100, 22);
  for (int atPoll : {0, 1, 3}) {  // 0: already pending when the job starts
    SCOPED_TRACE(atPoll);
    Make("REPORT.TXT", plain);
    const ChildEnd end = RunInChild([&] {
      platform::InstallBreakSignals();
      RecordingReporter reporter;
      reporter.onPoll = [&](int poll) {
        if (poll == atPoll) raise(SIGTERM);
      };
      if (atPoll == 0) raise(SIGTERM);
      const JobOutcome outcome = FileJob(Request("REPORT.TXT"), reporter);
      std::fprintf(stderr, "%s: %s\n", Summary(outcome).c_str(), outcome.reason.c_str());
    });
    EXPECT_TRUE(end.ExitedWith(0)) << end.status << end.err;
    EXPECT_EQ(end.err, "BreakSignal 255 unchanged: stopped by a break signal\n");
    EXPECT_EQ(Contents("REPORT.TXT"), plain);
    EXPECT_EQ(Names(), NameList{"REPORT.TXT"});
  }
}

// The job finishes, and the signal is still there for the caller to take.
TEST_F(FaultTest, ABreakSignalDuringTheErasureWaitsUntilTheResultBearsTheName) {
  const Bytes plain = RandomBytes(30000, 23);
  Make("REPORT.TXT", plain);
  const ChildEnd end = RunInChild([&] {
    platform::InstallBreakSignals();
    RecordingReporter reporter;
    reporter.onErasing = [] { raise(SIGINT); };
    const JobOutcome outcome = FileJob(Request("REPORT.TXT"), reporter);
    std::fprintf(stderr, "%s, break %s\n", Summary(outcome).c_str(),
                 platform::BreakSignalPending() ? "pending" : "gone");
  });
  EXPECT_TRUE(end.ExitedWith(0)) << end.status << end.err;
  EXPECT_EQ(end.err, "Done, break pending\n");
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(Names(), NameList{"REPORT.TXT"});
}

// The wipe goes through the job's own descriptor; a delete that fails after
// it (here the directory turns append-only under the job) is reported as the
// delete's own failure: the name holds the result, and the outcome names the
// temporary file that holds what is left of the source.
TEST_F(FaultTest, AFailedDeleteAfterTheErasureNamesWhatIsLeftOfTheSource) {
  if (!SetAttributeFlag(root_, FS_APPEND_FL, true) || !SetAttributeFlag(root_, FS_APPEND_FL, false))
    GTEST_SKIP() << "no append-only attribute here (needs root and ext4 or a recent tmpfs)";
  const Bytes plain = RandomBytes(30000, 24);
  Make("REPORT.TXT", plain);
  RecordingReporter reporter;
  reporter.onErasing = [&] { ASSERT_TRUE(SetAttributeFlag(root_, FS_APPEND_FL, true)); };
  const JobOutcome outcome = FileJob(Request("REPORT.TXT"), reporter);
  ASSERT_TRUE(SetAttributeFlag(root_, FS_APPEND_FL, false));
  EXPECT_EQ(Summary(outcome), "StepFailed 5 replaced " + Host(kTemp));
  EXPECT_EQ(outcome.reason, "cannot delete " + Host(kTemp) + ": Operation not permitted");
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(Contents(kTemp), Bytes("\x0dSorry Charlie", 14));
}

TEST_F(FaultTest, KilledAtAnyMomentLeavesTheSourceOrTheCompleteResult) {
  const Bytes plain = RandomBytes(150000, 25);
  const Bytes encrypted = Encrypted(plain, kPassword, 3);

  // Starts a job in a child that reports on `ready` just before it begins.
  const auto start = [&](Direction direction, int ready) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const char byte = 1;
      if (write(ready, &byte, 1) != 1) _exit(2);
      RecordingReporter reporter;
      _exit(FileJob(Request("REPORT.TXT", direction, 3), reporter).end == JobEnd::Done ? 0 : 1);
    }
    return pid;
  };
  const auto waitReady = [](int ready) {
    char byte = 0;
    return read(ready, &byte, 1) == 1;
  };

  // How long one job takes, so that the kills spread over all of it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Make("REPORT.TXT", plain);
  const pid_t timed = start(Direction::kEncrypt, fds[1]);
  ASSERT_TRUE(waitReady(fds[0]));
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(timed, &status, 0);
  const auto jobMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - began)
                             .count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(Contents("REPORT.TXT"), encrypted);

  std::mt19937 rng(2024);
  std::uniform_int_distribution<long> delay(0, jobMicros + jobMicros / 4);
  std::map<std::string, int> seen;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool encrypt = round % 2 == 0;
    const Bytes& source = encrypt ? plain : encrypted;
    const Bytes& result = encrypt ? encrypted : plain;
    for (const std::string& name : Names()) ASSERT_EQ(unlink(Host(name).c_str()), 0);
    Make("REPORT.TXT", source);

    const pid_t pid = start(encrypt ? Direction::kEncrypt : Direction::kDecrypt, fds[1]);
    ASSERT_TRUE(waitReady(fds[0]));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    for (const std::string& name : Names())
      EXPECT_TRUE(name == "REPORT.TXT" || name == kTemp) << name;
    const bool sourceThere = Exists("REPORT.TXT");
    const bool tempThere = Exists(kTemp);
    const Bytes atSource = sourceThere ? Contents("REPORT.TXT") : Bytes();
    const Bytes atTemp = tempThere ? Contents(kTemp) : Bytes();
    // The name holds a whole file at every moment; a temporary file is
    // disposable: a partial result, or the source once the result has the name.
    if (sourceThere && atSource == source) {
      ++seen["source untouched"];
    } else if (sourceThere && atSource == result) {
      ++seen[tempThere ? "result under the name, source in the temporary file"
                       : "result under the name"];
    } else {
      ADD_FAILURE() << "neither the source nor the complete result: source "
                    << (sourceThere ? std::to_string(atSource.size()) + " bytes" : "gone")
                    << ", temporary file "
                    << (tempThere ? std::to_string(atTemp.size()) + " bytes" : "gone");
    }
  }
  close(fds[0]);
  close(fds[1]);
  for (const auto& [state, count] : seen) RecordProperty(state, count);
}

// ---- the order of the writes, as the system calls show it ----

// Run by the flush-order test under strace: one job on the file that the
// environment names, in the directory it names.
TEST(FileJobChild, DISABLED_RunOneJob) {
  const char* dir = std::getenv("QUILLOCK_JOB_DIR");
  const char* name = std::getenv("QUILLOCK_JOB_NAME");
  if (dir == nullptr || name == nullptr) GTEST_SKIP() << "run by the flush-order test";
  ASSERT_EQ(chdir(dir), 0);
  platform::IoResult();
  RecordingReporter reporter;
  EXPECT_EQ(FileJob(Request(name), reporter).end, JobEnd::Done);
}

std::string FindStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

// A string as strace prints it, back to its bytes.
Bytes Unquote(const std::string& quoted) {
  Bytes out;
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      out += quoted[i];
      continue;
    }
    const char c = quoted[++i];
    switch (c) {
      case 'x':
        out += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'f':
        out += '\f';
        break;
      default:
        if (c >= '0' && c <= '7') {
          size_t len = 1;
          while (len < 3 && i + len < quoted.size() && quoted[i + len] >= '0' &&
                 quoted[i + len] <= '7')
            ++len;
          out += static_cast<char>(std::stoi(quoted.substr(i, len), nullptr, 8));
          i += len - 1;
        } else {
          out += c;
        }
    }
  }
  return out;
}

TEST_F(FaultTest, EachStageReachesTheDiskBeforeTheNextBegins) {
  const std::string strace = FindStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // More than two chunks and not a whole number of them: a wipe that stops
  // after its first chunk, or before its last part, leaves bytes unwiped.
  const Bytes plain = RandomBytes(2 * kChunkSize + 1000, 26);
  Make("REPORT.TXT", plain);
  const std::string log = base_ + "/strace.log";

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QUILLOCK_JOB_DIR", root_.c_str(), 1);
    setenv("QUILLOCK_JOB_NAME", "REPORT.TXT", 1);
    // The leak checker cannot stop the world under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    execl(strace.c_str(), "strace", "-f", "-qq", "-o", log.c_str(), "-y", "-x", "-s", "256", "-e",
          "trace=write,fdatasync,fsync,ftruncate,unlink,unlinkat,rename,renameat,renameat2", exe,
          "--gtest_filter=FileJobChild.DISABLED_RunOneJob", "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Each call on the job's files, as a step: who, what, and for writes the
  // bytes. A descriptor shows the name its file has at that moment, so once
  // the names are exchanged the source's descriptor shows the temporary name.
  const std::string source = Host("REPORT.TXT");
  const std::string temp = Host(kTemp);
  bool exchanged = false;
  const auto byName = [&](std::string path) -> std::string {
    // A name relative to the job's kept directory.
    if (path.find('/') == std::string::npos) path = root_ + "/" + path;
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
      path.resize(path.size() - deleted.size());
    if (path == source) return "source";
    if (path == temp) return "temp";
    if (path == root_) return "directory";
    return {};
  };
  const auto role = [&](const std::string& path) -> std::string {
    const std::string name = byName(path);
    if (!exchanged || name == "directory") return name;
    return name == "source" ? "temp" : name == "temp" ? "source" : name;
  };
  const std::regex fdCall(
      R"(^\d+ +(write|fdatasync|fsync|ftruncate)\(\d+<([^>]*)>(?:, \"(.*)\"(?:\.\.\.)?, \d+)?(?:, \d+)?\) += (\d+))");
  const std::regex pathCall(
      R"(^\d+ +(unlink|unlinkat|rename|renameat|renameat2)\((.*)\) += (-?\d+))");
  const std::regex quoted(R"(\"((?:[^\"\\]|\\.)*)\")");
  std::vector<std::string> steps;
  Bytes zeros;
  Bytes marker;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, fdCall)) {
      const std::string who = role(m[2]);
      if (who.empty()) continue;
      std::string step = std::string(m[1]) + " " + who;
      if (m[1] == "write" && who == "source") {
        // Only the start of a long write is shown; its count says how long it was.
        const Bytes data = Unquote(m[3]);
        if (data.find_first_not_of('\0') == Bytes::npos) {
          zeros += Bytes(std::stoul(m[4]), '\0');
          step += " zeros";
        } else {
          marker += data;
          step += " marker";
        }
      }
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    } else if (std::regex_search(line, m, pathCall)) {
      std::vector<std::string> paths;
      const std::string args = m[2];
      for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
           it != std::sregex_iterator(); ++it)
        paths.push_back(byName(Unquote((*it)[1])));
      const bool exchange = args.find("RENAME_EXCHANGE") != std::string::npos;
      std::string step = std::string(m[1]).starts_with("unlink") ? "unlink"
                         : exchange                              ? "exchange"
                                                                 : "rename";
      for (const std::string& p : paths) step += " " + p;
      steps.push_back(step);
      if (exchange && m[3] == "0") exchanged = !exchanged;
    }
  }
  const std::vector<std::string> expected = {
      "write temp",            // the header and the blocks
      "fdatasync temp",        // the result is on the disk ...
      "fsync directory",       // ... under a name
      "exchange temp source",  // the result takes the name in one step ...
      "fsync directory",       // ... for good
      "write source zeros",    // the whole length
      "fdatasync source",      //
      "write source marker",   // over the start of the zeros
      "fdatasync source",      //
      "ftruncate source",      // to the marker, freeing the rest once
      "unlink temp",           // the erased source's temporary name
      "fsync directory",
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(zeros, Bytes(plain.size(), '\0'));
  EXPECT_EQ(marker, Bytes("\x0dSorry Charlie", 14));
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
}

// ---- a source on another filesystem than the current directory ----

class OtherFilesystemTest : public JobDirectoryTest {
 protected:
  void SetUp() override {
    JobDirectoryTest::SetUp();
    mount_ = base_ + "/MNT";
    ASSERT_EQ(mkdir(mount_.c_str(), 0755), 0);
    // A mount namespace of this process's own, so nothing outside sees the mount.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("quillock-test", mount_.c_str(), "tmpfs", 0, "size=8m") != 0) {
      const int err = errno;
      mount_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(err)
                   << "); this needs root or CAP_SYS_ADMIN";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    JobDirectoryTest::TearDown();
  }

  std::string mount_;
  bool mounted_ = false;
};

TEST_F(OtherFilesystemTest, TheTemporaryFileGoesOnTheSourcesFilesystem) {
  struct stat here {
  }, there{};
  ASSERT_EQ(stat(root_.c_str(), &here), 0);
  ASSERT_EQ(stat(mount_.c_str(), &there), 0);
  ASSERT_NE(here.st_dev, there.st_dev);
  ASSERT_EQ(chdir(mount_.c_str()), 0);
  const std::string dosMount = platform::CurrentDirectory();
  ASSERT_EQ(chdir(root_.c_str()), 0);

  const Bytes plain = RandomBytes(40000, 27);
  WriteHost(mount_ + "/FILE.TXT", plain);
  WriteHost(mount_ + "/REAL.TXT", plain);
  ASSERT_EQ(symlink((mount_ + "/REAL.TXT").c_str(), Host("LINK.TXT").c_str()), 0);
  const struct {
    std::string typed;
    const char* file;
  } cases[] = {{dosMount + "\\FILE.TXT", "FILE.TXT"}, {"LINK.TXT", "REAL.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RecordingReporter reporter;
    NameList here, there;
    reporter.onErasing = [&] {
      here = Names();
      there = NamesIn(mount_);
    };
    ASSERT_EQ(FileJob(Request(c.typed), reporter).end, JobEnd::Done);
    EXPECT_EQ(std::count(there.begin(), there.end(), kTemp), 1);
    EXPECT_EQ(std::count(here.begin(), here.end(), kTemp), 0);
    EXPECT_EQ(ReadHost(mount_ + "/" + c.file), Encrypted(plain, kPassword, 1));
  }
  EXPECT_EQ(NamesIn(mount_), (NameList{"FILE.TXT", "REAL.TXT"}));
  EXPECT_EQ(Names(), NameList{"LINK.TXT"});
}

}  // namespace
}  // namespace quillock::cipher::testing
