// The main screen's Encrypt/Decrypt box on a scripted console, in a fresh
// directory of the test's own as the current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen_layout.h"
#include "commands/status_panel.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "screen/boxes.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "selector/directory_table.h"
#include "state/program_state.h"
#include "support/recording_backend.h"
#include "support/scratch_dir.h"
#include "support/screen_start.h"
#include "support/status_field.h"

namespace quillock::commands::testing {

namespace fs = std::filesystem;

// Screen rows of the status panel's fields, and where their values start.
using namespace app::layout::status_panel;

using quillock::testing::AttributeOf;
using quillock::testing::CellsOf;
using quillock::testing::RecordingBackend;

// A status field's value on a screen, blanks cut off at the right.
inline std::string FieldOf(const platform::VideoBuffer& screen, int row) {
  return quillock::testing::StatusValue(CellsOf(screen, row, 1, platform::kScreenColumns));
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    platform::IoResult();

    console = &quillock::testing::InstallRecordingConsole();
    quillock::testing::StartScreens();
    app::InitProgramState();
    selector::Table().fileCount = 0;
    DrawStatusBox();
  }
  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
  }

  // The box as the main screen draws it, with the whole screen as the window.
  static void DrawStatusBox() {
    platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
    platform::SetTextBackground(0);
    platform::ClearWindow();
    DrawStatusPanel();
  }

  // Screen columns from..to of a row.
  std::string Cells(int row, int from, int to) const {
    return console->RowText(row).substr(static_cast<std::size_t>(from - 1),
                                        static_cast<std::size_t>(to - from + 1));
  }
  // The value of a status field: column 45 to the box's inside edge, blanks cut off.
  std::string Field(int row) const { return FieldOf(platform::TextBuffer(), row); }
  std::string Label(int row) const { return Cells(row, 32, 43); }

  static void MakeFile(const std::string& name, std::string_view content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  RecordingBackend* console = nullptr;
  quillock::testing::ScratchDirectory scratch_;  // the current directory
  fs::path root_;
};

}  // namespace quillock::commands::testing
