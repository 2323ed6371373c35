#include "commands/crypt_command.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/program_state.h"
#include "cipher/file_job.h"
#include "commands/crypt_display.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "commands/selected_batch.h"
#include "commands/wildcard_batch.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/line_editor.h"

namespace quillock::commands {

namespace panel = app::status_panel;

namespace {

constexpr int kTitleRow = 8;
constexpr int kEncryptColumn = 45;
constexpr int kDecryptColumn = 53;
constexpr int kActiveColor = 3;
constexpr int kIdleColor = 15;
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

void EndCommand(uint8_t mode) {
  cipher::ClearStatusFields();
  ShowModeIdle(mode);
}

}  // namespace

void ShowModeActive(uint8_t mode) {
  screen::HideCursor();
  // Straight into the title, whatever text window is current.
  if (mode == 0) {
    screen::WriteAt(kEncryptColumn, kTitleRow, kActiveColor, 0, "ENCRYPT");
  } else {
    screen::WriteAt(kDecryptColumn, kTitleRow, kActiveColor, 0, "DECRYPT");
  }
  platform::SetTextColor(kIdleColor);
  screen::ShowCursor();
}

void ShowModeIdle(uint8_t mode) {
  screen::HideCursor();
  UseWholeScreen();
  platform::SetTextColor(kIdleColor);
  platform::GoTo(mode == 0 ? kEncryptColumn : kDecryptColumn, kTitleRow);
  platform::Write(mode == 0 ? "Encrypt" : "Decrypt");
  screen::ShowCursor();
}

void CryptCommand(uint8_t mode) {
  screen::HideCursor();
  ShowModeActive(mode);
  UseStatusPanel();

  if (app::State().selectedCount > 0) {
    SelectedBatch(mode);
    cipher::ClearStatusFields();
    screen::ShowCursor();
    ShowModeIdle(mode);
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
    platform::SetTextColor(15);
    platform::GoTo(panel::kValueColumn, panel::kErrorRow);
    platform::Write("File not Found...\a");
  }
  screen::ShowCursor();

  if (IsWildcard(spec)) {
    WildcardBatch(spec, mode);
    EndCommand(mode);
    return;
  }
  if (spec.empty()) {
    EndCommand(mode);
    return;
  }

  ClearErrorRow();
  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) {
    EndCommand(mode);
    return;
  }

  // The typed name stays on the "Source File:" row while the file is processed.
  if (const std::optional<int64_t> size = SizeOf(spec)) WriteDisplayedSize(*size, mode);
  WriteWorking(mode);
  const cipher::JobEnd end = cipher::FileJob(spec, password, mode);
  SecureWipe(password);
  platform::SetTextColor(15);

  // A job that did not finish has shown why and paused; a done message would
  // report its failure as success.
  if (end != cipher::JobEnd::Done) {
    app::State().jobFailed = false;
    cipher::ClearStatusFields();
    UseWholeScreen();
    ShowModeIdle(mode);
    return;
  }

  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  platform::ClearToEndOfLine();
  platform::SetTextColor(15);
  platform::Write(mode == 0 ? "Done Encrypting...\a" : "Done Decrypting...\a");
  platform::Delay(1000);
  cipher::ClearStatusFields();
  screen::ShowCursor();
  ShowModeIdle(mode);
}

}  // namespace quillock::commands
