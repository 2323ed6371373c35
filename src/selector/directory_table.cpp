#include "selector/directory_table.h"

#include <string_view>
#include <vector>

#include "platform/text.h"
#include "state/program_state.h"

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
  entry.selected = false;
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

int16_t SelectedCount() {
  const DirectoryTable& table = Table();
  int16_t count = 0;
  for (int n = 0; n < table.fileCount; ++n)
    if (table.entries[static_cast<std::size_t>(n)].selected) ++count;
  return count;
}

void LoadDirectory(bool& empty) {
  DirectoryTable& table = Table();
  table.fileCount = 0;
  // Only the files the table holds are read in, however large the directory.
  std::vector<platform::SearchRec> found;
  bool more = false;
  // A failing search leaves what it found, as the table wants.
  (void)platform::FindOrdinaryFiles(kMaxEntries, found, more);
  for (const platform::SearchRec& rec : found) {
    table.fileCount = static_cast<int16_t>(table.fileCount + 1);
    FillEntry(Entry(table.fileCount), rec);
  }
  // More matches than fit: the list the user sees is not the whole directory.
  table.incomplete = more;
  empty = table.fileCount == 0;
}

std::string FullFileName(const FileEntry& entry) {
  return entry.name + "." + entry.extension;
}

}  // namespace quillock::selector
