// Answers for scripts: one JSON object per line (JSON Lines). Host names are
// bytes; one that is valid UTF-8 is given as it is in "path", and one that
// is not has its invalid bytes as U+FFFD there and the exact bytes in
// "path_hex" (two lowercase hex digits a byte), so no name is ever lost or
// mistaken for another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillock::cli {

bool IsUtf8(std::string_view bytes);

// A JSON string literal, quotes included: valid UTF-8 as it is, control
// characters, quote and backslash escaped, invalid bytes as U+FFFD.
std::string JsonString(std::string_view bytes);

// The fields of one object, in the order they are added.
class JsonLine {
 public:
  // "path" (or `key`), and "path_hex" (`key`_hex) when the name is not
  // valid UTF-8.
  JsonLine& Path(std::string_view path, std::string_view key = "path");
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Number(std::string_view key, int64_t value);
  JsonLine& Bool(std::string_view key, bool value);
  JsonLine& Null(std::string_view key);
  // The object, without the line end.
  std::string Take() const { return text_ + "}"; }

 private:
  JsonLine& Raw(std::string_view key, std::string_view value);
  std::string text_ = "{";
};

}  // namespace quillock::cli
