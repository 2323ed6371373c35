// The pictures the program's screens must show, cell by cell, written down
// once for the scripted-console tests and the real-terminal tests alike. A
// picture names only the cells it cares about.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace quillock::app::layout {

using Picture =
    std::array<std::optional<platform::Cell>, platform::kScreenColumns * platform::kScreenRows>;

constexpr std::size_t Index(int column, int row) {
  return static_cast<std::size_t>((row - 1) * platform::kScreenColumns + (column - 1));
}

inline void PaintText(Picture& picture, int column, int row, std::string_view text,
                      uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i)
    picture[Index(column + static_cast<int>(i), row)] =
        platform::Cell{static_cast<uint8_t>(text[i]), attribute};
}

// A double-line box; filled also blanks its inside in the same attribute.
inline void PaintBox(Picture& picture, int left, int top, int right, int bottom, uint8_t attribute,
                     bool filled = false) {
  auto put = [&](int column, int row, uint8_t character) {
    picture[Index(column, row)] = platform::Cell{character, attribute};
  };
  for (int column = left + 1; column < right; ++column) {
    put(column, top, 0xCD);
    put(column, bottom, 0xCD);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(left, row, 0xBA);
    put(right, row, 0xBA);
    if (filled)
      for (int column = left + 1; column < right; ++column) put(column, row, ' ');
  }
  put(left, top, 0xC9);
  put(right, top, 0xBB);
  put(left, bottom, 0xC8);
  put(right, bottom, 0xBC);
}

// The status panel inside the Encrypt/Decrypt box, in screen columns and
// rows: each label at column 32, each value from column 45 to the box's
// inside edge, column 74.
namespace status_panel {
inline constexpr int kSourceRow = 10;
inline constexpr int kPasswordRow = 11;
inline constexpr int kSizeRow = 12;
inline constexpr int kLevelRow = 13;
inline constexpr int kStatusRow = 14;
inline constexpr int kErrorRow = 15;
inline constexpr int kCompleteRow = 16;
inline constexpr int kLabelColumn = 32;
inline constexpr int kValueColumn = 45;
inline constexpr int kValueWidth = 30;  // to column 74
// The labels of rows kSourceRow to kCompleteRow, in colour 3.
inline constexpr const char* kLabels[7] = {
    "Source File:", "Password   :", "File Size  :", "Level      :",
    "Status     :", "Error Msg  :", "Complete   :"};
inline constexpr uint8_t kLabelAttribute = 0x03;
}  // namespace status_panel

// Every cell the picture leaves open becomes a blank in that attribute,
// except the columns from..to of one row (the clock, say).
inline void PaintBlanksElsewhere(Picture& picture, uint8_t attribute, int row = 0, int from = 0,
                                 int to = -1) {
  for (int r = 1; r <= platform::kScreenRows; ++r)
    for (int c = 1; c <= platform::kScreenColumns; ++c)
      if (!picture[Index(c, r)] && !(r == row && c >= from && c <= to))
        picture[Index(c, r)] = platform::Cell{' ', attribute};
}

// The main screen as drawn once, without the menu's entries and clock.
inline Picture MainScreenPicture(std::string_view drive) {
  Picture p;
  PaintBox(p, 1, 1, 79, 4, 0x04);
  PaintBox(p, 1, 5, 79, 24, 0x04);
  PaintText(p, 30, 2, "Quillock Version 4.01", 0x0E);
  PaintText(p, 16, 3, "A Data Encryption Program by The Quillock Project", 0x0E);
  PaintText(p, 5, 6, "Current Drive: " + std::string(drive), 0x0E);
  PaintText(p, 30, 6, "Time: ", 0x0E);
  PaintBox(p, 5, 8, 25, 18, 0x0E);
  PaintText(p, 9, 8, "[ Main Menu ]", 0x0F);
  PaintBox(p, 30, 8, 75, 18, 0x0E);
  PaintText(p, 43, 8, "[ Encrypt/Decrypt ]", 0x0F);
  PaintText(p, 46, 18, "[ ESC Aborts ]", 0x0F);
  for (int i = 0; i < 7; ++i)
    PaintText(p, status_panel::kLabelColumn, status_panel::kSourceRow + i, status_panel::kLabels[i],
              status_panel::kLabelAttribute);
  return p;
}

inline constexpr const char* kMenuTexts[6] = {
    "Encryption Level", "Encrypt a File", "Decrypt a File", "Select Files", "Help", "Quit"};

// The six entries at column 7 of rows 10 to 15; entry `highlighted` (1 to 6,
// anything else none) black on light grey, the others 15 on 0.
inline void PaintMenu(Picture& picture, int highlighted) {
  for (int i = 0; i < 6; ++i)
    PaintText(picture, 7, 10 + i, kMenuTexts[i], i + 1 == highlighted ? 0x70 : 0x0F);
}

// The title when it waits for its key, over the given random field.
inline Picture TitlePicture(const platform::VideoBuffer& field) {
  Picture p;
  for (int row = 5; row <= 21; ++row)
    for (int column = 5; column <= 76; ++column) p[Index(column, row)] = field[Index(column, row)];
  PaintBox(p, 1, 1, 80, 25, 0x00);
  PaintBox(p, 2, 2, 79, 24, 0x4F);
  PaintBox(p, 3, 3, 78, 23, 0x4F);
  PaintBox(p, 4, 4, 77, 22, 0x4F);
  PaintBox(p, 16, 6, 64, 20, 0x04, true);
  PaintText(p, 30, 8, "Quillock Version 4.01", 0x0E);
  PaintText(p, 26, 10, "A Data Encryption Program by", 0x0E);
  PaintText(p, 30, 11, "The Quillock Project", 0x0E);
  PaintText(p, 30, 12, "Manual: man quillock", 0x0E);
  PaintText(p, 28, 13, "Summary: quillock --help", 0x0E);
  PaintText(p, 26, 14, "Rebuilt for modern terminals", 0x0E);
  PaintText(p, 27, 18, "Press any key to continue:", 0x0E);
  return p;
}

// The exit report of an abnormal end on an otherwise cleared screen.
inline Picture ReportPicture(uint8_t attribute) {
  Picture p;
  PaintText(p, 1, 2, "An error has occured with Quillock.", attribute);
  PaintText(p, 1, 3, "Please contact: ", attribute);
  PaintText(p, 1, 5, "    The Quillock Project", attribute);
  PaintText(p, 1, 6, "    Manual:  man quillock", attribute);
  PaintText(p, 1, 7, "    Summary: quillock --help", attribute);
  PaintBlanksElsewhere(p, attribute);
  return p;
}

// The cells that differ from the picture (at most a few, for the failure
// message); empty when the screen matches. `cellAt(column, row)` gives the
// screen's cell; with compareAttributes false only characters count.
template <typename CellAt>
std::string Differences(const Picture& picture, CellAt cellAt, bool compareAttributes = true) {
  std::ostringstream out;
  int shown = 0, total = 0;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const auto& want = picture[Index(column, row)];
      if (!want) continue;
      const platform::Cell got = cellAt(column, row);
      if (got.character == want->character &&
          (!compareAttributes || got.attribute == want->attribute))
        continue;
      ++total;
      if (shown++ < 12)
        out << "  (" << column << ", " << row << "): want " << int{want->character} << "/0x"
            << std::hex << int{want->attribute} << std::dec << ", got " << int{got.character}
            << "/0x" << std::hex << int{got.attribute} << std::dec << "\n";
    }
  }
  if (total == 0) return "";
  return std::to_string(total) + " cells differ:\n" + out.str();
}

}  // namespace quillock::app::layout
