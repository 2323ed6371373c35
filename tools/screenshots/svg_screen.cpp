/*
 * Turns a text screen's character and attribute cells into one SVG string, keeping no state
 * between calls. Each row is painted in two passes, first the backgrounds and then the characters,
 * because later SVG elements cover earlier ones. Box-drawing characters become stroked paths and
 * blocks become rectangles, while other visible characters go into text elements that give an x
 * position for every cell. Cells are grouped into runs of equal colour, which keeps the number of
 * elements down.
 */
#include "svg_screen.h"

#include <cstdio>

#include "platform/cp437.h"

namespace quillock::tools {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

// The sixteen colours of a VGA text screen, in DOS order.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

void AppendEscaped(std::string& out, uint8_t code) {
  // XML cannot hold a NUL character, so an empty cell is written as a space.
  char32_t cp = code == 0 ? U' ' : platform::Cp437ToUnicode(code);
  switch (cp) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      break;
  }
  // XML 1.0 has no place for the C0 controls; code page 437 draws symbols there.
  if (cp < 0x20) cp = U' ';
  platform::AppendUtf8(out, cp);
}

std::string Number(int value) {
  return std::to_string(value);
}

// One decimal place is exact here, since cell edges, centres and stroke offsets fall on whole or
// half units.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Arms of the box-drawing characters 179 to 218: up, down, left, right;
// 0 none, 1 single line, 2 double line. Fonts rarely fill the cell with
// these, so the picture draws them as lines.
struct Arms {
  uint8_t up, down, left, right;
};
// Indexed by code - 179, so the order must follow the code page: 196 takes entry 17, {0, 0, 1, 1},
// a single horizontal line.
constexpr Arms kBoxArms[40] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},
    {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},
    {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
};

// Appends a separate subpath, so strokes are never joined to each other: (0, 8) to (4.5, 8) adds
// "M0.0 8.0L4.5 8.0".
void Line(std::string& d, double x1, double y1, double x2, double y2) {
  d += 'M';
  d += Decimal(x1);
  d += ' ';
  d += Decimal(y1);
  d += 'L';
  d += Decimal(x2);
  d += ' ';
  d += Decimal(y2);
}

// The path of a box-drawing character in the cell whose top left is x, y.
std::string BoxPath(const Arms& a, double x, double y) {
  // The strokes of a double line run g to either side of the centre. For a cell at 0, 0 the centre
  // is 4.5, 8, so double uprights stand at x 2.5 and 6.5.
  const double cx = x + kCellWidth / 2.0, cy = y + kCellHeight / 2.0, g = 2.0;
  const double right = x + kCellWidth, bottom = y + kCellHeight;
  const bool vDouble = a.up == 2 || a.down == 2, hDouble = a.left == 2 || a.right == 2;
  std::string d;
  // Horizontal arms.
  if (a.right == 1) Line(d, vDouble ? cx + g : cx, cy, right, cy);
  if (a.left == 1) Line(d, x, cy, vDouble ? cx - g : cx, cy);
  // Each stroke of a double arm stops where it meets its partner on the same side. Code 201 (down
  // and right) has its outer corner at cx - g, cy - g and its inner one at cx + g, cy + g.
  if (a.right == 2) {
    Line(d, a.up == 2 ? cx + g : cx - g, cy - g, right, cy - g);
    Line(d, a.down == 2 ? cx + g : cx - g, cy + g, right, cy + g);
  }
  if (a.left == 2) {
    Line(d, x, cy - g, a.up == 2 ? cx - g : cx + g, cy - g);
    Line(d, x, cy + g, a.down == 2 ? cx - g : cx + g, cy + g);
  }
  // Vertical arms.
  if (a.down == 1) Line(d, cx, hDouble ? cy + g : cy, cx, bottom);
  if (a.up == 1) Line(d, cx, y, cx, hDouble ? cy - g : cy);
  if (a.down == 2) {
    Line(d, cx - g, a.left == 2 ? cy + g : cy - g, cx - g, bottom);
    Line(d, cx + g, a.right == 2 ? cy + g : cy - g, cx + g, bottom);
  }
  if (a.up == 2) {
    Line(d, cx - g, y, cx - g, a.left == 2 ? cy - g : cy + g);
    Line(d, cx + g, y, cx + g, a.right == 2 ? cy - g : cy + g);
  }
  return d;
}

// This range guards the index into kBoxArms and must match its 40 entries.
bool IsBoxDrawing(uint8_t code) {
  return code >= 179 && code <= 218;
}
bool IsBlock(uint8_t code) {
  return (code >= 176 && code <= 178) || (code >= 219 && code <= 223);
}

