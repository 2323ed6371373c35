#include "platform/io_status.h"

#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/bound_files.h"
#include "platform/host_file.h"
#include "platform/host_stream.h"
#include "platform/output_file.h"
#include "platform/read_only_tree.h"
#include "platform/runtime.h"
#include "platform/tty_password.h"
#include "support/io_kind_print.h"
#include "support/scratch_dir.h"

namespace quillock::platform {
namespace {

using quillock::testing::ScratchDirectory;

// The kinds the callers branch on, for the errnos a file operation meets.
TEST(IoKindMapping, EachErrnoThatMattersHasItsKind) {
  const struct {
    int err;
    IoKind kind;
  } cases[] = {
      {ENOENT, IoKind::kNotFound},
      {ENOTDIR, IoKind::kNotFound},
      {EEXIST, IoKind::kExists},
      {EACCES, IoKind::kAccess},
      {EPERM, IoKind::kAccess},
      {EROFS, IoKind::kAccess},
      {ENOSPC, IoKind::kNoSpace},
      {EDQUOT, IoKind::kNoSpace},
      {EFBIG, IoKind::kNoSpace},
      {EIO, IoKind::kIo},
      {EINTR, IoKind::kInterrupted},
      {EBUSY, IoKind::kBusy},
      {EAGAIN, IoKind::kBusy},
      {ENOSYS, IoKind::kUnsupported},
      {EOPNOTSUPP, IoKind::kUnsupported},
      {ENOTEMPTY, IoKind::kOther},
      {EBADF, IoKind::kOther},
      {EMFILE, IoKind::kOther},
  };
  for (const auto& c : cases) {
    const IoStatus status = IoErrnoFailure(c.err, IoStep::kFile, "cannot open", "/x");
    EXPECT_EQ(status.kind, c.kind) << std::strerror(c.err);
    EXPECT_EQ(status.sysErrno, c.err);
    EXPECT_FALSE(status.Ok()) << std::strerror(c.err);
  }
  // A call that failed without setting errno has failed all the same.
  EXPECT_FALSE(IoErrnoFailure(0, IoStep::kFile, "cannot open", "/x").Ok());
}

// A failure the services found themselves has the kind its DOS number says,
// unless it names its own.
TEST(IoKindMapping, AFailureFoundWithoutASystemCallTakesTheKindOfItsCode) {
  EXPECT_EQ(IoFailure(dos_error::kFileNotFound, "cannot open", "a", "gone").kind,
            IoKind::kNotFound);
  EXPECT_EQ(IoFailure(dos_error::kPathNotFound, "cannot open", "a", "gone").kind,
            IoKind::kNotFound);
  EXPECT_EQ(IoFailure(dos_error::kFileExists, "cannot create", "a", "taken").kind, IoKind::kExists);
  EXPECT_EQ(IoFailure(dos_error::kAccessDenied, "cannot open", "a", "a link").kind,
            IoKind::kAccess);
  EXPECT_EQ(IoFailure(dos_error::kWriteError, "cannot write", "a", "short").kind, IoKind::kIo);
  const IoStatus busy =
      IoFailure(IoKind::kBusy, dos_error::kAccessDenied, "cannot lock", "a", "in use");
  EXPECT_EQ(busy.kind, IoKind::kBusy);
  EXPECT_EQ(busy.dosCode, dos_error::kAccessDenied) << "the screens still see access denied";
}

// Every shape a message takes: the operation, the path and the reason; the
// operation and the reason where no path belongs; the reason alone where
// there is no operation; nothing for a success.
TEST(IoMessageShapes, EachShapeReadsAsTheCommandLineShowsIt) {
  EXPECT_EQ(IoMessage(IoErrnoFailure(ENOENT, IoStep::kFile, "cannot open", "/tmp/a b.txt")),
            std::string("cannot open /tmp/a b.txt: ") + std::strerror(ENOENT));
  EXPECT_EQ(
      IoMessage(IoErrnoFailure(EIO, IoStep::kRead, "cannot read the terminal's settings", "")),
      std::string("cannot read the terminal's settings: ") + std::strerror(EIO));
  EXPECT_EQ(IoMessage(IoFailure(IoKind::kUnsupported, dos_error::kAccessDenied, "", "",
                                "the full-screen program needs a terminal")),
            "the full-screen program needs a terminal");
  EXPECT_EQ(IoMessage(IoStatus{}), "");
  // Every part reaches a terminal: none may carry a control sequence.
  EXPECT_EQ(IoMessage(IoFailure(dos_error::kAccessDenied, "cannot rename /d/\x1b[2J to", "/d/b",
                                "the name exists")),
            "cannot rename /d/?[2J to /d/b: the name exists");
  EXPECT_EQ(IoMessage(IoFailure(IoKind::kOther, dos_error::kAccessDenied, "", "", "x\x07y")),
            "x?y");
}

class IoStatusFiles : public ::testing::Test {
 public:
  void SetUp() override {
    dir_.Write("file.txt", "some bytes");
    ASSERT_TRUE(TryOpenHostDirectory(held_, dir_.Path().string()).Ok());
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  HostDirectory held_;
};

struct RealCase {
  const char* what;
  std::function<IoStatus(IoStatusFiles&)> call;
};

// Each call of the platform that meets a missing entry says so by its kind,
// with the errno and the path it was given.
TEST_F(IoStatusFiles, AMissingEntryIsNotFoundThroughEveryCall) {
  const std::string missing = dir_ / "missing.txt";
  const std::string below = dir_ / "file.txt/below";
  const RealCase cases[] = {
      {"open an entry",
       [](IoStatusFiles& t) {
         DosFile file;
         return TryOpenEntry(file, t.held_, "missing.txt");
       }},
      {"look at an entry",
       [](IoStatusFiles& t) {
         FileStamp stamp;
         return TryStampOfEntry(t.held_, "missing.txt", stamp);
       }},
      {"remove an entry", [](IoStatusFiles& t) { return TryRemoveEntry(t.held_, "missing.txt"); }},
      {"read a stream",
       [&](IoStatusFiles&) {
         HostReader reader;
         return reader.Open(missing);
       }},
      {"read a stream below a file",
       [&](IoStatusFiles&) {
         HostReader reader;
         return reader.Open(below);
       }},
      {"read the start",
       [&](IoStatusFiles&) {
         uint8_t buffer[8];
         int64_t count = 0;
         return ReadHostFileStart(missing, buffer, count);
       }},
      {"read a secret line",
       [&](IoStatusFiles&) {
         SecretLine line;
         return ReadSecretLine(missing, line);
       }},
      {"stamp a source",
       [&](IoStatusFiles&) {
         SourceStamp stamp;
         return StampOfSource(missing, stamp);
       }},
      {"open a tree",
       [&](IoStatusFiles&) {
         int fd = -1;
         return OpenTreeTop(missing, fd);
       }},
      {"locate a file",
       [&](IoStatusFiles&) {
         HostEntry entry;
         return TryLocateHostFile(missing, entry);
       }},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.what);
    const IoStatus status = c.call(*this);
    EXPECT_EQ(status.kind, IoKind::kNotFound);
    EXPECT_TRUE(status.sysErrno == ENOENT || status.sysErrno == ENOTDIR) << status.sysErrno;
    EXPECT_NE(IoMessage(status).find(dir_.Path().string()), std::string::npos) << IoMessage(status);
  }
}

// A name that is taken: creating it, renaming onto it, or committing a
// result to it without leave to replace.
TEST_F(IoStatusFiles, ATakenNameExistsThroughEveryCall) {
  dir_.Write("other.txt", "other");
  const RealCase cases[] = {
      {"create an entry",
       [](IoStatusFiles& t) {
         DosFile file;
         return TryCreateEntry(file, t.held_, "file.txt");
       }},
      {"rename onto an entry",
       [](IoStatusFiles& t) { return TryRenameEntry(t.held_, "other.txt", "file.txt"); }},
      {"commit a result",
       [](IoStatusFiles& t) {
         SourceStamp stamp;
         EXPECT_TRUE(StampOfSource(t.dir_ / "other.txt", stamp).Ok());
         OutputFile out;
         EXPECT_TRUE(out.Open(t.dir_ / "file.txt").Ok());
         return out.Commit(stamp, false);
       }},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(*this).kind, IoKind::kExists);
  }
  EXPECT_EQ(dir_.Read("file.txt"), "some bytes") << "nothing was replaced";
  EXPECT_EQ(dir_.Read("other.txt"), "other");
}

TEST_F(IoStatusFiles, AResultOverItsOwnSourceIsTheSameFile) {
  SourceStamp stamp;
  ASSERT_TRUE(StampOfSource(dir_ / "file.txt", stamp).Ok());
  OutputFile out;
  ASSERT_TRUE(out.Open(dir_ / "file.txt").Ok());
  // Even with leave to replace: the source is never its own result.
  EXPECT_EQ(out.Commit(stamp, true).kind, IoKind::kSameFile);
  EXPECT_EQ(dir_.Read("file.txt"), "some bytes");
}

TEST_F(IoStatusFiles, ALockHeldByAnotherIsBusy) {
  DosFile first;
  DosFile second;
  ASSERT_TRUE(TryOpenEntry(first, held_, "file.txt").Ok());
  ASSERT_TRUE(TryOpenEntry(second, held_, "file.txt").Ok());
  bool busy = false;
  ASSERT_TRUE(TryLockFile(first, busy).Ok());
  const IoStatus status = TryLockFile(second, busy);
  EXPECT_TRUE(busy);
  EXPECT_EQ(status.kind, IoKind::kBusy);
  EXPECT_EQ(status.dosCode, dos_error::kAccessDenied);
}

// Permissions, as a user without rights meets them: root is dropped to
// nobody in a child, which reports the kind it saw by its exit status.
TEST_F(IoStatusFiles, AFileWithoutRightsIsAccessDenied) {
  const std::string locked = dir_ / "file.txt";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
  const struct {
    const char* what;
    std::function<IoStatus()> call;
  } cases[] = {
      {"read a stream",
       [&] {
         HostReader reader;
         return reader.Open(locked);
       }},
      {"read the start",
       [&] {
         uint8_t buffer[8];
         int64_t count = 0;
         return ReadHostFileStart(locked, buffer, count);
       }},
      {"read a secret line",
       [&] {
         SecretLine line;
         return ReadSecretLine(locked, line);
       }},
      {"make a result in a directory without rights",
       [&] {
         OutputFile out;
         return out.Open(dir_ / "sub/result.txt");
       }},
  };
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      constexpr uid_t kUser = 65534;
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0)) {
        _exit(100);
      }
      const IoStatus status = c.call();
      if (status.Ok()) _exit(101);
      if (status.sysErrno != EACCES) _exit(102);
      _exit(static_cast<int>(status.kind));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(static_cast<IoKind>(WEXITSTATUS(wstatus)), IoKind::kAccess)
        << "100: could not drop rights, 101: no failure, 102: another errno";
  }
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0700), 0);
}

