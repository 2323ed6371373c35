// Test helpers for the full-screen commands: a scripted console that keeps a
// picture of the screen each time the program takes a key or pauses (the
// screen a user sees at that moment), and a fresh scratch directory that is
// the current directory for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "screen/popup.h"
#include "screen/toolkit.h"

namespace quillock::testing {

struct Frame {
  platform::VideoBuffer cells;
  platform::CursorShape shape;

  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      text += static_cast<char>(At(column, row).character);
    return text;
  }
  std::string Cells(int row, int from, int to) const {
    return Row(row).substr(static_cast<std::size_t>(from - 1),
                           static_cast<std::size_t>(to - from + 1));
  }
  const platform::Cell& At(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + (column - 1))];
  }
  uint8_t Attribute(int column, int row) const { return At(column, row).attribute; }
};

class RecordingBackend : public platform::ScriptedBackend {
 public:
  // One frame before every key the program takes.
  std::optional<platform::Key> ReadInput() override {
    std::optional<platform::Key> key = ScriptedBackend::ReadInput();
    if (key) keyFrames.push_back(Snapshot());
    return key;
  }
  // One frame at the start of every pause.
  void Sleep(int ms) override {
    pauseFrames.push_back(Snapshot());
    ScriptedBackend::Sleep(ms);
  }

  std::vector<Frame> keyFrames;
  std::vector<Frame> pauseFrames;

 private:
  static Frame Snapshot() { return {platform::TextBuffer(), platform::GetCursorShape()}; }
};

inline RecordingBackend& InstallRecordingConsole() {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend& installed = *backend;
  platform::InitConsole(std::move(backend));
  return installed;
}

// A directory of its own under the system's temporary directory, current
// while the object lives; removed with everything in it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    saved_ = std::filesystem::current_path();
    // An 8.3 name, so its DOS path needs no alias.
    std::string pattern = (std::filesystem::temp_directory_path() / "qsXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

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
