/*
 * Draws a one-line progress display that overwrites itself in place. Start begins a run, Update
 * and Phase record the state and redraw once the delay has passed, and Finish erases the line.
 * Calls to Update or Phase outside a run do nothing.
 */
#include "cli/progress_bar.h"

#include <algorithm>

namespace quillock::cli {

ProgressBar::ProgressBar(std::FILE* out, bool enabled, int columns, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled), columns_(columns > 0 ? columns : 80), delay_(delay) {}

void ProgressBar::Start(std::string_view label, Clock::time_point now) {
  // Clears a bar still on screen from the previous run before its state is replaced.
  Finish();
  label_ = std::string(label);
  phase_.clear();
  percent_ = 0;
  start_ = now;
  active_ = true;
}

void ProgressBar::Update(int percent, Clock::time_point now) {
  if (!active_) return;
  percent = std::clamp(percent, 0, 100);
  // Leaving a phase counts as a change even at the same percentage, since the phase text has to
  // give way to the number.
  const bool changed = percent != percent_ || !phase_.empty();
  percent_ = percent;
  phase_.clear();
  if (!enabled_ || now - start_ < delay_) return;
  // The first draw after the delay happens even when the percentage has not moved since an
  // earlier, undrawn update.
  if (changed || !shown_) Draw();
}

void ProgressBar::Phase(std::string_view phase, Clock::time_point now) {
  if (!active_) return;
  phase_ = std::string(phase);
  if (enabled_ && (shown_ || now - start_ >= delay_)) Draw();
}

void ProgressBar::Finish() {
  if (shown_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
  shown_ = false;
  active_ = false;
}

void ProgressBar::Draw() {
  // One line narrower than the terminal, so that it never wraps.
  const int room = columns_ - 1;
  const int barWidth = std::clamp(room / 3, 10, 40);
  // The 8 covers " [", "] " and "100%". With 80 columns, room is 79, the bar 26 and the label 45,
  // which adds up to 79 again.
  const int labelRoom = std::max(room - barWidth - 8, 8);
  std::string label = label_;
  if (static_cast<int>(label.size()) > labelRoom) {
    // Keeps the end of the label: with room for 45, "..." and the last 42 bytes.
    label = "..." + label.substr(label.size() - static_cast<size_t>(labelRoom - 3));
  }
  std::string line = "\r" + label + " [";
  const int filled = percent_ * barWidth / 100;
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(barWidth - filled), '.');
  line += "] ";
  line += phase_.empty() ? std::to_string(percent_) + "%" : phase_;
  // Erases what a longer previous line left behind to the right.
  line += "\x1b[K";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  shown_ = true;
}

}  // namespace quillock::cli