// A break signal while a line or a stream is awaited ends the wait with the
// kind kInterrupted, which the command line takes for a break, not a failure.
// In a child: a break signal cannot be taken back in the process that got it.
TEST(IoStatusBreak, ABreakSignalWhileWaitingIsInterrupted) {
  const struct {
    const char* what;
    std::function<IoStatus()> call;
  } cases[] = {
      {"a secret line from standard input",
       [] {
         SecretLine line;
         return ReadSecretLine("-", line);
       }},
      {"a stream from standard input",
       [] {
         HostReader reader;
         if (!reader.Open("-").Ok()) return IoStatus{};
         uint8_t buffer[16];
         size_t count = 0;
         return reader.Read(buffer, count);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Standard input is a pipe whose writer stays open and never writes.
      int fds[2];
      if (pipe(fds) != 0 || dup2(fds[0], kStandardInput) < 0) _exit(100);
      InstallBreakSignals();
      // The signal comes again and again until one meets the wait.
      const pthread_t waiting = pthread_self();
      std::atomic<bool> done{false};
      std::thread breaker([&] {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGINT);
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
        while (!done) {
          pthread_kill(waiting, SIGINT);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      const IoStatus status = c.call();
      done = true;
      breaker.join();
      _exit(status.Ok() ? 101 : static_cast<int>(status.kind));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(static_cast<IoKind>(WEXITSTATUS(wstatus)), IoKind::kInterrupted)
        << "100: no pipe, 101: the wait ended without a failure";
  }
}

}  // namespace
}  // namespace quillock::platform
