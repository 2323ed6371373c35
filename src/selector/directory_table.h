// The program's one list of files: the ordinary files of the current
// directory, read afresh each time the selector opens. The marks made in the
// selector stay in it until the selected-files batch processes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace quillock::selector {

inline constexpr int kMaxEntries = 500;
inline constexpr std::size_t kNameLength = 8;
inline constexpr std::size_t kExtensionLength = 3;
inline constexpr std::size_t kYearLength = 2;

struct FileEntry {
  std::string name;       // up to, not including, the first point; at most 8
  std::string extension;  // after the first point; empty when there is none; at most 3
  // Wide enough for any host file: a 32-bit count would wrap past 2 GiB.
  int64_t size = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;      // kept, shown nowhere
  uint16_t minute = 0;    // kept, shown nowhere
  std::string year;       // the last two digits of the year, such as "05"
  bool selected = false;  // the mark
  // The file on the host as the load found it: the batch hands it to the
  // job, which then looks nothing up again.
  platform::HostEntry entry;
};

struct DirectoryTable {
  int16_t fileCount = 0;  // entries 1 to fileCount are valid
  // Entry n is entries[n - 1]; slots past the count keep what an earlier load
  // left and are never read.
  std::array<FileEntry, kMaxEntries> entries;
  // The last load found more ordinary files than the table holds; those past
  // the 500th were left out.
  bool incomplete = false;
};

// The program's one table. It lives for the whole run; LoadDirectory
// refills it, and nothing else resets it.
DirectoryTable& Table();

// Entry number n, 1 to kMaxEntries.
FileEntry& Entry(int number);

// The number of marked entries among the valid ones. It is counted from the
// marks, so it cannot disagree with them.
int16_t SelectedCount();

// Replaces the table with the ordinary files of the current directory in the
// order the search returns them, all unmarked, and sets fileCount; `empty`
// when none was loaded. A failing search ends the load with what it has.
void LoadDirectory(bool& empty);

// The entry's name as the file services take it: name, point, extension (a
// name without extension ends in the point, which names the same file).
std::string FullFileName(const FileEntry& entry);

}  // namespace quillock::selector
