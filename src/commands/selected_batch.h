#pragma once

#include <cstdint>

namespace quillock::commands {

// Encrypts (mode 0) or decrypts (mode 1) every file marked in the selector.
void SelectedBatch(uint8_t mode);

}  // namespace quillock::commands
