// A progress bar on standard error for a file that takes more than a moment:
// drawn in place on one line, and wiped again when the file is done.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace quillock::cli {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultDelay{500};

  // Draws nothing unless `enabled` (standard error is a terminal).
  ProgressBar(std::FILE* out, bool enabled, int columns,
              std::chrono::milliseconds delay = kDefaultDelay);

  void Start(std::string_view label, Clock::time_point now = Clock::now());
  void Update(int percent, Clock::time_point now = Clock::now());
  // A last step after the bytes, such as wiping the original.
  void Phase(std::string_view phase, Clock::time_point now = Clock::now());
  // Wipes the line if anything was drawn.
  void Finish();
  bool Shown() const { return shown_; }

 private:
  void Draw();

  std::FILE* out_;
  bool enabled_;
  int columns_;
  std::chrono::milliseconds delay_;
  Clock::time_point start_{};
  std::string label_;
  std::string phase_;
  int percent_ = 0;
  bool active_ = false;
  bool shown_ = false;
};

}  // namespace quillock::cli
