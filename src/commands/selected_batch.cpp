#include "commands/selected_batch.h"

#include <string>

#include "app/program_state.h"
#include "cipher/file_job.h"
#include "cipher/job_reporter.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "platform/console.h"
#include "screen/effects.h"
#include "selector/directory_table.h"

namespace quillock::commands {

namespace {

namespace panel = app::status_panel;

constexpr int kValueColour = 15;
constexpr int kBusyColour = 142;  // blinking yellow
constexpr int64_t kHeaderLength = 12;

void ShowEntry(const selector::FileEntry& entry, cipher::Direction direction) {
  const bool decrypt = direction == cipher::Direction::kDecrypt;
  cipher::ClearStatusFields();
  platform::GoTo(panel::kValueColumn, panel::kSizeRow);
  platform::WriteNumber(decrypt ? entry.size - kHeaderLength : entry.size);
  platform::Write(" Bytes");
  platform::GoTo(panel::kValueColumn, panel::kSourceRow);
  platform::Write(selector::FullFileName(entry));
  platform::GoTo(panel::kValueColumn, panel::kStatusRow);
  screen::HideCursor();
  platform::SetTextColor(kBusyColour);
  platform::Write(decrypt ? "Decrypting..." : "Encrypting...");
}

int16_t MarkedEntries() {
  int16_t marked = 0;
  for (int n = 1; n <= app::State().fileCount; ++n)
    if (selector::Entry(n).selected == 1) ++marked;
  return marked;
}

}  // namespace

void SelectedBatch(cipher::Direction direction) {
  app::ProgramState& state = app::State();
  // A count that no mark in the table backs: no password for no files.
  if (MarkedEntries() == 0) {
    state.selectedCount = 0;
    return;
  }
  platform::SetWindow(panel::kLeft, panel::kTop, panel::kRight, panel::kBottom);
  cipher::ClearStatusFields();
  platform::GoTo(panel::kValueColumn, panel::kSourceRow);
  platform::SetTextColor(kValueColour);
  platform::Write("Doing SELECTED Files.");

  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) {
    cipher::ClearStatusFields();
    return;
  }

  for (int n = 1; n <= state.fileCount; ++n) {
    selector::FileEntry& entry = selector::Entry(n);
    if (entry.selected != 1) continue;
    ShowEntry(entry, direction);
    // Esc stops the file it was pressed on; the batch goes on with the next
    // marked entry, as it does after a file the job refused.
    PanelFileJob(selector::FullFileName(entry), password, direction);
    platform::SetTextColor(kValueColour);
    entry.selected = 0;
  }
  cipher::ClearStatusFields();
  state.selectedCount = 0;
}

}  // namespace quillock::commands
