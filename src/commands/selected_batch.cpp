#include "commands/selected_batch.h"

#include <string>

#include "cipher/file_job.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "commands/status_panel.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/effects.h"
#include "selector/directory_table.h"
#include "state/program_state.h"

namespace quillock::commands {

namespace {

namespace panel = status_panel;

using panel::kValueColor;

}  // namespace

void SelectedBatch(cipher::Direction direction) {
  // No password for no files.
  if (selector::SelectedCount() == 0) return;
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

  for (int n = 1; n <= selector::Table().fileCount; ++n) {
    selector::FileEntry& entry = selector::Entry(n);
    if (!entry.selected) continue;
    ClearStatusFields();
    ShowJobFile(selector::FullFileName(entry), entry.size, direction);
    // Esc stops the file it was pressed on; the batch goes on with the next
    // marked entry, as it does after a file the job refused.
    PanelFileJob(selector::FullFileName(entry), password, direction, entry.entry);
    if (platform::EndRequested()) return;
    platform::SetTextColor(kValueColor);
    entry.selected = false;
  }
  // Every mark is cleared now, and so the count.
  ClearStatusFields();
}

}  // namespace quillock::commands
