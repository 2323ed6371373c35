// A scripted console set up as start-up leaves it (screen toolkit ready,
// break checking off, text colour 15, the program state at its start
// values), run inside a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/screen_layout.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/scripted_backend.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "state/program_state.h"
#include "support/scratch_dir.h"
#include "support/screen_start.h"

namespace quillock::app::testing {

// For death tests: what the screen must hold when the process has ended.
// ExpectScreenAtExit registers a check that runs at the very end of the child
// and prints "screen as expected" or what differs on standard error.
inline layout::Picture screenAtExit;
inline int cursorColumnAtExit = 1;
inline int cursorRowAtExit = 1;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.Path().empty());
    directory = scratch.Path();
    console = &platform::InstallScriptedConsole();
    quillock::testing::StartScreens();
    platform::SetTextColor(15);
    InitProgramState();
    screenAtExit = {};
    cursorColumnAtExit = cursorRowAtExit = 1;
  }

  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
    platform::SetExitHandler(nullptr);
    platform::terminationCode = 0;
  }

  std::string Differences(const layout::Picture& picture) const {
    return layout::Differences(
        picture, [this](int column, int row) { return console->CellAt(column, row); });
  }

  platform::ScriptedBackend* console = nullptr;
  quillock::testing::ScratchDirectory scratch;  // the current directory
  std::filesystem::path directory;
};

inline void CheckScreenAtExit() {
  std::string report = layout::Differences(screenAtExit, [](int column, int row) {
    return platform::TextBuffer()[layout::Index(column, row)];
  });
  const platform::TextWindow window = platform::CurrentWindow();
  const int column = window.left + platform::CursorColumn() - 1;
  const int row = window.top + platform::CursorRow() - 1;
  if (column != cursorColumnAtExit || row != cursorRowAtExit)
    report += "cursor at " + std::to_string(column) + ", " + std::to_string(row) + "\n";
  std::fprintf(stderr, "%s\n", report.empty() ? "screen as expected" : report.c_str());
}

inline void ExpectScreenAtExit() {
  std::atexit(CheckScreenAtExit);
}

}  // namespace quillock::app::testing
