#include "platform/terminal_presenter.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace quillock::platform {
namespace {

// DOS colour numbers have blue in bit 0 and red in bit 2; ANSI the other way round.
int AnsiColor(int dos) {
  return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2);
}

bool IsBlank(uint8_t code) {
  return code == ' ' || code == 0 || code == 0xFF;
}

const Cell& At(const VideoBuffer& buffer, int column, int row) {
  return buffer[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
}

// Breaks the text at blanks into lines of at most `width` columns; a word
// longer than that is cut.
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  const auto limit = static_cast<std::size_t>(width);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at).substr(0, limit);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

bool CellVisible(const Cell& cell) {
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  return background != 0 || (!IsBlank(cell.character) && foreground != background);
}

bool RowInvisible(const VideoBuffer& buffer, int row) {
  for (int column = 1; column <= kScreenColumns; ++column)
    if (CellVisible(At(buffer, column, row))) return false;
  return true;
}

void ScreenPresenter::Resize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  Invalidate();
}

void ScreenPresenter::Invalidate() {
  valid_ = false;
  noticeShown_.clear();
  sgrAttribute_ = -1;
  termColumn_ = termRow_ = 0;
  cursorVisible_ = -1;
}

std::string ScreenPresenter::TooSmallNotice(int columns, int rows, int neededRows) {
  return "Please make the terminal at least " + std::to_string(kScreenColumns) + " x " +
         std::to_string(neededRows) + " (it is " + std::to_string(columns) + " x " +
         std::to_string(rows) + ") or press Ctrl-C to quit.";
}

std::string ScreenPresenter::Sgr(uint8_t attribute) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  std::string sgr = "\x1b[0";
  switch (options_.colors) {
    case ColorMode::kColor16:
      sgr += ';';
      sgr += std::to_string((foreground & 8 ? 90 : 30) + AnsiColor(foreground));
      sgr += ';';
      sgr += std::to_string(40 + AnsiColor(background));
      break;
    case ColorMode::kBoldBright:
      if (foreground & 8) sgr += ";1";
      sgr += ';';
      sgr += std::to_string(30 + AnsiColor(foreground));
      sgr += ';';
      sgr += std::to_string(40 + AnsiColor(background));
      break;
    case ColorMode::kMonochrome:
      // The light bar is a coloured background, and blue on black is the
      // colour a monochrome adapter underlines (the selector's highlight):
      // both show reversed, so they stand out without colours.
      if (background != 0 || (foreground & 7) == 1) sgr += ";7";
      if (foreground & 8) sgr += ";1";
      break;
  }
  if (blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

void ScreenPresenter::AppendCharacter(uint8_t code, std::string& out) const {
  if (code == 0) {
    out.push_back(' ');
  } else if (options_.utf8) {
    AppendUtf8(out, Cp437ToUnicode(code));
  } else {
    out.push_back(Cp437ToAscii(code));
  }
}

void ScreenPresenter::MoveTo(int column, int row, std::string& out) {
  if (column == termColumn_ && row == termRow_) return;
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  termColumn_ = column;
  termRow_ = row;
}

void ScreenPresenter::Render(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
                             CursorShape shape, std::string& out) {
  const int neededRows = RowInvisible(buffer, kScreenRows) ? kScreenRows - 1 : kScreenRows;
  notice_ = columns_ < kScreenColumns || rows_ < neededRows;
  if (notice_) {
    const std::string notice = TooSmallNotice(columns_, rows_, neededRows);
    if (notice == noticeShown_) return;
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    int row = 1;
    for (const std::string& line : WrapWords(notice, columns_)) {
      if (row > rows_) break;
      out += "\x1b[" + std::to_string(row++) + ";1H" + line;
    }
    noticeShown_ = notice;
    valid_ = false;
    sgrAttribute_ = 0x07;
    termColumn_ = termRow_ = 0;
    cursorVisible_ = 0;
    return;
  }
  noticeShown_.clear();
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    sgrAttribute_ = -1;
    termColumn_ = termRow_ = 0;
  }
  // Row 25 shows nothing here; a terminal of 24 rows has no place for it.
  const int rows = std::min(rows_, kScreenRows);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::size_t index = static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
      const Cell& cell = buffer[index];
      if (valid_ && shown_[index] == cell) continue;
      MoveTo(column, row, out);
      if (cell.attribute != sgrAttribute_) {
        out += Sgr(cell.attribute);
        sgrAttribute_ = cell.attribute;
      }
      // Without colours a foreground equal to its background (the title's
      // black outer frame, the selector window's frame) must stay unseen.
      const bool unseen = options_.colors == ColorMode::kMonochrome &&
                          (cell.attribute & 0x0F) == ((cell.attribute >> 4) & 0x07);
      AppendCharacter(unseen ? ' ' : cell.character, out);
      shown_[index] = cell;
      // Autowrap is off, so the last column leaves the cursor where it was.
      termColumn_ = column < kScreenColumns ? column + 1 : 0;
    }
  }
  // What a row the terminal lacks holds is unknown; a terminal that grows
  // repaints everything.
  valid_ = true;
  const bool visible = !shape.Hidden() && cursorColumn >= 1 && cursorColumn <= kScreenColumns &&
                       cursorRow >= 1 && cursorRow <= rows;
  if (visible) MoveTo(cursorColumn, cursorRow, out);
  if (cursorVisible_ != static_cast<int>(visible)) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = visible;
  }
}

std::string ScreenPresenter::PlainText(const VideoBuffer& buffer, int cursorRow) const {
  int last = 0;
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      if (!IsBlank(At(buffer, column, row).character)) {
        last = row;
        break;
      }
  if (last == 0) return "";
  last = std::max(last, std::min(cursorRow - 1, kScreenRows));
  std::string text;
  for (int row = 1; row <= last; ++row) {
    int end = kScreenColumns;
    while (end > 0 && IsBlank(At(buffer, end, row).character)) --end;
    for (int column = 1; column <= end; ++column)
      AppendCharacter(At(buffer, column, row).character, text);
    text += "\r\n";
  }
  return text;
}

}  // namespace quillock::platform
