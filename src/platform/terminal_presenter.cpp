#include "platform/terminal_presenter.h"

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

}  // namespace

void ScreenPresenter::Resize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  Invalidate();
}

void ScreenPresenter::Invalidate() {
  valid_ = false;
  noticeShown_ = false;
  sgrAttribute_ = -1;
  termColumn_ = termRow_ = 0;
  cursorVisible_ = -1;
}

std::string ScreenPresenter::TooSmallNotice(int columns, int rows) {
  return "Please make the terminal at least 80 x 25 (it is " + std::to_string(columns) + " x " +
         std::to_string(rows) + ").";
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
  if (TooSmall()) {
    if (noticeShown_) return;
    std::string notice = TooSmallNotice(columns_, rows_);
    if (static_cast<int>(notice.size()) > columns_)
      notice = "Need 80 x 25, not " + std::to_string(columns_) + " x " + std::to_string(rows_);
    if (columns_ > 0 && static_cast<int>(notice.size()) > columns_)
      notice.resize(static_cast<std::size_t>(columns_));
    out += "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
    out += notice;
    noticeShown_ = true;
    valid_ = false;
    sgrAttribute_ = 0x07;
    termColumn_ = termRow_ = 0;
    cursorVisible_ = 0;
    return;
  }
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    sgrAttribute_ = -1;
    termColumn_ = termRow_ = 0;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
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
  valid_ = true;
  const bool visible = !shape.Hidden() && cursorColumn >= 1 && cursorColumn <= kScreenColumns &&
                       cursorRow >= 1 && cursorRow <= kScreenRows;
  if (visible) MoveTo(cursorColumn, cursorRow, out);
  if (cursorVisible_ != static_cast<int>(visible)) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = visible;
  }
}

std::string ScreenPresenter::PlainText(const VideoBuffer& buffer) const {
  int first = 0, last = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!IsBlank(buffer[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)]
                       .character)) {
        if (first == 0) first = row;
        last = row;
        break;
      }
    }
  }
  std::string text;
  for (int row = first; first != 0 && row <= last; ++row) {
    int end = kScreenColumns;
    while (
        end > 0 &&
        IsBlank(buffer[static_cast<std::size_t>((row - 1) * kScreenColumns + end - 1)].character))
      --end;
    for (int column = 1; column <= end; ++column)
      AppendCharacter(
          buffer[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)].character,
          text);
    text += "\r\n";
  }
  return text;
}

}  // namespace quillock::platform
