#include "screen/video.h"

#include <cstddef>

namespace quillock::screen {

namespace {

constexpr std::size_t kMaxText = 255;

}  // namespace

platform::VideoBuffer& VideoSegment() {
  return platform::TextBuffer();
}

// Cell by cell from the offset of (column, row).
void DirectWrite(int column, int row, uint8_t attribute, std::string_view text) {
  text = text.substr(0, kMaxText);
  if (text.empty()) return;
  platform::VideoBuffer& buffer = VideoSegment();
  const long start = static_cast<long>(row - 1) * platform::kScreenColumns + (column - 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long index = start + static_cast<long>(i);
    if (index < 0) continue;
    if (index >= static_cast<long>(buffer.size())) break;
    platform::Cell& cell = buffer[static_cast<std::size_t>(index)];
    cell.character = static_cast<uint8_t>(text[i]);
    cell.attribute = attribute;
  }
}

}  // namespace quillock::screen
