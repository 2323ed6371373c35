#include "cli/password_rules.h"

namespace quillock::cli {

PasswordCheck NormalizePassword(std::span<char> password) {
  PasswordCheck check;
  if (password.empty()) {
    check.problem = PasswordProblem::kEmpty;
    return check;
  }
  for (size_t i = 0; i < password.size(); ++i) {
    const auto c = static_cast<unsigned char>(password[i]);
    if (c < kFirstPasswordCode || c > kLastPasswordCode) {
      check.problem = PasswordProblem::kBadCharacter;
      check.position = i + 1;
      check.code = c;
      return check;
    }
  }
  if (password.size() > kMaxPasswordLength) {
    check.problem = PasswordProblem::kTooLong;
    return check;
  }
  for (char& c : password) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return check;
}

std::string DescribePasswordProblem(const PasswordCheck& check) {
  switch (check.problem) {
    case PasswordProblem::kNone:
      return "the password is acceptable";
    case PasswordProblem::kEmpty:
      return "the password is empty (it must have 1 to " + std::to_string(kMaxPasswordLength) +
             " characters)";
    case PasswordProblem::kTooLong:
      return "the password is longer than " + std::to_string(kMaxPasswordLength) + " characters";
    case PasswordProblem::kBadCharacter:
      return "character " + std::to_string(check.position) + " of the password has code " +
             std::to_string(check.code) +
             "; only codes 32 to 126 (letters, digits, punctuation and space) are allowed";
  }
  return {};
}

}  // namespace quillock::cli
