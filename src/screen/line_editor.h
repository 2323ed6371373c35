// One line of typed text in a field of fixed length, through the console at
// the cursor in the current window and colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/colors.h"

namespace quillock::screen {

struct LineEditorOptions {
  int column = 1;  // where the prompt starts, in the current window
  int row = 1;
  int textColor = platform::color::kWhite;  // for prompt, field and echo
  int background = platform::color::kBlack;
  char fill = ' ';  // shows the empty places of the field
  std::string_view prompt = {};
  int maxLength = 0;       // the field's length; every caller names it
  bool upperCase = false;  // a to z are stored and shown as A to Z
  bool mask = false;       // each accepted character is shown as "*"
  bool finishWhenFull = false;
  std::optional<char> preTyped = std::nullopt;  // a first character already in the result
};

// Writes the prompt at (column, row), the empty field as maxLength fill
// characters, and edits from the field's first place (EditLine).
std::optional<std::string> LineEditor(const LineEditorOptions& options);

// Writes the prompt at the cursor (column and row are not used) and takes
// characters 32 to 126 (a to z made capitals with upperCase, each shown as "*"
// with mask) up to maxLength, or without limit but ending once maxLength are
// in with finishWhenFull. Backspace takes back the last one, Enter ends with
// the text, Esc ends with nullopt; extended keys and other codes are ignored.
// A line end follows. The result holds at most 255 characters whatever
// maxLength. The colours stay set afterwards.
std::optional<std::string> EditLine(const LineEditorOptions& options);

}  // namespace quillock::screen
