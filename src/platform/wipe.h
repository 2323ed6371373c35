// The one way secrets are wiped: a password, a key or a line that held one is
// overwritten before its memory is given back.
#pragma once

#include <cstddef>
#include <string>

namespace quillock::platform {

// Overwrites `size` bytes with zeros in a way the compiler keeps.
void WipeMemory(void* data, std::size_t size);
// Overwrites every byte the text's buffer holds, spare capacity included, and
// leaves the text empty (the buffer is kept, so nothing is freed unwiped).
void WipeMemory(std::string& text);

}  // namespace quillock::platform
