#include "selector/file_selector.h"

#include <algorithm>
#include <string_view>

#include "platform/colors.h"
#include "platform/console.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/popup.h"
#include "state/program_state.h"

namespace quillock::selector {

namespace {

constexpr std::string_view kTitleLine = "Quillock 4.01 File Selection Service";
// The two arrows are code page 437's up and down arrows.
constexpr std::string_view kKeyHelpLine = "[RETURN]-Select, ESC-Quit, \x18\x19-Highlights Options";
constexpr std::string_view kColumnHeader = "     Name      Ext        Size    Date        ";
constexpr std::string_view kReading = "Reading Directory...";
constexpr std::string_view kNoFiles = "No Files in Directory...";
constexpr std::string_view kIncomplete = "Only the first 500 files of this directory are listed.";

// The list window: screen rows 6 to 25, of which rows 1 to 18 hold the list.
constexpr int kListTop = 6;
constexpr int kNoticeRow = 24;  // screen row; never written by the list or its scrolling
constexpr int kCounterColumn = 45;
constexpr int kCounterRow = 5;
constexpr int kSizeWidth = 10;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBell = 7;
constexpr uint8_t kUpScan = 72;
constexpr uint8_t kDownScan = 80;
constexpr uint8_t kHomeScan = 71;

void ListWindow() {
  platform::SetWindow(1, kListTop, platform::kScreenColumns, platform::kScreenRows);
}

void WholeScreen() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string PadLeft(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

// Up to ten digits the size stands as it is; a larger one (over 9.3 GiB)
// counts in K, M or G so the date column stays where it is.
std::string SizeColumn(int64_t size) {
  std::string digits = std::to_string(size);
  if (digits.size() <= kSizeWidth || size < 0) return PadLeft(digits, kSizeWidth);
  int64_t scaled = size;
  for (const char unit : {'K', 'M', 'G', 'T'}) {
    scaled = scaled / 1024 + (scaled % 1024 != 0 ? 1 : 0);  // rounded up
    digits = std::to_string(scaled) + unit;
    if (digits.size() <= kSizeWidth) break;
  }
  return PadLeft(digits, kSizeWidth);
}

std::string TwoWide(uint16_t value) {
  return PadLeft(std::to_string(value), 2);
}

struct SelectorState {
  int32_t currentEntry = 1;
  int highlightRow = 1;  // 1 to min(fileCount, 18)
  bool atTop = true;
  bool atBottom = false;
  bool pastTop = false;
  bool pastBottom = false;
  bool done = false;
};

int VisibleRows() {
  return std::min<int>(Table().fileCount, kListRows);
}

void DrawFirstPage() {
  for (int row = 1; row <= VisibleRows(); ++row) DrawEntryRow(row, static_cast<uint8_t>(row));
}

void ToggleMark(SelectorState& s) {
  FileEntry& entry = Entry(s.currentEntry);
  entry.selected = !entry.selected;
  DrawEntryHighlighted(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
  ShowCounters(static_cast<uint8_t>(s.highlightRow));
}

void MoveUp(SelectorState& s) {
  DrawEntryRow(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
  s.highlightRow -= 1;
  s.currentEntry -= 1;
  s.pastTop = s.highlightRow < 1;
  if (s.pastTop) s.highlightRow = 1;
  if (s.currentEntry < 1) {
    s.currentEntry = 1;
    s.atTop = true;
    s.pastTop = false;
  }
  if (Table().fileCount > kListRows && !s.atTop && s.highlightRow == 1 && s.pastTop) {
    // The list moves down one row; the two rows under the list stay.
    platform::GoTo(1, kListRows);
    platform::DeleteLine();
    platform::GoTo(1, 1);
    platform::InsertLine();
    s.atBottom = false;
  }
  DrawEntryHighlighted(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
}

void MoveDown(SelectorState& s) {
  const int fileCount = Table().fileCount;
  DrawEntryRow(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
  s.highlightRow += 1;
  s.currentEntry += 1;
  if (s.currentEntry > fileCount) {
    s.currentEntry = fileCount;
    s.atBottom = true;
  }
  const int lastRow = VisibleRows();
  s.pastBottom = s.highlightRow > lastRow;
  if (s.pastBottom) s.highlightRow = lastRow;
  if (!s.atBottom && s.highlightRow == kListRows && s.pastBottom) {
    platform::GoTo(1, 1);
    platform::DeleteLine();
    platform::GoTo(1, kListRows);
    platform::InsertLine();
    s.atTop = false;
  }
  DrawEntryHighlighted(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
}

void MoveHome(SelectorState& s) {
  platform::GoTo(1, 1);
  s.highlightRow = 1;
  DrawFirstPage();  // overwritten in place, not cleared first
  platform::GoTo(1, 1);
  s.currentEntry = 1;
  DrawEntryHighlighted(1, 1);
  s.atBottom = false;
  s.atTop = true;
}

void ShowEmptyDirectory() {
  platform::ClearWindow();
  screen::ConsoleCentre(10, kNoFiles);
  platform::WriteChar(kBell);
  platform::Delay(2000);
  WholeScreen();
  screen::ClosePopup();
}

void RunList() {
  platform::ClearWindow();
  DrawFirstPage();
  if (Table().incomplete)
    screen::WriteCentred(kNoticeRow, platform::color::kYellow, platform::color::kBlack,
                         kIncomplete);
  SelectorState s;
  ShowCounters(static_cast<uint8_t>(s.highlightRow));
  DrawEntryHighlighted(s.currentEntry, static_cast<uint8_t>(s.highlightRow));
  while (!s.done) {
    const uint8_t key = platform::ReadKey();
    if (key == kEsc) {
      s.done = true;
    } else if (key == kEnter) {
      ToggleMark(s);
    } else if (key == 0) {
      const uint8_t scan = platform::ReadKey();
      if (scan == kUpScan) MoveUp(s);
      if (scan == kDownScan) MoveDown(s);
      if (scan == kHomeScan) MoveHome(s);
    }
  }
  WholeScreen();
  screen::ShowCursor();
  screen::ClosePopup();
}

}  // namespace

std::string EntryRowText(const FileEntry& entry) {
  std::string row = entry.selected ? "  *  " : "     ";
  row += PadRight(entry.name, 10);
  row += PadRight(entry.extension, 5);
  row += SizeColumn(entry.size);
  row += "   ";
  row += TwoWide(entry.month) + "/" + TwoWide(entry.day) + "/" + entry.year;
  return row;
}

void DrawEntryRow(int32_t entry, uint8_t row) {
  platform::GoTo(1, row);
  platform::Write(EntryRowText(Entry(entry)));
  platform::GoTo(1, row);
}

void DrawEntryHighlighted(int32_t entry, uint8_t row) {
  platform::SetTextColor(kHighlightColor);
  DrawEntryRow(entry, row);
  platform::SetTextColor(kListColor);
}

void ShowCounters(uint8_t row) {
  WholeScreen();
  platform::GoTo(kCounterColumn, kCounterRow);
  platform::SetTextColor(platform::color::kWhite);
  platform::Write("#Files");
  platform::WriteNumber(Table().fileCount, 3);
  platform::Write("     #Selected: ");
  platform::WriteNumber(SelectedCount(), 3);
  platform::SetTextColor(kListColor);
  ListWindow();
  platform::GoTo(1, row);
}

void FileSelector() {
  screen::HideCursor();
  screen::OpenPopup({.left = 1,
                     .top = 1,
                     .right = platform::kScreenColumns,
                     .bottom = platform::kScreenRows,
                     .textColor = platform::color::kBlack,
                     .frameColor = platform::color::kBlack});
  platform::SetTextColor(kListColor);
  WholeScreen();
  screen::DrawBox(1, 1, 79, 4, platform::color::kRed, platform::color::kBlack,
                  screen::kDoubleLineStyle);
  platform::SetTextColor(platform::color::kYellow);
  screen::ConsoleCentre(2, kTitleLine);
  screen::ConsoleCentre(3, kKeyHelpLine);
  platform::GoTo(1, 5);
  platform::SetTextColor(platform::color::kWhite);
  platform::Write(kColumnHeader);
  platform::LineEnd();
  ListWindow();
  screen::WriteCentred(10, platform::color::kBlink + platform::color::kYellow,
                       platform::color::kBlack, kReading);
  platform::SetTextColor(kListColor);
  // The load leaves every entry unmarked, so the count starts at 0 too.
  bool empty = false;
  LoadDirectory(empty);
  if (empty) {
    ShowEmptyDirectory();
    return;
  }
  RunList();
}

}  // namespace quillock::selector
