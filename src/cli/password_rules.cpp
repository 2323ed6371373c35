/*
 * Checks a password against the allowed characters and length, capitalises its letters, and words
 * a refusal. NormalizePassword stops at the first refused byte and records its position, its value
 * and, where it decodes as UTF-8, the whole character. DescribePasswordProblem later builds its
 * message from that record alone, so it needs no access to the password.
 */
#include "cli/password_rules.h"

#include <cstdio>

namespace quillock::cli {
namespace {

// The character whose UTF-8 form starts at `bytes[at]`, and its length in
// bytes; 0 (and length 1) when the bytes there are not well-formed UTF-8.
char32_t DecodeUtf8(std::span<const char> bytes, size_t at, size_t& length) {
  // Set before any test, so each refusal below returns with length 1.
  length = 1;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  size_t count = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  // The lead byte fixes the number of bytes and the smallest value that needs so many. For C3 A9
  // the lead leaves 3, and the second byte makes it (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is refused before its missing bytes are read.
  if (at + count > bytes.size()) return 0;
  for (size_t i = 1; i < count; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Refuses what has the right bit pattern but is no character: E0 80 80 gives 0, below the 0x800
  // that three bytes require; F4 90 80 80 gives 0x110000, past the last code point; and the
  // surrogates.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  length = count;
  return value;
}

// Characters that steer a terminal or the direction of text rather than
// showing a glyph: named by their number only.
bool ShowsItself(char32_t c) {
  if (c < 0xA0) return false;
  if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)) return false;
  if ((c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
  return !(c >= 0xE0000 && c <= 0xE007F);
}

// Expects 0x80 or more, as there is no one-byte branch; the caller asks ShowsItself first, which
// refuses anything below 0xA0. The final byte is common to all lengths: U+20AC becomes E2 82, then
// AC.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

std::string CodePoint(char32_t c) {
  char text[16];
  // At least four digits, so 0xE9 reads U+00E9; the longest code point, U+10FFFF, fits the buffer
  // easily.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

PasswordCheck NormalizePassword(std::span<char> password) {
  PasswordCheck check;
  if (password.empty()) {
    check.problem = PasswordProblem::kEmpty;
    return check;
  }
  // Characters are checked before the length, so a password that breaks both rules is reported for
  // its character.
  for (size_t i = 0; i < password.size(); ++i) {
    const auto c = static_cast<unsigned char>(password[i]);
    if (c >= kFirstPasswordCode && c <= kLastPasswordCode) continue;
    // Every character before this one is a single byte.
    check.problem = PasswordProblem::kBadCharacter;
    check.position = i + 1;
    check.code = c;
    size_t length = 1;
    if (c >= 0x80) check.character = DecodeUtf8(password, i, length);
    return check;
  }
  if (password.size() > kMaxPasswordLength) {
    check.problem = PasswordProblem::kTooLong;
    return check;
  }
  // Runs only after both checks have passed, which is what leaves a refused password unchanged.
  // Only a to z move: 'q' is 113 - 97 + 65 = 81, 'Q'.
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
    case PasswordProblem::kBadCharacter: {
      std::string what = "character " + std::to_string(check.position) + " of the password ";
      // A character of 0 means the byte was ASCII or did not decode, and the later branches then
      // go by `code`.
      if (check.character != 0 && ShowsItself(check.character)) {
        what += "is \"" + Utf8Of(check.character) + "\" (" + CodePoint(check.character) + ")";
      } else if (check.character != 0) {
        what += "is " + CodePoint(check.character);
      } else if (check.code < kFirstPasswordCode || check.code == 127) {
        what += "is a control character (code " + std::to_string(check.code) + ")";
      } else {
        // What remains is a byte of 128 or more that did not decode, such as a lone 0xE9, reported
        // as code 233.
        what += "has code " + std::to_string(check.code) + ", which is not UTF-8 text";
      }
      return what + "; only codes 32 to 126 (letters, digits, punctuation and space) are allowed";
    }
  }
  return {};
}

}  // namespace quillock::cli
