#include "commands/selected_batch.h"

#include <string>

#include "state/program_state.h"
#include "cipher/file_job.h"
#include "commands/crypt_display.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/effects.h"
#include "selector/directory_table.h"

namespace quillock::commands {

namespace {

namespace panel = status_panel;

using panel::kValueColor;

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
  UseStatusPanel();
  ClearStatusFields();
  platform::GoTo(panel::kValueColumn, panel::kSourceRow);
  platform::SetTextColor(kValueColor);
  platform::Write("Doing SELECTED Files.");

  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) {
    ClearStatusFields();
    return;
  }

  for (int n = 1; n <= state.fileCount; ++n) {
    selector::FileEntry& entry = selector::Entry(n);
    if (entry.selected != 1) continue;
    ClearStatusFields();
    ShowJobFile(selector::FullFileName(entry), entry.size, direction);
    // Esc stops the file it was pressed on; the batch goes on with the next
    // marked entry, as it does after a file the job refused.
    PanelFileJob(selector::FullFileName(entry), password, direction, entry.entry);
    if (platform::EndRequested()) return;
    platform::SetTextColor(kValueColor);
    entry.selected = 0;
  }
  ClearStatusFields();
  state.selectedCount = 0;
}

}  // namespace quillock::commands
