#include "platform/host_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bound_files.h"

namespace quillock::platform {
namespace {

// Directories deeper than this give up their descriptor once read: the chain
// of open parents stays short however deep the tree, and what lies below is
// reached from the deepest one held.
constexpr size_t kHeldLevels = 64;
// Directories whose files were found keep their descriptor for the jobs up
// to this many (and a quarter of the process's limit), so that most jobs
// need no walk down from the top again.
constexpr size_t kMostKept = 256;

enum class Kind : uint8_t { kFile, kDirectory, kLink, kOther };

// A directory's names, all in one string: a directory of many files costs
// its names' bytes and a few more for each, not a string for each.
struct Names {
  struct Slot {  // eight bytes: a name is at most 255 of them
    uint32_t at;
    uint16_t size;
    Kind kind;
  };
  std::string bytes;
  std::vector<Slot> slots;

  void Add(std::string_view name, Kind kind) {
    slots.push_back(
        {static_cast<uint32_t>(bytes.size()), static_cast<uint16_t>(name.size()), kind});
    bytes.append(name);
  }
  std::string_view Of(const Slot& slot) const {
    return std::string_view(bytes).substr(slot.at, slot.size);
  }
  void Sort() {
    std::sort(slots.begin(), slots.end(),
              [this](const Slot& a, const Slot& b) { return Of(a) < Of(b); });
  }
};

Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The process's limit of open descriptors; the walk takes a part of it.
size_t DescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<size_t>(limit.rlim_cur);
}

class Walker {
 public:
  explicit Walker(const std::function<void(WalkEntry&)>& found)
      : found_(found),
        keptLimit_(std::min(kMostKept, DescriptorLimit() / 4)),
        heldLevels_(static_cast<int>(std::clamp<size_t>(DescriptorLimit() / 8, 1, kHeldLevels))) {}

  void Top(const std::string& root) {
    std::shared_ptr<FoundDirectory> top;
    if (IoStatus status = FoundDirectory::TryOpenTop(root, top); !status.Ok()) {
      return Problem(root, status.reason);
    }
    Walk(top);
  }

 private:
  void Problem(const std::string& path, std::string reason) {
    WalkEntry e{path, WalkKind::kProblem, std::move(reason), {}};
    found_(e);
  }

  // The directory is read whole and closed before anything below it is
  // entered; only its own descriptor stays open meanwhile.
  void Walk(const std::shared_ptr<FoundDirectory>& node) {
    const std::string& directory = node->Path();
    HostDirectory reading;
    if (IoStatus status = TryOpenFoundDirectory(reading, *node); !status.Ok()) {
      return Problem(directory, status.reason);
    }
    DIR* dir = fdopendir(reading.fd);
    if (dir == nullptr) return Problem(directory, std::strerror(errno));
    reading.fd = -1;  // the stream owns it now
    Names names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      Kind kind = Kind::kOther;
      switch (entry->d_type) {
        case DT_REG:
          kind = Kind::kFile;
          break;
        case DT_DIR:
          kind = Kind::kDirectory;
          break;
        case DT_LNK:
          kind = Kind::kLink;
          break;
        case DT_UNKNOWN: {
          struct stat st {};
          kind = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                     ? KindOfMode(st.st_mode)
                     : Kind::kOther;
          break;
        }
        default:
          break;
      }
      names.Add(name, kind);
      errno = 0;
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0) return Problem(directory, std::strerror(readError));
    names.Sort();
    if (node->Depth() >= heldLevels_) node->Release();

    bool filesFound = false;
    for (const Names::Slot& slot : names.slots) {
      const Kind kind = slot.kind;
      const std::string name(names.Of(slot));
      WalkEntry e{Join(directory, name), WalkKind::kFile, {}, {}};
      switch (kind) {
        case Kind::kFile:
          // The directory's path is the node's: not copied into every entry.
          e.entry = HostEntry{{}, name, node};
          filesFound = true;
          break;
        case Kind::kDirectory: {
          std::shared_ptr<FoundDirectory> below;
          if (IoStatus status = FoundDirectory::TryOpenBelow(node, name, below); !status.Ok()) {
            Problem(e.path, status.reason);
          } else {
            Walk(below);
          }
          continue;
        }
        case Kind::kLink:
          e.kind = WalkKind::kLink;
          break;
        case Kind::kOther:
          e.kind = WalkKind::kOther;
          break;
      }
      found_(e);
    }
    // The top is always held; below it only what the jobs will want, and
    // not more than the process can spare.
    if (node->Depth() > 0 && node->Held()) {
      if (filesFound && kept_ < keptLimit_ && node.use_count() > 1) {
        ++kept_;
      } else {
        node->Release();
      }
    }
  }

  const std::function<void(WalkEntry&)>& found_;
  size_t keptLimit_;
  int heldLevels_;
  size_t kept_ = 0;
};

}  // namespace

void WalkTree(std::string_view root, const std::function<void(WalkEntry&)>& found) {
  Walker(found).Top(std::string(root));
}

std::string WalkPathOf(const HostEntry& entry) {
  return Join(entry.found ? entry.found->Path() : entry.directory, entry.name);
}

}  // namespace quillock::platform
