#include "selector/directory_table.h"

#include <string_view>

#include "state/program_state.h"
#include "platform/text.h"

namespace quillock::selector {

namespace {

void FillEntry(FileEntry& entry, const platform::SearchRec& found) {
  const std::string_view name = found.name;
  const std::size_t point = name.find('.');
  if (point == std::string_view::npos) {
    entry.name = platform::CutText(name, kNameLength);
    entry.extension.clear();
  } else {
    entry.name = platform::CutText(name.substr(0, point), kNameLength);
    entry.extension = platform::CutText(name.substr(point + 1), kExtensionLength);
  }
  entry.size = found.size;
  const platform::DateTime when = platform::UnpackTime(found.time);
  entry.month = static_cast<uint16_t>(when.month);
  entry.day = static_cast<uint16_t>(when.day);
  entry.hour = static_cast<uint16_t>(when.hour);
  entry.minute = static_cast<uint16_t>(when.minute);
  const std::string year = std::to_string(when.year);
  entry.year = year.size() > 2 ? platform::CutText(std::string_view(year).substr(2), kYearLength)
                               : std::string();
  entry.selected = 0;
  entry.entry = found.entry;
}

}  // namespace

DirectoryTable& Table() {
  static DirectoryTable table;
  return table;
}

FileEntry& Entry(int number) {
  return Table().entries[static_cast<std::size_t>(number - 1)];
}

void LoadDirectory(bool& empty) {
  app::ProgramState& state = app::State();
  DirectoryTable& table = Table();
  state.fileCount = 0;
  table.incomplete = false;
  int status = platform::FindFirst("*.*", platform::kOrdinaryFiles, table.findRecord);
  while (status == 0) {
    if (state.fileCount == kMaxEntries) {
      // One more match than fits: the list the user sees is not the whole directory.
      table.incomplete = true;
      break;
    }
    state.fileCount = static_cast<int16_t>(state.fileCount + 1);
    FillEntry(Entry(state.fileCount), table.findRecord);
    status = platform::FindNext(table.findRecord);
  }
  // A search left unfinished still holds the directory open.
  table.findRecord.state.reset();
  empty = state.fileCount == 0;
}

std::string FullFileName(const FileEntry& entry) {
  return entry.name + "." + entry.extension;
}

}  // namespace quillock::selector
