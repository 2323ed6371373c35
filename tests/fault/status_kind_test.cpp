// The kinds of failures that real files in a scratch directory cannot be
// made to give (a full disk, a device error, a read-only filesystem, an
// attribute): one platform call in a child of this test program, under the
// fault shim, reports the kind it returned by its exit status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/bound_files.h"
#include "platform/io_status.h"
#include "platform/output_file.h"
#include "support/io_kind_print.h"
#include "support/scratch_dir.h"

namespace quillock::platform {
namespace {

// The one call, named by QUILLOCK_STATUS_CALL, on the file "data.bin" in
// QUILLOCK_STATUS_DIR. Run only by the test below.
TEST(StatusKindChild, DISABLED_OneCall) {
  const char* call = std::getenv("QUILLOCK_STATUS_CALL");
  const char* where = std::getenv("QUILLOCK_STATUS_DIR");
  if (call == nullptr || where == nullptr) GTEST_SKIP() << "run by the shim's kind test";
  HostDirectory dir;
  if (!TryOpenHostDirectory(dir, where).Ok()) _exit(100);
  DosFile file;
  if (!TryOpenEntry(file, dir, "data.bin").Ok()) _exit(101);
  const std::string name = call;
  IoStatus status;
  if (name == "flush") {
    status = TryFlushFile(file);
  } else if (name == "cut") {
    status = TryCutFile(file, 1);
  } else if (name == "rename") {
    status = TryRenameEntry(dir, "data.bin", "renamed.bin");
  } else if (name == "flush directory") {
    status = TryFlushDirectory(dir);
  } else if (name == "commit") {
    SourceStamp stamp;
    OutputFile out;
    if (!out.Open(std::string(where) + "/result.bin").Ok()) _exit(102);
    status = out.Commit(stamp, false);
  } else {
    _exit(103);
  }
  if (status.Ok()) _exit(104);
  _exit(static_cast<int>(status.kind));
}

struct ShimCase {
  const char* call;   // as the child names it
  const char* fault;  // QUILLOCK_FAULT
  IoKind kind;
};

TEST(StatusKindShim, EachInjectedErrnoComesBackAsItsKind) {
  const ShimCase cases[] = {
      {"flush", "fdatasync:1:EIO", IoKind::kIo},
      {"flush", "fdatasync:1:ENOSPC", IoKind::kNoSpace},
      {"flush", "fdatasync:1:EDQUOT", IoKind::kNoSpace},
      {"cut", "ftruncate:1:EROFS", IoKind::kAccess},
      {"cut", "ftruncate:1:EFBIG", IoKind::kNoSpace},
      {"rename", "renameat2:1:EPERM", IoKind::kAccess},
      {"rename", "renameat2:1:EROFS", IoKind::kAccess},
      {"flush directory", "fsync:1:EIO", IoKind::kIo},
      {"commit", "fsync:1:ENOSPC", IoKind::kNoSpace},
  };
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  for (const ShimCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " with " + c.fault);
    quillock::testing::ScratchDirectory dir(quillock::testing::ScratchDirectory::kStayHere);
    dir.Write("data.bin", "0123456789");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QUILLOCK_STATUS_CALL", c.call, 1);
      setenv("QUILLOCK_STATUS_DIR", dir.Path().c_str(), 1);
      setenv("LD_PRELOAD", QUILLOCK_FAULT_SHIM, 1);
      setenv("QUILLOCK_FAULT", c.fault, 1);
      // A sanitized program checks that its runtime comes first; the shim does.
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      execl(exe, exe, "--gtest_filter=StatusKindChild.DISABLED_OneCall",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(static_cast<IoKind>(WEXITSTATUS(wstatus)), c.kind)
        << "100-103: the child could not start its call, 104: the call did not fail";
  }
}

}  // namespace
}  // namespace quillock::platform
