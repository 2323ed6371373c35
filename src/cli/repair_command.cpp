#include "cli/repair_command.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cipher/leftover.h"
#include "cli/messages.h"
#include "platform/bound_files.h"
#include "platform/runtime.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

class Repair {
 public:
  explicit Repair(const Arguments& a) : a_(a) {}

  int Run() {
    for (const std::string_view named : a_.files) {
      const std::string path(named);
      platform::HostDirectory dir;
      if (platform::IoStatus status = platform::TryOpenHostDirectory(dir, path); !status.Ok()) {
        Complain(path, platform::IoMessage(status));
        failed_ = true;
        continue;
      }
      In(dir);
      if (platform::BreakSignalPending()) break;
    }
    std::fflush(stdout);
    return failed_ ? kFailure : kSuccess;
  }

 private:
  void In(const platform::HostDirectory& dir) {
    std::vector<cipher::Leftover> leftovers;
    if (platform::IoStatus status = cipher::FindLeftovers(dir, leftovers); !status.Ok()) {
      Complain(dir.path, platform::IoMessage(status));
      failed_ = true;
      return;
    }
    for (const cipher::Leftover& leftover : leftovers) {
      if (platform::BreakSignalPending()) return;
      Put(dir, leftover);
    }
    if (!a_.recursive) return;
    std::vector<platform::ListedEntry> entries;
    if (!platform::TryListEntries(dir, entries).Ok()) return;
    std::sort(entries.begin(), entries.end(),
              [](const auto& x, const auto& y) { return x.name < y.name; });
    for (const platform::ListedEntry& entry : entries) {
      if (!entry.directory || platform::BreakSignalPending()) continue;
      platform::HostDirectory sub;
      if (platform::IoStatus status = platform::TryOpenSubdirectory(sub, dir, entry.name);
          !status.Ok()) {
        Complain(dir.PathOf(entry.name), platform::IoMessage(status));
        failed_ = true;
        continue;
      }
      In(sub);
    }
  }

  void Put(const platform::HostDirectory& dir, const cipher::Leftover& leftover) {
    const std::string shown = Shown(leftover.path);
    switch (leftover.state) {
      case cipher::LeftoverState::kInUse:
        Complain(leftover.path, "held by a running job; passed over");
        return;
      case cipher::LeftoverState::kUncertain:
        Complain(leftover.path, "left as it is: " + Shown(leftover.finding));
        failed_ = true;
        return;
      case cipher::LeftoverState::kDisposable:
        if (a_.dryRun) {
          std::printf("would remove the leftover of an interrupted job: %s\n", shown.c_str());
          return;
        }
        break;
      case cipher::LeftoverState::kOnlyCopy:
        if (a_.dryRun) {
          std::printf("would finish the interrupted job on %s with its result %s\n",
                      Shown(dir.PathOf(leftover.partner)).c_str(), shown.c_str());
          return;
        }
        break;
    }
    if (platform::IoStatus status = cipher::RepairLeftover(dir, leftover); !status.Ok()) {
      std::fflush(stdout);
      Complain(leftover.path, platform::IoMessage(status) + "; left as it is");
      failed_ = true;
      return;
    }
    if (leftover.state == cipher::LeftoverState::kDisposable) {
      std::printf("removed the leftover of an interrupted job: %s\n", shown.c_str());
    } else {
      std::printf("finished the interrupted job on %s: it holds the result that was in %s\n",
                  Shown(dir.PathOf(leftover.partner)).c_str(), shown.c_str());
    }
    std::fflush(stdout);
  }

  const Arguments& a_;
  bool failed_ = false;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int RunRepair(const Arguments& a) {
  return Repair(a).Run();
}

void MentionLeftovers(const Targets& targets) {
  // A directory once, however many files it holds: the walk shares one
  // found directory among them; files named by path go by their path's.
  std::set<const void*> seenFound;
  std::set<std::string> seenPaths;
  for (const Target& target : targets.FirstInEachDirectory()) {
    platform::HostDirectory dir;
    if (target.Found()) {
      if (!seenFound.insert(target.found.get()).second) continue;
      if (!platform::TryOpenEntryDirectory(dir, target.Entry()).Ok()) continue;
    } else {
      const std::string directory = DirectoryOf(target.Path());
      if (!seenPaths.insert(directory).second) continue;
      if (!platform::TryOpenHostDirectory(dir, directory).Ok()) continue;
    }
    if (!seenPaths.insert(dir.path).second && target.Found()) continue;
    for (const std::string& name : cipher::LeftoverNames(dir)) {
      Complain(dir.PathOf(name), "left by an interrupted job; 'quillock repair " + Shown(dir.path) +
                                     "' puts it right");
    }
  }
}

}  // namespace quillock::cli
