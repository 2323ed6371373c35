// The console on a real terminal: raw keys, the alternate screen, colours
// and code page 437 mapped onto what the terminal understands.
#pragma once

#include "platform/io_status.h"

namespace quillock::platform {

// Takes over the terminal on standard input and output and installs it as
// the console's backend. When there is no terminal that can show a full
// screen (input or output redirected, TERM unset or dumb) nothing changes
// and the failure's message (IoMessage) says why, as a clause for after the
// program's name.
IoStatus InitTerminalConsole();

}  // namespace quillock::platform
