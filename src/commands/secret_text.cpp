#include "commands/secret_text.h"

namespace quillock::commands {

void SecureWipe(void* data, std::size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void SecureWipe(std::string& text) {
  // Growing to the capacity never reallocates, and makes the spare bytes part
  // of the text, so they may be overwritten too.
  text.resize(text.capacity());
  SecureWipe(text.data(), text.size());
  text.clear();
}

}  // namespace quillock::commands
