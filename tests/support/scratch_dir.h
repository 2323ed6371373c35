// A fresh directory of the test's own under the system's temporary directory,
// removed with everything in it when the object goes, with what the tests do
// in it (write, read, look, take a snapshot); and file dates. Every test
// folder makes its scratch directories with this one class.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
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
  // The host path of an entry in it.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  std::filesystem::path Write(const std::string& name, const std::string& content = "") const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Whether an entry of that name stands there, a dangling link included.
  bool Exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ec));
  }

  // Every entry below the directory with its content (or "<dir>"), to show
  // that a refused command changed nothing at all.
  std::map<std::string, std::string> Snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ec)) {
      const std::string rel = fs::relative(entry.path(), path_).string();
      if (entry.is_symlink()) {
        all[rel] = "<link " + fs::read_symlink(entry.path()).string() + ">";
      } else if (entry.is_directory()) {
        all[rel] = "<dir>";
      } else if (entry.is_regular_file()) {
        all[rel] = Read(rel) + "<mode " +
                   std::to_string(static_cast<int>(entry.status().permissions())) + ">";
      } else {
        all[rel] = "<other>";
      }
    }
    return all;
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
