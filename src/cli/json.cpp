#include "cli/json.h"

#include <cstdio>

namespace quillock::cli {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 if there is none.
size_t SequenceAt(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const uint8_t b = byte(at + k);
    const uint8_t from = k == 1 ? low : 0x80;
    const uint8_t to = k == 1 ? high : 0xBF;
    if (b < from || b > to) return 0;
  }
  return length;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = SequenceAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = SequenceAt(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    const char c = bytes[i];
    if (n > 1) {
      out.append(bytes.substr(i, n));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
    i += n;
  }
  return out + "\"";
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view value) {
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
  text_ += value;
  return *this;
}

JsonLine& JsonLine::Path(std::string_view path, std::string_view key) {
  Text(key, path);
  if (!IsUtf8(path)) {
    std::string hexKey(key);
    hexKey += "_hex";
    Text(hexKey, Hex(path));
  }
  return *this;
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  return Raw(key, JsonString(value));
}

JsonLine& JsonLine::Number(std::string_view key, int64_t value) {
  return Raw(key, std::to_string(value));
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  return Raw(key, value ? "true" : "false");
}

JsonLine& JsonLine::Null(std::string_view key) {
  return Raw(key, "null");
}

}  // namespace quillock::cli
