#include "platform/host_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillock::platform {
namespace {

enum class Kind { kFile, kDirectory, kLink, kOther };

struct Name {
  std::string name;
  Kind kind;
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

// The directory is read whole and closed before anything below it is
// entered, so a deep tree holds one descriptor at a time.
void Walk(const std::string& directory, std::vector<WalkEntry>& found) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    found.push_back({directory, WalkKind::kProblem, std::strerror(errno)});
    return;
  }
  std::vector<Name> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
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
    names.push_back({name, kind});
    errno = 0;
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) {
    found.push_back({directory, WalkKind::kProblem, std::strerror(readError)});
    return;
  }
  std::sort(names.begin(), names.end(),
            [](const Name& a, const Name& b) { return a.name < b.name; });
  for (const Name& n : names) {
    const std::string path = Join(directory, n.name);
    switch (n.kind) {
      case Kind::kFile:
        found.push_back({path, WalkKind::kFile, {}});
        break;
      case Kind::kDirectory:
        Walk(path, found);
        break;
      case Kind::kLink:
        found.push_back({path, WalkKind::kLink, {}});
        break;
      case Kind::kOther:
        found.push_back({path, WalkKind::kOther, {}});
        break;
    }
  }
}

}  // namespace

std::vector<WalkEntry> WalkTree(std::string_view root) {
  std::vector<WalkEntry> found;
  Walk(std::string(root), found);
  return found;
}

}  // namespace quillock::platform
