// What the encrypt and decrypt roads write into the status panel around each
// file job: the panel as the text window, the size and the blinking status word.
#pragma once

#include <cstdint>

#include "cipher/file_job.h"

namespace quillock::commands {

// The inside of the Encrypt/Decrypt box becomes the text window.
void UseStatusPanel();
// The whole screen becomes the text window again.
void UseWholeScreen();
// Blanks the "Error Msg  :" value.
void ClearErrorRow();
// At the "File Size  :" value: the size, less the 12 header bytes when
// decrypting (so a file too short to be encrypted shows a negative size), and " Bytes".
void WriteDisplayedSize(int64_t size, cipher::Direction direction);
// "Encrypting..." or "Decrypting..." blinking yellow at the "Status     :"
// value, with the cursor hidden for the job.
void WriteWorking(cipher::Direction direction);

}  // namespace quillock::commands
