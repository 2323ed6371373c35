// Feeds arbitrary terminal input to the key decoder in arbitrary pieces:
// it must never crash and only deliver codes a DOS key read can give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/keys.h"

namespace {

using quillock::platform::Key;

bool ValidScan(uint8_t scan) {
  switch (scan) {
    case 3:
    case 14:
    case 15:
    case 71:
    case 72:
    case 73:
    case 75:
    case 77:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:
    case 133:
    case 134:
      return true;
    default:
      return (scan >= 59 && scan <= 68) || (scan >= 16 && scan <= 25) ||
             (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
             (scan >= 120 && scan <= 131);
  }
}

void Check(const Key& key) {
  if (key.character == 0) {
    if (!ValidScan(key.scan)) std::abort();
  } else if (key.scan != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the encoding and how the rest is cut into reads.
  const bool utf8 = (data[0] & 1) != 0;
  const std::size_t piece = 1 + (data[0] >> 1) % 8;
  quillock::platform::KeyDecoder decoder(utf8);
  std::size_t keys = 0;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t count = at + piece <= size ? piece : size - at;
    decoder.Feed(data + at, count);
    if ((data[at] & 0x0F) == 0x0F) decoder.Flush();  // a pause between reads
    while (auto key = decoder.Next()) {
      Check(*key);
      ++keys;
    }
  }
  decoder.Flush();
  while (auto key = decoder.Next()) {
    Check(*key);
    ++keys;
  }
  if (decoder.Pending()) std::abort();
  // Never more keys than bytes: nothing is made up.
  if (keys > size) std::abort();
  return 0;
}
