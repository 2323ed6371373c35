// Makes the README's pictures from real runs of the program's own code: the
// full-screen program runs on the scripted console with a fixed clock and a
// script of keys, and each picture is taken the first time the screen shows
// what it is meant to show.
//
//   quillock_screenshots OUTPUT_DIR
//   quillock_screenshots --check DIR   (fails when DIR's pictures are not current)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/scripted_backend.h"
#include "svg_screen.h"

namespace fs = std::filesystem;
using quillock::platform::ScriptedBackend;
using quillock::platform::VideoBuffer;

namespace {

std::string Row(const VideoBuffer& buffer, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col)
    text += static_cast<char>(buffer[(row - 1) * 80 + col].character);
  return text;
}

bool RowHas(const VideoBuffer& buffer, int row, const std::string& text) {
  return Row(buffer, row).find(text) != std::string::npos;
}

struct Shot {
  std::string file;
  std::string title;
  std::function<bool(const VideoBuffer&)> ready;
  bool taken = false;
};

// Keys typed when the screen waits and shows what the step expects; a job
// swallows every key typed while it runs, so keys wait for their screen.
struct Step {
  std::function<bool(const VideoBuffer&)> ready;
  std::function<void(ScriptedBackend&)> type;
};

fs::path outputDir;
std::vector<Shot> shots;
std::vector<Step> steps;
std::size_t nextStep = 0;

// The scripted backend, taking each picture when the screen first matches it.
class CameraBackend : public ScriptedBackend {
 public:
  void Present(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
               quillock::platform::CursorShape shape, bool waiting) override {
    ScriptedBackend::Present(buffer, cursorColumn, cursorRow, shape, waiting);
    for (Shot& shot : shots) {
      if (shot.taken || !shot.ready(buffer)) continue;
      shot.taken = true;
      std::ofstream out(outputDir / shot.file, std::ios::binary);
      out << quillock::tools::RenderSvg(buffer, shot.title);
    }
    if (waiting && KeysLeft() == 0 && nextStep < steps.size() && steps[nextStep].ready(buffer)) {
      steps[nextStep++].type(*this);
    }
  }
};

int PercentShown(const VideoBuffer& buffer) {
  const std::string row = Row(buffer, 16);
  const std::size_t at = row.find("Complete   : ");
  if (at == std::string::npos) return -1;
  return std::atoi(row.c_str() + at + 13);
}

bool MainMenuWaits(const VideoBuffer& b) {
  return RowHas(b, 8, "[ Encrypt/Decrypt ]") && RowHas(b, 12, "Decrypt a File") &&
         !RowHas(b, 16, "%");
}

void CheckAllTaken() {
  int missing = 0;
  for (const Shot& shot : shots) {
    if (!shot.taken) {
      std::fprintf(stderr, "quillock_screenshots: %s was never shown\n", shot.file.c_str());
      ++missing;
    }
  }
  if (missing != 0) std::_Exit(1);
}

void MakeDemoFiles(const fs::path& dir) {
  const char* names[] = {"BUDGET.XLS", "LETTER.TXT", "NOTES.TXT", "PHOTO.JPG", "REPORT.DOC"};
  // A fixed date, so the pictures only change when the program does.
  using namespace std::chrono;
  const auto stamp =
      file_clock::from_sys(time_point_cast<seconds>(sys_days{year{1994} / 3 / 14} + hours{10}));
  int n = 0;
  for (const char* name : names) {
    std::ofstream out(dir / name, std::ios::binary);
    // Sizes of a few blocks, so the encryption shows its percentage.
    std::string block(5120, static_cast<char>('a' + n));
    for (int i = 0; i < 20 + 7 * n; ++i) out << block;
    out.close();
    fs::last_write_time(dir / name, stamp);
    ++n;
  }
}

}  // namespace

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path checkDir;

// After a --check run: the fresh pictures against the committed ones.
void CompareWithCommitted() {
  int stale = 0;
  for (const Shot& shot : shots) {
    if (ReadAll(outputDir / shot.file) != ReadAll(checkDir / shot.file)) {
      std::fprintf(stderr, "quillock_screenshots: %s is not current\n",
                   (checkDir / shot.file).c_str());
      ++stale;
    }
  }
  std::error_code ignored;
  fs::remove_all(outputDir, ignored);
  if (stale != 0) {
    std::fprintf(stderr, "run `make screenshots` and commit the pictures\n");
    std::_Exit(1);
  }
}

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: quillock_screenshots OUTPUT_DIR | --check DIR\n");
    return 2;
  }
  if (check) {
    checkDir = fs::absolute(argv[2]);
    char outPattern[] = "/tmp/quillock-shots-out-XXXXXX";
    if (mkdtemp(outPattern) == nullptr) return 1;
    outputDir = outPattern;
  } else {
    outputDir = fs::absolute(argv[1]);
  }
  fs::create_directories(outputDir);
  char pattern[] = "/tmp/quillock-shots-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  MakeDemoFiles(work);
  fs::current_path(work);

  shots = {
      {"title.svg", "Quillock: the title screen",
       [](const VideoBuffer& b) { return RowHas(b, 18, "Press any key to continue:"); }},
      {"selector.svg", "Quillock: the file selector with two files marked",
       [](const VideoBuffer& b) { return RowHas(b, 5, "#Selected:   2"); }},
      {"encrypting.svg", "Quillock: the main screen during an encryption",
       [](const VideoBuffer& b) {
         const int percent = PercentShown(b);
         return RowHas(b, 14, "Encrypting...") && percent >= 40 && percent < 100;
       }},
      {"help.svg", "Quillock: a help page",
       [](const VideoBuffer& b) {
         return RowHas(b, 6, "Encrypt a File") && RowHas(b, 19, "Press any key");
       }},
  };
  steps = {
      {[](const VideoBuffer& b) { return RowHas(b, 18, "Press any key to continue:"); },
       [](ScriptedBackend& keys) { keys.PushKey('\r'); }},
      {MainMenuWaits, [](ScriptedBackend& keys) { keys.PushKey('4'); }},  // Select Files
      {[](const VideoBuffer& b) { return RowHas(b, 2, "File Selection Service"); },
       [](ScriptedBackend& keys) {
         keys.PushExtended(80);  // Down
         keys.PushKey('\r');     // mark LETTER.TXT
         keys.PushExtended(80);
         keys.PushExtended(80);
         keys.PushKey('\r');  // mark PHOTO.JPG
         keys.PushKey(27);
       }},
      {MainMenuWaits,
       [](ScriptedBackend& keys) {
         keys.PushKey('2');  // Encrypt: the marked files
         keys.PushText("secret\r");
         keys.PushText("secret\r");
       }},
      {MainMenuWaits,
       [](ScriptedBackend& keys) {
         keys.PushKey('5');  // Help
         keys.PushKey('b');  // the Encrypt a File page
         keys.PushKey(' ');
         keys.PushKey(27);
       }},
      {MainMenuWaits, [](ScriptedBackend& keys) { keys.PushKey('6'); }},  // Quit
  };

  auto owned = std::make_unique<CameraBackend>();
  CameraBackend& camera = *owned;
  quillock::platform::InitConsole(std::move(owned));
  camera.SetTime(9, 41, 0, 0);

  static fs::path scratch = work;
  std::atexit([] {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(scratch, ignored);
    CheckAllTaken();
    if (!checkDir.empty()) CompareWithCommitted();
  });
  quillock::app::RunProgram();
}
