// One line of typed text in a field of fixed length, through the console at
// the cursor in the current window and colours.
#pragma once

#include <string>
#include <string_view>

namespace quillock::screen {

// Writes the prompt at (column, row), the empty field as maxLength fill
// characters, and edits from the field's first place (EditLine).
std::string LineEditor(int column, int row, int textColor, int background, char fill,
                       std::string_view prompt, int maxLength, bool upperCase, bool mask,
                       bool finishWhenFull, char preTyped, bool usePreTyped, bool& escaped);

// Writes the prompt at the cursor and takes characters 32 to 126 (a to z made
// capitals with upperCase, each shown as "*" with mask) up to maxLength, or
// without limit but ending once maxLength are in with finishWhenFull.
// Backspace takes back the last one, Enter ends, Esc ends with the empty
// text and `escaped` set; extended keys and other codes are ignored. A line
// end follows. The result holds at most 255 characters whatever maxLength.
// The colours stay set afterwards.
std::string EditLine(int textColor, int background, char fill, std::string_view prompt,
                     int maxLength, bool upperCase, bool mask, bool finishWhenFull, char preTyped,
                     bool usePreTyped, bool& escaped);

}  // namespace quillock::screen
