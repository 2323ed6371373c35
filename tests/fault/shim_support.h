// Runs the real program under the fault-injection shim (tests/fault/shim):
// a named system call fails at its N-th call, or the program stops before
// or after it so that the test can change the world and let it go on.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::fault::testing {

using cli::testing::Child;
using cli::testing::Outcome;

// A fresh directory for the runs of a test, on tmpfs where there is one: a
// flush of the filesystem there costs nothing and waits for nobody else's
// writes. `tag` is two letters of the name; empty when none could be made.
inline std::string MakeRunDirectory(const char* tag) {
  std::string pattern =
      (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                     : std::filesystem::temp_directory_path().string()) +
      "/" + tag + "XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

struct Shim {
  std::string fault{};   // QUILLOCK_FAULT, e.g. "openat:3:EIO"
  std::string pause{};   // QUILLOCK_PAUSE, e.g. "fsync:1:after"
  std::string counts{};  // QUILLOCK_FAULT_COUNTS: where the counts of a run go
};

// For StartQuillock: loads the shim in the child with its settings. A
// sanitized program checks that its runtime comes first; the shim comes first.
inline std::function<void()> WithShim(const Shim& shim,
                                      const std::function<void()>& more = nullptr) {
  return [shim, more] {
    setenv("LD_PRELOAD", QUILLOCK_FAULT_SHIM, 1);
    if (!shim.fault.empty()) setenv("QUILLOCK_FAULT", shim.fault.c_str(), 1);
    if (!shim.pause.empty()) setenv("QUILLOCK_PAUSE", shim.pause.c_str(), 1);
    if (!shim.counts.empty()) setenv("QUILLOCK_FAULT_COUNTS", shim.counts.c_str(), 1);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") +
                                (asan != nullptr && *asan != '\0' ? ":" : "") +
                                "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (more) more();
  };
}

inline Outcome RunWithShim(const std::vector<std::string>& args, const std::string& directory,
                           const Shim& shim) {
  return cli::testing::RunQuillock(args, directory, "", WithShim(shim));
}

// A run stopped by the shim's pause. If the program ended instead of
// stopping, `stopped` is false and `end` holds how it ended.
struct PausedRun {
  Child child;
  bool stopped = false;
  int wstatus = 0;
  Outcome end;
};

inline PausedRun StartPaused(const std::vector<std::string>& args, const std::string& directory,
                             const Shim& shim, const std::function<void()>& more = nullptr) {
  PausedRun run;
  run.child = cli::testing::StartQuillock(args, directory, "", WithShim(shim, more));
  if (run.child.pid <= 0) return run;
  int wstatus = 0;
  if (waitpid(run.child.pid, &wstatus, WUNTRACED) == run.child.pid && WIFSTOPPED(wstatus)) {
    run.stopped = true;
    return run;
  }
  // It ended without reaching the pause: read what it said.
  cli::testing::Drain(run.child.outFd, run.child.errFd, run.end.out, run.end.err);
  run.wstatus = wstatus;
  run.end.status = cli::testing::StatusOf(wstatus);
  return run;
}

// Lets a stopped run go on to its end. `wstatus` keeps the raw status (a
// core dump shows there).
inline Outcome Resume(PausedRun& run) {
  if (!run.stopped) return run.end;
  kill(run.child.pid, SIGCONT);
  Outcome outcome;
  cli::testing::Drain(run.child.outFd, run.child.errFd, outcome.out, outcome.err);
  waitpid(run.child.pid, &run.wstatus, 0);
  outcome.status = cli::testing::StatusOf(run.wstatus);
  run.stopped = false;
  return outcome;
}

// The counts a run wrote: how many times the program made each call.
inline std::map<std::string, long> ReadCounts(const std::string& path) {
  std::map<std::string, long> counts;
  std::ifstream in(path);
  std::string name;
  long count = 0;
  while (in >> name >> count) counts[name] = count;
  return counts;
}

}  // namespace quillock::fault::testing
