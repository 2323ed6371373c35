// "Select Files": the full-screen selector over the current directory. It
// lists the directory table 18 rows at a time, moves a highlight with Up,
// Down and Home, and marks or unmarks the highlighted file with Enter. The
// marks outlive it for the next Encrypt or Decrypt command.
#pragma once

#include <cstdint>
#include <string>

#include "platform/colors.h"
#include "selector/directory_table.h"

namespace quillock::selector {

inline constexpr int kListRows = 18;
inline constexpr int kListColor = platform::color::kRed;
// The highlight's text colour: blue, as on every adapter but the colour
// graphics adapter (bright white there), kept so the list looks as it did.
inline constexpr int kHighlightColor = platform::color::kBlue;

void FileSelector();

// The 41 characters of an entry's list row: mark, name, extension, size and
// the date month first.
std::string EntryRowText(const FileEntry& entry);

// Write the list row of entry number `entry` on list row `row` and leave the
// cursor at column 1 of that row; the first in the current colours, the
// second in the highlight colour and then back to the list colour.
void DrawEntryRow(int32_t entry, uint8_t row);
void DrawEntryHighlighted(int32_t entry, uint8_t row);
// The file and selection counts on screen row 5, then back to list row `row`.
void ShowCounters(uint8_t row);

}  // namespace quillock::selector
