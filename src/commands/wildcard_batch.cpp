#include "commands/wildcard_batch.h"

#include "cipher/file_job.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "commands/status_panel.h"
#include "platform/colors.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace quillock::commands {

namespace {
constexpr std::size_t kMatchNameLength = 20;
}  // namespace

std::vector<MatchEntry> CollectMatches(std::string_view spec) {
  std::vector<MatchEntry> matches;
  platform::SearchRec rec;
  for (int status = platform::FindFirst(spec, platform::kOrdinaryFiles, rec); status == 0;
       status = platform::FindNext(rec)) {
    matches.push_back({platform::CutText(rec.name, kMatchNameLength), rec.size, rec.entry});
  }
  return matches;
}

void WildcardBatch(std::string_view spec, cipher::Direction direction) {
  ClearErrorRow();
  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) return;
  ClearStatusFields();

  const std::vector<MatchEntry> matches = CollectMatches(spec);
  // The file processed is the one matched: in the directory the typed file specification names.
  const std::string directory(platform::DirectoryPart(spec));
  for (const MatchEntry& entry : matches) {
    if (entry.name != "COMMAND.COM") {
      ShowJobFile(entry.name, entry.size, direction);
      // The job's own message and pause tell of a file it refuses; the
      // batch goes on with the next.
      PanelFileJob(directory + entry.name, password, direction, entry.entry);
      if (platform::EndRequested()) return;
      platform::SetTextColor(platform::color::kWhite);
    }
    ClearStatusFields();
  }
}

}  // namespace quillock::commands
