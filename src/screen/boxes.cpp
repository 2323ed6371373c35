#include "screen/boxes.h"

#include <algorithm>
#include <optional>

#include "platform/console.h"
#include "screen/video.h"

namespace quillock::screen {

namespace {

constexpr std::size_t kMaxText = 255;

// Where the exploding box may draw: a target smaller than a full frame would
// otherwise get a corner or a cleared cell beside it.
using Clip = std::optional<BoxCorners>;

void Put(int column, int row, uint8_t attribute, std::string_view text, const Clip& clip) {
  if (!clip) {
    DirectWrite(column, row, attribute, text);
    return;
  }
  if (row < clip->top || row > clip->bottom) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    if (at >= clip->left && at <= clip->right) DirectWrite(at, row, attribute, text.substr(i, 1));
  }
}

void ClearAreaIn(int left, int top, int right, int bottom, uint8_t attribute, const Clip& clip) {
  right = std::min(right, platform::kScreenColumns);
  const std::string spaces = RepeatChar(right - left + 1, ' ');
  for (int row = top; row <= bottom; ++row) Put(left, row, attribute, spaces, clip);
}

void DrawBoxIn(int left, int top, int right, int bottom, uint8_t attribute, const BoxChars& chars,
               const Clip& clip) {
  const auto one = [](uint8_t character) { return std::string(1, static_cast<char>(character)); };
  const std::string horizontals = RepeatChar(right - left - 1, static_cast<char>(chars.horizontal));
  Put(left, top, attribute, one(chars.topLeft), clip);
  Put(left + 1, top, attribute, horizontals, clip);
  Put(right, top, attribute, one(chars.topRight), clip);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    Put(left, row, attribute, one(chars.vertical), clip);
    Put(right, row, attribute, one(chars.vertical), clip);
  }
  Put(left, bottom, attribute, one(chars.bottomLeft), clip);
  Put(left + 1, bottom, attribute, horizontals, clip);
  Put(right, bottom, attribute, one(chars.bottomRight), clip);
}

void DrawFilledBoxIn(const BoxCorners& box, uint8_t attribute, const BoxChars& chars,
                     const Clip& clip) {
  DrawBoxIn(box.left, box.top, box.right, box.bottom, attribute, chars, clip);
  // Cut frames of small targets may have no inside; clearing one would blank
  // their right border.
  if (clip && box.right - box.left < 2) return;
  ClearAreaIn(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1, attribute, clip);
}

}  // namespace

BoxChars BoxStyleChars(int style) {
  if (style >= 0 && style < static_cast<int>(kBoxStyles.size())) {
    return kBoxStyles[static_cast<std::size_t>(style)];
  }
  const auto character = static_cast<uint8_t>(style);
  return {character, character, character, character, character, character};
}

uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>((background * 16) | foreground);
}

std::string RepeatChar(int n, char character) {
  if (n < 1 || n > platform::kScreenColumns) n = 1;
  return std::string(static_cast<std::size_t>(n), character);
}

void DrawBox(int left, int top, int right, int bottom, int foreground, int background, int style) {
  DrawBoxIn(left, top, right, bottom, MakeAttribute(foreground, background), BoxStyleChars(style),
            std::nullopt);
}

std::vector<BoxCorners> ExplodeFrames(int left, int top, int right, int bottom) {
  std::vector<BoxCorners> frames;
  if (right < left || bottom < top) return frames;
  const BoxCorners target{left, top, right, bottom};
  const int step = (bottom - top + 1) * 2 > right - left + 1 ? 2 : 1;
  BoxCorners frame;
  frame.right = left + (right - left) / 2 + 2;
  frame.left = frame.right - 3;
  frame.bottom = top + (bottom - top) / 2 + 2;
  frame.top = frame.bottom - 3;
  // Only a target under 4 x 4 has a centre box reaching past it; cut to the
  // target, every side moves towards the target's and the growth ends.
  frame.left = std::max(frame.left, left);
  frame.top = std::max(frame.top, top);
  frame.right = std::min(frame.right, right);
  frame.bottom = std::min(frame.bottom, bottom);
  while (true) {
    frames.push_back(frame);
    frame.left = std::max(frame.left - step, left);
    if (frame.top > top) frame.top -= 1;
    frame.right = std::min(frame.right + step, right);
    if (frame.bottom + 1 <= bottom) frame.bottom += 1;
    if (frame == target) {
      frames.push_back(frame);
      return frames;
    }
  }
}

constexpr int kExplodeFrameMs = 15;

void ExplodeBox(int left, int top, int right, int bottom, int foreground, int background,
                int style) {
  const uint8_t attribute = MakeAttribute(foreground, background);
  const BoxChars chars = BoxStyleChars(style);
  const BoxCorners target{left, top, right, bottom};
  // A target under 4 x 4 has frames down to one column wide, whose border and
  // inside would spill beside them: those are drawn cut to the target.
  const bool small = right - left < 3 || bottom - top < 3;
  const Clip clip = small ? Clip(target) : std::nullopt;
  // Each frame is shown as it is drawn, about as fast as a PC drew them, so
  // the box is seen to grow.
  for (const BoxCorners& frame : ExplodeFrames(left, top, right, bottom)) {
    DrawFilledBoxIn(frame, attribute, chars, clip);
    platform::PresentFrame(kExplodeFrameMs);
  }
}

void WriteAt(int column, int row, int foreground, int background, std::string_view text) {
  DirectWrite(column, row, MakeAttribute(foreground, background), text);
}

void WriteCentred(int row, int foreground, int background, std::string_view text) {
  text = text.substr(0, kMaxText);
  WriteAt(40 - static_cast<int>(text.size()) / 2, row, foreground, background, text);
}

void ConsoleCentre(int row, std::string_view text) {
  ConsoleCentreAt(40, row, text);
}

void ConsoleCentreAt(int column, int row, std::string_view text) {
  text = text.substr(0, kMaxText);
  platform::GoTo(column - static_cast<int>(text.size()) / 2, row);
  platform::Write(text);
}

}  // namespace quillock::screen
