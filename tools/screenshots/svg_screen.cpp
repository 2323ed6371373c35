#include "svg_screen.h"

#include <cstdio>

#include "platform/cp437.h"

namespace quillock::tools {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

// The sixteen colours of a VGA text screen, in DOS order.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa",
                                      "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                                      "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

void AppendEscaped(std::string& out, uint8_t code) {
  char32_t cp = code == 0 ? U' ' : platform::Cp437ToUnicode(code);
  switch (cp) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    default: break;
  }
  // XML 1.0 has no place for the C0 controls; code page 437 draws symbols there.
  if (cp < 0x20) cp = U' ';
  platform::AppendUtf8(out, cp);
}

std::string Number(int value) { return std::to_string(value); }

}  // namespace

std::string RenderSvg(const platform::VideoBuffer& buffer, const std::string& title) {
  const int width = platform::kScreenColumns * kCellWidth;
  const int height = platform::kScreenRows * kCellHeight;
  std::string svg;
  svg.reserve(200000);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n";
  svg += "<title>" + title + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  svg +=
      "<g font-family=\"'DejaVu Sans Mono','Menlo','Consolas',monospace\" font-size=\"15\" "
      "xml:space=\"preserve\">\n";
  for (int row = 0; row < platform::kScreenRows; ++row) {
    const platform::Cell* cells = &buffer[row * platform::kScreenColumns];
    // Backgrounds as runs of one colour.
    for (int col = 0; col < platform::kScreenColumns;) {
      int bg = (cells[col].attribute >> 4) & 7;
      int end = col + 1;
      while (end < platform::kScreenColumns && ((cells[end].attribute >> 4) & 7) == bg) ++end;
      if (bg != 0) {
        svg += "<rect x=\"" + Number(col * kCellWidth) + "\" y=\"" + Number(row * kCellHeight) +
               "\" width=\"" + Number((end - col) * kCellWidth) + "\" height=\"" +
               Number(kCellHeight) + "\" fill=\"" + kPalette[bg] + "\"/>\n";
      }
      col = end;
    }
    // Characters as runs of one foreground and blink state; each cell keeps
    // its own x so that wide glyphs of a font never push the grid.
    for (int col = 0; col < platform::kScreenColumns;) {
      uint8_t attr = cells[col].attribute;
      int fg = attr & 15;
      bool blink = (attr & 0x80) != 0;
      int end = col + 1;
      while (end < platform::kScreenColumns && (cells[end].attribute & 0x8f) == (attr & 0x8f)) ++end;
      bool blank = true;
      for (int c = col; c < end; ++c) {
        uint8_t ch = cells[c].character;
        if (ch != ' ' && ch != 0 && ch != 255) blank = false;
      }
      if (!blank) {
        std::string xs;
        for (int c = col; c < end; ++c) {
          if (c > col) xs += ' ';
          xs += Number(c * kCellWidth);
        }
        svg += "<text x=\"" + xs + "\" y=\"" + Number(row * kCellHeight + 12) + "\" fill=\"" +
               kPalette[fg] + "\">";
        for (int c = col; c < end; ++c) AppendEscaped(svg, cells[c].character);
        if (blink) {
          svg +=
              "<animate attributeName=\"opacity\" values=\"1;1;0;0\" dur=\"1s\" "
              "repeatCount=\"indefinite\"/>";
        }
        svg += "</text>\n";
      }
      col = end;
    }
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace quillock::tools
