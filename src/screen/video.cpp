#include "screen/video.h"

#include <cstddef>

namespace quillock::screen {

uint8_t videoMode = 3;
AdapterClass adapterClass = kVgaAdapter;
bool waitForRetrace = false;

namespace {

constexpr std::size_t kMaxText = 255;

// The terminal has no BIOS to ask: it shows 80 x 25 colour text, which is
// what a VGA in mode 3 answers.
AdapterProbe HostAdapterProbe() {
  AdapterProbe probe;
  probe.answersVideoState = true;
  probe.videoMode = 3;
  return probe;
}

// Stores the text cell by cell from the offset of (column, row). There is no
// snow on this display, so the retrace wait of the colour graphics adapter
// has nothing to wait for.
template <bool kWithAttribute>
void StoreCells(int column, int row, uint8_t attribute, std::string_view text) {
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
    if constexpr (kWithAttribute) cell.attribute = attribute;
  }
}

}  // namespace

AdapterClass ClassifyAdapter(const AdapterProbe& probe) {
  if (probe.answersVideoState) return kVgaAdapter;
  if (probe.answersAddressing) return kMcgaAdapter;
  const bool monochromeMode = probe.videoMode == 7;
  if (probe.egaAnswered &&
      ((probe.egaDisplay == 0 && !monochromeMode) || (probe.egaDisplay == 1 && monochromeMode))) {
    return kEgaAdapter;
  }
  return monochromeMode ? kMonochromeAdapter : kColourGraphicsAdapter;
}

AdapterClass DetectAdapter() {
  const AdapterProbe probe = HostAdapterProbe();
  videoMode = probe.videoMode;
  return ClassifyAdapter(probe);
}

void InitVideo() {
  videoMode = HostAdapterProbe().videoMode;
  adapterClass = DetectAdapter();
  waitForRetrace = adapterClass == kColourGraphicsAdapter;
}

platform::VideoBuffer& VideoSegment() {
  return platform::TextBuffer();
}

void DirectWrite(int column, int row, uint8_t attribute, std::string_view text) {
  StoreCells<true>(column, row, attribute, text);
}

void DirectWriteChars(int column, int row, std::string_view text) {
  StoreCells<false>(column, row, 0, text);
}

}  // namespace quillock::screen
