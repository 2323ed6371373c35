// The Encrypt or Decrypt command while files are marked in the selector:
// every marked entry of the directory table, in table order, under one
// password.
#pragma once

#include "cipher/file_job.h"

namespace quillock::commands {

// Encrypts or decrypts every file marked in the selector.
// The caller shows the mode and clears the status panel afterwards. Giving up
// at the password keeps every mark; otherwise every marked entry is cleared,
// also one the job refused or that Esc stopped: Esc stops only the file it was
// pressed on, and the batch goes on with the next marked entry.
void SelectedBatch(cipher::Direction direction);

}  // namespace quillock::commands
