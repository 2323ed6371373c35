// The scripted console that also keeps the screen as it stood whenever the
// program took a key or began a pause: what the user saw at that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/scripted_backend.h"

namespace quillock::testing {

inline const platform::Cell& CellOf(const platform::VideoBuffer& screen, int column, int row) {
  return screen[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + (column - 1))];
}
// Screen columns from..to of a row of a screen.
inline std::string CellsOf(const platform::VideoBuffer& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(static_cast<char>(CellOf(screen, column, row).character));
  return text;
}
inline uint8_t AttributeOf(const platform::VideoBuffer& screen, int column, int row) {
  return CellOf(screen, column, row).attribute;
}

struct Frame {
  platform::VideoBuffer screen;
  bool cursorHidden = false;
  int ms = 0;  // of a pause, how long it lasted

  std::string Row(int row) const { return CellsOf(screen, row, 1, platform::kScreenColumns); }
  std::string Cells(int row, int from, int to) const { return CellsOf(screen, row, from, to); }
  const platform::Cell& At(int column, int row) const { return CellOf(screen, column, row); }
  uint8_t Attribute(int column, int row) const { return AttributeOf(screen, column, row); }
};

class RecordingBackend : public platform::ScriptedBackend {
 public:
  // One frame before every key the program takes; each key taken may move
  // the virtual clock on by stepMs.
  std::optional<platform::Key> ReadInput() override {
    std::optional<platform::Key> key = ScriptedBackend::ReadInput();
    if (key) {
      moments.push_back(Snapshot(0));
      if (stepMs > 0) AdvanceTime(stepMs);
    }
    return key;
  }
  // One frame at the start of every pause: done and error messages are read
  // during them.
  void Sleep(int ms) override {
    pauses.push_back(Snapshot(ms));
    ScriptedBackend::Sleep(ms);
  }

  std::vector<Frame> moments;
  std::vector<Frame> pauses;
  uint64_t stepMs = 0;

 private:
  static Frame Snapshot(int ms) {
    return {platform::TextBuffer(), platform::GetCursorShape().Hidden(), ms};
  }
};

inline RecordingBackend& InstallRecordingConsole() {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend& installed = *backend;
  platform::InitConsole(std::move(backend));
  return installed;
}

}  // namespace quillock::testing
