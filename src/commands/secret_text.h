// Passwords live only as long as the command that asked for them: every
// buffer that held one is overwritten before it is given back.
#pragma once

#include <cstddef>
#include <string>

namespace quillock::commands {

// Overwrites `size` bytes with zeros through volatile stores, so the compiler
// cannot drop the stores as dead.
void SecureWipe(void* data, std::size_t size);
// Overwrites every byte the text's buffer holds, spare capacity included, and
// leaves the text empty (the buffer is kept, so nothing is freed unwiped).
void SecureWipe(std::string& text);

// Wipes the text when the scope that holds the secret ends, on every way out.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { SecureWipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace quillock::commands
