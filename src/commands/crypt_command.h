#pragma once

#include <cstdint>

namespace quillock::commands {

// "Encrypt a File" (mode 0) and "Decrypt a File" (mode 1).
void CryptCommand(uint8_t mode);

}  // namespace quillock::commands
