// The rules a password follows wherever it is typed: the full-screen prompt
// takes 1 to 20 characters of codes 32 to 126 and turns small letters into
// capitals, so the command line does the same and a password opens the same
// files in both modes.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "analysis/passwords.h"
#include "cipher/keystream.h"

namespace quillock::cli {

using analysis::kFirstPasswordCode;
using analysis::kLastPasswordCode;
using cipher::kMaxPasswordLength;

enum class PasswordProblem { kNone, kEmpty, kTooLong, kBadCharacter };

struct PasswordCheck {
  PasswordProblem problem = PasswordProblem::kNone;
  size_t position = 0;     // 1-based, for kBadCharacter; a UTF-8 character counts as one
  unsigned char code = 0;  // the refused character's (first) byte
  char32_t character = 0;  // the refused character when its bytes are UTF-8 beyond ASCII
  bool ok() const { return problem == PasswordProblem::kNone; }
};

// Checks the characters and upper-cases the letters in place (only when the
// whole password is acceptable, so a refused one is left as it was).
PasswordCheck NormalizePassword(std::span<char> password);

// A message that names the rule broken and the refused character as it was
// typed (a character that could change the terminal only by its number),
// never the rest of the password.
std::string DescribePasswordProblem(const PasswordCheck& check);

using analysis::IsTypableUpper;

}  // namespace quillock::cli
