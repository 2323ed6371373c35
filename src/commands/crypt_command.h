// "Encrypt a File" and "Decrypt a File": the files marked in the selector,
// or one named file, or every match of a wildcard.
#pragma once

#include "cipher/file_job.h"

namespace quillock::commands {

// Runs with the whole screen as the text window and leaves the main screen as
// it found it: status values blank, mode word restored, whole-screen window.
void CryptCommand(cipher::Direction direction);

// The running mode's word in the box title in capitals ("ENCRYPT" or
// "DECRYPT"), and back in its title form.
void ShowModeActive(cipher::Direction direction);
void ShowModeIdle(cipher::Direction direction);

}  // namespace quillock::commands
