// Makes the README's pictures from real runs of the program's own code: the
// full-screen program runs on the scripted console with a fixed clock and a
// script of keys, and each picture is taken the first time the screen shows
// what it is meant to show.
//
//   quillock_screenshots OUTPUT_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

fs::path outputDir;
std::vector<Shot> shots;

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
  }
};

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
  const auto stamp = fs::file_time_type::clock::now();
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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillock_screenshots OUTPUT_DIR\n");
    return 2;
  }
  outputDir = fs::absolute(argv[1]);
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
       [](const VideoBuffer& b) { return RowHas(b, 5, "#Selected:  2"); }},
      {"encrypting.svg", "Quillock: the main screen during an encryption",
       [](const VideoBuffer& b) {
         return RowHas(b, 14, "Encrypting...") && RowHas(b, 16, "%") && !RowHas(b, 16, "100%") &&
                !RowHas(b, 16, " 0%") && !RowHas(b, 16, ": 1%");
       }},
      {"help.svg", "Quillock: a help page",
       [](const VideoBuffer& b) {
         return RowHas(b, 6, "Encrypt a File") && RowHas(b, 19, "Press any key");
       }},
  };

  auto owned = std::make_unique<CameraBackend>();
  CameraBackend& camera = *owned;
  quillock::platform::InitConsole(std::move(owned));
  camera.SetTime(9, 41, 0, 0);

  camera.PushKey('\r');     // leave the title
  camera.PushKey('4');      // Select Files
  camera.PushExtended(80);  // Down
  camera.PushKey('\r');     // mark LETTER.TXT
  camera.PushExtended(80);
  camera.PushExtended(80);
  camera.PushKey('\r');  // mark PHOTO.JPG
  camera.PushKey(27);    // leave the selector
  camera.PushKey('2');   // Encrypt: the marked files
  camera.PushText("secret\r");
  camera.PushText("secret\r");
  camera.PushKey('5');  // Help
  camera.PushKey('b');  // the Encrypt a File page
  camera.PushKey(' ');
  camera.PushKey(27);
  camera.PushKey('6');  // Quit

  std::atexit([] {
    CheckAllTaken();
    std::error_code ignored;
    fs::current_path("/", ignored);
  });
  quillock::app::RunProgram();
}
