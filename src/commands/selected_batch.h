// The Encrypt or Decrypt command while files are marked in the selector:
// every marked entry of the directory table, in table order, under one
// password.
#pragma once

#include <cstdint>

namespace quillock::commands {

// Encrypts (mode 0) or decrypts (mode 1) every file marked in the selector.
// The caller shows the mode and clears the status panel afterwards. Giving up
// at the password keeps every mark; Esc during a file stops the batch there
// and keeps the marks of that file and of those not reached.
void SelectedBatch(uint8_t mode);

}  // namespace quillock::commands
