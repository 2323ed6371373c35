#include "platform/wipe.h"

#include <string.h>

namespace quillock::platform {

void WipeMemory(void* data, std::size_t size) {
  explicit_bzero(data, size);
}

void WipeMemory(std::string& text) {
  // Growing to the capacity never reallocates, and makes the spare bytes part
  // of the text, so they may be overwritten too.
  text.resize(text.capacity());
  WipeMemory(text.data(), text.size());
  text.clear();
}

}  // namespace quillock::platform
