// The main screen's Encrypt/Decrypt box on a scripted console, in a fresh
// directory of the test's own as the current directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_state.h"
#include "app/screen_layout.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "screen/boxes.h"
#include "screen/popup.h"
#include "screen/toolkit.h"

namespace quillock::commands::testing {

namespace fs = std::filesystem;

// Screen rows of the status panel's fields, and where their values start.
using namespace app::layout::status_panel;

// The scripted console that also keeps the screen as it stood whenever the
// program took a key, so a test can see what the user saw at that moment.
// Each key taken may move the virtual clock on by stepMs. Every pause keeps
// the screen too.
class RecordingBackend : public platform::ScriptedBackend {
 public:
  struct Moment {
    platform::VideoBuffer screen;
    bool cursorHidden = false;
  };
  std::optional<platform::Key> ReadInput() override {
    std::optional<platform::Key> key = ScriptedBackend::ReadInput();
    if (key) {
      moments.push_back({platform::TextBuffer(), platform::GetCursorShape().Hidden()});
      if (stepMs > 0) AdvanceTime(stepMs);
    }
    return key;
  }
  // Pauses show what the user reads during them: done and error messages.
  void Sleep(int ms) override {
    pauses.push_back({{platform::TextBuffer(), platform::GetCursorShape().Hidden()}, ms});
    ScriptedBackend::Sleep(ms);
  }
  struct Pause : Moment {
    int ms = 0;
  };
  std::vector<Moment> moments;
  std::vector<Pause> pauses;
  uint64_t stepMs = 0;
};

// Screen columns from..to of a row of a screen.
inline std::string CellsOf(const platform::VideoBuffer& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(static_cast<char>(
        screen[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)]
            .character));
  return text;
}
inline uint8_t AttributeOf(const platform::VideoBuffer& screen, int column, int row) {
  return screen[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)]
      .attribute;
}
// A status field's value on a screen, blanks cut off at the right.
inline std::string FieldOf(const platform::VideoBuffer& screen, int row) {
  std::string text = CellsOf(screen, row, kValueColumn, kValueColumn + kValueWidth - 1);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "qcmdXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::current_path(root_);
    platform::IoResult();

    auto backend = std::make_unique<RecordingBackend>();
    console = backend.get();
    platform::InitConsole(std::move(backend));
    screen::InitScreenToolkit();
    platform::SetBreakCheck(false);
    app::InitProgramState();
    DrawStatusBox();
  }
  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
    fs::current_path(saved_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The box as the main screen draws it, with the whole screen as the window.
  static void DrawStatusBox() {
    platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
    platform::SetTextBackground(0);
    platform::ClearWindow();
    screen::DrawBox(30, 8, 75, 18, 14, 0, screen::kDoubleLineStyle);
    screen::WriteAt(43, 8, 15, 0, "[ Encrypt/Decrypt ]");
    screen::WriteAt(46, 18, 15, 0, "[ ESC Aborts ]");
    for (int i = 0; i < 7; ++i)
      screen::WriteAt(kLabelColumn, kSourceRow + i, kLabelAttribute, 0, kLabels[i]);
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
  fs::path saved_;
  fs::path root_;
};

}  // namespace quillock::commands::testing
