// A scripted console with the screen toolkit freshly set up, and a screen
// pattern that shows which cells a routine changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "support/screen_start.h"

namespace quillock::screen::testing {

inline platform::Cell& At(int column, int row) {
  return platform::TextBuffer()[static_cast<std::size_t>((row - 1) * platform::kScreenColumns +
                                                         (column - 1))];
}

// Every cell distinct enough to notice a change or a misplaced copy.
inline platform::Cell PatternCell(int column, int row) {
  return {static_cast<uint8_t>('A' + (column + row) % 26),
          static_cast<uint8_t>(1 + (column * 7 + row * 3) % 126)};
}

inline void FillPattern() {
  for (int row = 1; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      At(column, row) = PatternCell(column, row);
}

inline platform::VideoBuffer Pattern() {
  FillPattern();
  return platform::TextBuffer();
}

// How many cells differ between two screens.
inline int ChangedCells(const platform::VideoBuffer& before, const platform::VideoBuffer& after) {
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] == after[i] ? 0 : 1;
  return changed;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = &platform::InstallScriptedConsole();
    quillock::testing::StartScreens();
  }
  void TearDown() override {
    InitPopups();
    platform::ShutdownConsole();
  }

  // Screen columns from..to of a row, as text.
  std::string Cells(int row, int from, int to) const {
    return console->RowText(row).substr(static_cast<std::size_t>(from - 1),
                                        static_cast<std::size_t>(to - from + 1));
  }

  platform::ScriptedBackend* console = nullptr;
};

}  // namespace quillock::screen::testing
