// "Encrypt a File" (mode 0) and "Decrypt a File" (mode 1): the files marked
// in the selector, or one named file, or every match of a wildcard.
#pragma once

#include <cstdint>

namespace quillock::commands {

// Runs with the whole screen as the text window and leaves the main screen as
// it found it: status values blank, mode word restored, whole-screen window.
void CryptCommand(uint8_t mode);

// The running mode's word in the box title in capitals ("ENCRYPT" or
// "DECRYPT"), and back in its title form.
void ShowModeActive(uint8_t mode);
void ShowModeIdle(uint8_t mode);

}  // namespace quillock::commands
