// Brings a terminal from what it shows to what the video buffer holds,
// sending only the cells that changed. Pure: it appends bytes to a string.
#pragma once

#include <string>

#include "platform/console.h"

namespace quillock::platform {

enum class ColorMode {
  kColor16,     // SGR 30-37/90-97 on 40-47
  kBoldBright,  // bright foregrounds as bold (terminals without 90-97)
  kMonochrome,  // no colours: a coloured background becomes reverse video
};

struct PresenterOptions {
  bool utf8 = true;  // otherwise readable ASCII stand-ins
  ColorMode colors = ColorMode::kColor16;
};

class ScreenPresenter {
 public:
  explicit ScreenPresenter(PresenterOptions options = {}) : options_(options) {}

  // The terminal's size. Smaller than 80 x 25 shows a one-line notice
  // instead of the picture; any change repaints everything.
  void Resize(int columns, int rows);
  bool TooSmall() const { return columns_ < kScreenColumns || rows_ < kScreenRows; }
  // The terminal's contents are unknown (after a stop, say): repaint all.
  void Invalidate();

  void Render(const VideoBuffer& buffer, int cursorColumn, int cursorRow, CursorShape shape,
              std::string& out);

  // The rows worth keeping on the main screen after the end: from the first
  // to the last row that is not blank, trailing blanks cut, CR LF after each.
  std::string PlainText(const VideoBuffer& buffer) const;
  static std::string TooSmallNotice(int columns, int rows);

  // One cell's character in the terminal's encoding.
  void AppendCharacter(uint8_t code, std::string& out) const;
  std::string Sgr(uint8_t attribute) const;

 private:
  void MoveTo(int column, int row, std::string& out);

  PresenterOptions options_;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  bool valid_ = false;  // shown_ is what the terminal shows
  bool noticeShown_ = false;
  VideoBuffer shown_{};
  int sgrAttribute_ = -1;  // the attribute the terminal draws with; -1 unknown
  int termColumn_ = 0;     // terminal cursor; 0 unknown
  int termRow_ = 0;
  int cursorVisible_ = -1;  // -1 unknown
};

}  // namespace quillock::platform
