// Passwords live only as long as the command that asked for them: every
// buffer that held one is overwritten before it is given back.
#pragma once

#include <string>

#include "platform/wipe.h"

namespace quillock::commands {

// Wipes the text when the scope that holds the secret ends, on every way out.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { platform::WipeMemory(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace quillock::commands
