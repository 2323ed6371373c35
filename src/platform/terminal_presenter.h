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

// A cell shows something: a character other than a blank in a foreground
// that differs from its background, or a background that is not black.
bool CellVisible(const Cell& cell);
// No cell of the screen row (1 to 25) shows anything.
bool RowInvisible(const VideoBuffer& buffer, int row);

struct PresenterOptions {
  bool utf8 = true;  // otherwise readable ASCII stand-ins
  ColorMode colors = ColorMode::kColor16;
};

class ScreenPresenter {
 public:
  explicit ScreenPresenter(PresenterOptions options = {}) : options_(options) {}

  // The terminal's size; any change repaints everything. A terminal of 24
  // rows shows rows 1 to 24 while row 25 shows nothing (no screen of the
  // program uses it); one smaller than the picture needs shows a notice
  // instead of the picture.
  void Resize(int columns, int rows);
  // The last picture rendered was the notice.
  bool ShowingNotice() const { return notice_; }
  // The terminal's contents are unknown (after a stop, say): repaint all.
  void Invalidate();

  void Render(const VideoBuffer& buffer, int cursorColumn, int cursorRow, CursorShape shape,
              std::string& out);

  // The picture as lines to keep on the terminal's own screen after the
  // end: rows 1 to the last one that is not blank, and on down to the row
  // above the cursor, so the next line written lands where the cursor
  // stood. Trailing blanks cut, CR LF after each; empty for a blank screen.
  std::string PlainText(const VideoBuffer& buffer, int cursorRow) const;
  // The notice for a terminal of that size when the picture needs `neededRows`.
  static std::string TooSmallNotice(int columns, int rows, int neededRows);

  // One cell's character in the terminal's encoding.
  void AppendCharacter(uint8_t code, std::string& out) const;
  std::string Sgr(uint8_t attribute) const;

 private:
  void MoveTo(int column, int row, std::string& out);

  PresenterOptions options_;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  bool valid_ = false;  // shown_ is what the terminal shows
  bool notice_ = false;
  std::string noticeShown_;  // the notice the terminal shows; empty when unknown
  VideoBuffer shown_{};
  int sgrAttribute_ = -1;  // the attribute the terminal draws with; -1 unknown
  int termColumn_ = 0;     // terminal cursor; 0 unknown
  int termRow_ = 0;
  int cursorVisible_ = -1;  // -1 unknown
};

}  // namespace quillock::platform
