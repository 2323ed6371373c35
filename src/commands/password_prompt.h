// The password of one encrypt or decrypt run, typed twice, masked, in the
// "Password   :" field of the status panel.
#pragma once

#include <string>

namespace quillock::commands {

// Asks until both entries agree (letters as capitals, spaces count) and
// returns the password, or returns the empty text when the first entry is
// empty (Enter on the empty field, or Esc). Esc on the second entry is a
// mismatch. The caller has made the status panel the text window and cleared
// its error row; the returned password is the caller's to wipe (platform::WipeMemory)
// once the run is over. Nothing of it stays on the screen.
std::string PasswordPrompt();

}  // namespace quillock::commands
