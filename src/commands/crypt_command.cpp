#include "commands/crypt_command.h"

#include <optional>
#include <string>
#include <string_view>

#include "cipher/file_job.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "commands/selected_batch.h"
#include "commands/status_panel.h"
#include "commands/wildcard_batch.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/wipe.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/line_editor.h"
#include "selector/directory_table.h"
#include "state/program_state.h"

namespace quillock::commands {

namespace panel = status_panel;

namespace {

constexpr int kTitleRow = 8;
constexpr int kEncryptColumn = 45;
constexpr int kDecryptColumn = 53;
constexpr int kActiveColor = platform::color::kCyan;
constexpr int kIdleColor = platform::color::kWhite;
constexpr int kNameLength = 12;

bool IsWildcard(std::string_view spec) {
  return spec.find_first_of("*?") != std::string_view::npos;
}

// The file specification typed in the "Source File:" field: capitals, at most 12.
// Esc gives up just as an empty entry does, so both come back empty.
std::string ReadSpecification() {
  return screen::LineEditor({.column = panel::kValueColumn,
                             .row = panel::kSourceRow,
                             .maxLength = kNameLength,
                             .upperCase = true})
      .value_or(std::string());
}

// The probe and the directory search are separate look-ups; a name the probe
// took is normally listed, and otherwise the size is left unknown.
std::optional<int64_t> SizeOf(std::string_view name) {
  platform::SearchRec rec;
  if (platform::FindFirst(name, platform::kAnyEntry, rec) != 0) return std::nullopt;
  return rec.size;
}

void EndCommand(cipher::Direction direction) {
  ClearStatusFields();
  ShowModeIdle(direction);
}

}  // namespace

void ShowModeActive(cipher::Direction direction) {
  screen::HideCursor();
  // Straight into the title, whatever text window is current.
  if (direction == cipher::Direction::kEncrypt) {
    screen::WriteAt(kEncryptColumn, kTitleRow, kActiveColor, platform::color::kBlack, "ENCRYPT");
  } else {
    screen::WriteAt(kDecryptColumn, kTitleRow, kActiveColor, platform::color::kBlack, "DECRYPT");
  }
  platform::SetTextColor(kIdleColor);
  screen::ShowCursor();
}

void ShowModeIdle(cipher::Direction direction) {
  const bool encrypt = direction == cipher::Direction::kEncrypt;
  screen::HideCursor();
  UseWholeScreen();
  platform::SetTextColor(kIdleColor);
  platform::GoTo(encrypt ? kEncryptColumn : kDecryptColumn, kTitleRow);
  platform::Write(encrypt ? "Encrypt" : "Decrypt");
  screen::ShowCursor();
}

void CryptCommand(cipher::Direction direction) {
  screen::HideCursor();
  ShowModeActive(direction);
  UseStatusPanel();

  if (selector::SelectedCount() > 0) {
    SelectedBatch(direction);
    if (platform::EndRequested()) return;
    ClearStatusFields();
    screen::ShowCursor();
    ShowModeIdle(direction);
    return;
  }

  std::string spec;
  while (true) {
    screen::ShowCursor();
    spec = ReadSpecification();
    screen::HideCursor();
    // A wildcard is never probed as a name.
    if (IsWildcard(spec) || spec.empty() || screen::FileProbe(spec)) break;
    // The message stays while the next name is typed.
    platform::SetTextColor(platform::color::kWhite);
    platform::GoTo(panel::kValueColumn, panel::kErrorRow);
    platform::Write("File not Found...\a");
  }
  screen::ShowCursor();

  if (IsWildcard(spec)) {
    WildcardBatch(spec, direction);
    if (platform::EndRequested()) return;
    EndCommand(direction);
    return;
  }
  if (spec.empty()) {
    EndCommand(direction);
    return;
  }

  ClearErrorRow();
  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) {
    EndCommand(direction);
    return;
  }

  // The typed name stays on the "Source File:" row while the file is processed.
  ShowJobFile(spec, SizeOf(spec), direction);
  const cipher::JobEnd end = PanelFileJob(spec, password, direction);
  platform::WipeMemory(password);
  if (platform::EndRequested()) return;
  platform::SetTextColor(platform::color::kWhite);

  // A job that did not finish has shown why and paused; a done message would
  // report its failure as success.
  if (end != cipher::JobEnd::Done) {
    ClearStatusFields();
    UseWholeScreen();
    ShowModeIdle(direction);
    return;
  }

  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  platform::ClearToEndOfLine();
  platform::SetTextColor(platform::color::kWhite);
  platform::Write(direction == cipher::Direction::kEncrypt ? "Done Encrypting...\a"
                                                           : "Done Decrypting...\a");
  platform::Delay(1000);
  ClearStatusFields();
  screen::ShowCursor();
  ShowModeIdle(direction);
}

}  // namespace quillock::commands
