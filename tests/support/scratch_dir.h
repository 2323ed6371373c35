// A fresh directory of the test's own under the system's temporary directory,
// removed with everything in it when the object goes; and file dates.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quillock::testing {

class ScratchDirectory {
 public:
  enum Where { kMakeCurrent, kStayHere };

  // With kMakeCurrent the directory is the current directory while the object
  // lives, and the one current before comes back afterwards.
  explicit ScratchDirectory(Where where = kMakeCurrent) {
    // An 8.3 name, so its DOS path needs no alias.
    std::string pattern = (std::filesystem::temp_directory_path() / "qtXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = pattern;
    if (where == kMakeCurrent) {
      saved_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDirectory() {
    std::error_code ec;
    if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
    if (path_.empty()) return;
    // Tests take write and search rights away; they come back so that
    // everything can go. Links are left alone: their targets are not ours.
    namespace fs = std::filesystem;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(path_, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
      if (!it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when the directory could not be made (the test has failed then).
  const std::filesystem::path& Path() const { return path_; }

  std::filesystem::path Make(const std::string& name, const std::string& content = "") const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path saved_;
  std::filesystem::path path_;
};

// Sets a file's modification time to a local date and time.
inline void SetLocalTime(const std::filesystem::path& file, int year, int month, int day,
                         int hour = 12, int minute = 0) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

}  // namespace quillock::testing