// Blocks and shades as rectangles of the foreground colour.
std::string BlockRect(uint8_t code, int x, int y, const char* colour) {
  // Starts as the full cell, which code 219 keeps through the default case.
  int rx = x, ry = y, w = kCellWidth, h = kCellHeight;
  std::string opacity;
  switch (code) {
    case 176:
      opacity = "0.25";
      break;
    case 177:
      opacity = "0.5";
      break;
    case 178:
      opacity = "0.75";
      break;
    case 220:
      ry += kCellHeight / 2;
      h /= 2;
      break;
    case 221:
      // The width is odd, so the left half gets 4 units and the right half 5; together they fill
      // the 9 without a gap.
      w = kCellWidth / 2;
      break;
    case 222:
      rx += kCellWidth / 2;
      w = kCellWidth - kCellWidth / 2;
      break;
    case 223:
      h /= 2;
      break;
    default:
      break;
  }
  std::string rect = "<rect x=\"" + Number(rx) + "\" y=\"" + Number(ry) + "\" width=\"" +
                     Number(w) + "\" height=\"" + Number(h) + "\" fill=\"" + colour + "\"";
  // An empty opacity means a solid rectangle; only the three shades set one.
  if (!opacity.empty()) rect += " fill-opacity=\"" + opacity + "\"";
  return rect + "/>\n";
}

}  // namespace

std::string RenderSvg(const platform::VideoBuffer& buffer, const std::string& title) {
  // 80 columns by 25 rows give a picture of 720 by 400 units.
  const int width = platform::kScreenColumns * kCellWidth;
  const int height = platform::kScreenRows * kCellHeight;
  std::string svg;
  svg.reserve(200000);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n";
  svg += "<title>" + title + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  // Without xml:space="preserve", runs of spaces would collapse and later characters would take
  // the wrong x from the list.
  svg +=
      "<g font-family=\"'DejaVu Sans Mono','Menlo','Consolas',monospace\" font-size=\"15\" "
      "xml:space=\"preserve\">\n";
  for (int row = 0; row < platform::kScreenRows; ++row) {
    const platform::Cell* cells = &buffer[row * platform::kScreenColumns];
    // Backgrounds as runs of one colour.
    for (int col = 0; col < platform::kScreenColumns;) {
      // Bits 4 to 6 hold the background and bit 7 the blink flag, so 0x1f and 0x9f both give
      // background 1.
      int bg = (cells[col].attribute >> 4) & 7;
      int end = col + 1;
      while (end < platform::kScreenColumns && ((cells[end].attribute >> 4) & 7) == bg) ++end;
      // Colour 0 needs no rectangle, as the whole picture already starts black.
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
      // The mask leaves out the background bits, so 0x1e and 0x4e share a run although their
      // backgrounds differ.
      while (end < platform::kScreenColumns && (cells[end].attribute & 0x8f) == (attr & 0x8f))
        ++end;
      // Stays true when the run has only shapes, spaces and codes 0 or 255, and then no text
      // element is written.
      bool blank = true;
      std::string shapes;
      for (int c = col; c < end; ++c) {
        uint8_t ch = cells[c].character;
        if (IsBoxDrawing(ch)) {
          shapes += "<path d=\"" + BoxPath(kBoxArms[ch - 179], c * kCellWidth, row * kCellHeight) +
                    "\" stroke=\"" + kPalette[fg] + "\" stroke-width=\"1.2\" fill=\"none\"/>\n";
        } else if (IsBlock(ch)) {
          shapes += BlockRect(ch, c * kCellWidth, row * kCellHeight, kPalette[fg]);
        } else if (ch != ' ' && ch != 0 && ch != 255) {
          blank = false;
        }
      }
      svg += shapes;
      if (!blank) {
        std::string xs;
        for (int c = col; c < end; ++c) {
          if (c > col) xs += ' ';
          xs += Number(c * kCellWidth);
        }
        // The y of SVG text is its baseline, set 12 units below the top of the 16-unit row.
        svg += "<text x=\"" + xs + "\" y=\"" + Number(row * kCellHeight + 12) + "\" fill=\"" +
               kPalette[fg] + "\">";
        for (int c = col; c < end; ++c) {
          const uint8_t ch = cells[c].character;
          // Cells already drawn as shapes still add a space, keeping one character for each x in
          // the list.
          AppendEscaped(svg, IsBoxDrawing(ch) || IsBlock(ch) ? ' ' : ch);
        }
        // Over each second the text is opaque for a third, fades for a third and is hidden for the
        // last.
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
