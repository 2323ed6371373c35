// The value of a status field in a row of screen text: the panel's value
// columns, blanks cut off at the right. The screen tests and the terminal
// tests read the fields alike.
#pragma once

#include <string>
#include <string_view>

#include "app/screen_layout.h"

namespace quillock::testing {

inline std::string StatusValue(std::string_view rowText) {
  using app::layout::status_panel::kValueColumn;
  using app::layout::status_panel::kValueWidth;
  if (rowText.size() < static_cast<std::size_t>(kValueColumn)) return {};
  std::string text(rowText.substr(kValueColumn - 1, kValueWidth));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace quillock::testing
