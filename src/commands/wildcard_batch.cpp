#include "commands/wildcard_batch.h"

#include "cipher/file_job.h"
#include "commands/status_panel.h"
#include "commands/panel_job.h"
#include "commands/password_prompt.h"
#include "commands/secret_text.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/text.h"

namespace quillock::commands {

namespace {
constexpr std::size_t kMatchNameLength = 20;
}  // namespace

std::vector<MatchList> CollectMatches(std::string_view spec) {
  std::vector<MatchList> lists;
  platform::SearchRec rec;
  for (int status = platform::FindFirst(spec, platform::kOrdinaryFiles, rec); status == 0;
       status = platform::FindNext(rec)) {
    // Matches past a full list go on in the next one: a user who asks for
    // *.TXT expects every match done.
    if (lists.empty() || lists.back().count == kMatchListSize) lists.emplace_back();
    MatchList& list = lists.back();
    list.entries[static_cast<std::size_t>(list.count)] = {
        platform::CutText(rec.name, kMatchNameLength), rec.size, rec.entry};
    ++list.count;
  }
  return lists;
}

void WildcardBatch(std::string_view spec, cipher::Direction direction) {
  ClearErrorRow();
  std::string password = PasswordPrompt();
  WipeOnExit wipePassword(password);
  if (password.empty()) return;
  ClearStatusFields();

  const std::vector<MatchList> lists = CollectMatches(spec);
  // The file processed is the one matched: in the directory the typed file specification names.
  const std::string directory(platform::DirectoryPart(spec));
  for (const MatchList& list : lists) {
    for (int i = 0; i < list.count; ++i) {
      const MatchEntry& entry = list.entries[static_cast<std::size_t>(i)];
      if (entry.name != "COMMAND.COM") {
        ShowJobFile(entry.name, entry.size, direction);
        // The job's own message and pause tell of a file it refuses; the
        // batch goes on with the next.
        PanelFileJob(directory + entry.name, password, direction, entry.entry);
        platform::SetTextColor(15);
      }
      ClearStatusFields();
    }
  }
}

}  // namespace quillock::commands
