// Where the command line's password comes from: the first line of a file or
// of standard input, read before anything else is said, or the terminal,
// asked only once it is known that some file can be done.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "platform/tty_password.h"

namespace quillock::cli {

enum class PasswordOutcome { kOk, kFailed, kUsage, kInterrupted };

// Reads --password-file now. Sets `askLater` when the password is to be
// typed on the terminal instead; kUsage (with `usage`) when there is no way
// to get one. Problems are reported on standard error.
PasswordOutcome ReadPasswordSource(const Arguments& a, platform::SecretLine& password,
                                   bool& askLater, std::string& usage);

// Asks on the terminal without echo: twice to encrypt (the entries must
// agree), once otherwise, as the full-screen program asks.
PasswordOutcome AskPassword(platform::SecretLine& password, bool twice);

}  // namespace quillock::cli
