// Framed boxes, cleared areas, the exploding box and positioned texts. All
// but the two console centring routines write straight into the video
// buffer at screen positions (columns 1 to 80, rows 1 to 25): they ignore the
// console's window, never move the cursor and leave its colours alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::screen {

// The six border characters of a box style (code page 437).
struct BoxChars {
  uint8_t topLeft;
  uint8_t topRight;
  uint8_t bottomLeft;
  uint8_t bottomRight;
  uint8_t horizontal;
  uint8_t vertical;
  friend bool operator==(const BoxChars&, const BoxChars&) = default;
};

// Styles 0 to 4: spaces, single lines, double lines, single horizontal with
// double vertical, double horizontal with single vertical.
inline constexpr std::array<BoxChars, 5> kBoxStyles = {{
    {32, 32, 32, 32, 32, 32},
    {218, 191, 192, 217, 196, 179},
    {201, 187, 200, 188, 205, 186},
    {214, 183, 211, 189, 196, 186},
    {213, 184, 212, 190, 205, 179},
}};
inline constexpr int kSingleLineStyle = 1;
inline constexpr int kDoubleLineStyle = 2;
inline constexpr int kPopupStyle = 3;

// The characters of BoxStyle `style`: one of the five table rows, or any
// other number drawing the whole border with the character style mod 256.
BoxChars BoxStyleChars(int style);

// (background x 16) OR foreground, cut to 8 bits; foreground 0 to 15 with
// 128 added for blinking, background 0 to 7.
uint8_t MakeAttribute(int foreground, int background);

// n copies of the character; an n outside 1 to 80 counts as 1.
std::string RepeatChar(int n, char character);

// The border only; the inside stays as it is.
void DrawBox(int left, int top, int right, int bottom, int foreground, int background, int style);

struct BoxCorners {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const BoxCorners&, const BoxCorners&) = default;
};

// The frames ExplodeBox draws, in order: a 4 x 4 box about the centre that
// grows until it is the target, which comes last. A target narrower or lower
// than 4 starts from the centre box cut to the target; an empty target (right
// left of left, or bottom above top) has no frames.
std::vector<BoxCorners> ExplodeFrames(int left, int top, int right, int bottom);
// A filled box growing from the centre to the given one, frame after frame
// without a pause. Nothing is drawn outside the target.
void ExplodeBox(int left, int top, int right, int bottom, int foreground, int background,
                int style);

// DirectWrite in the attribute of the two colours.
void WriteAt(int column, int row, int foreground, int background, std::string_view text);
// WriteAt from column 40 - (length div 2) of the row.
void WriteCentred(int row, int foreground, int background, std::string_view text);

// Through the console, window-relative, in its current colours; the cursor is
// left behind the text. A start column of 0 or less is ignored by the go-to,
// and the text then goes wherever the cursor stands.
void ConsoleCentre(int row, std::string_view text);
void ConsoleCentreAt(int column, int row, std::string_view text);

}  // namespace quillock::screen
