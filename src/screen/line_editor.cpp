#include "screen/line_editor.h"

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace quillock::screen {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEscape = 27;

char UpperCased(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

void Echo(char character, bool mask) {
  platform::WriteChar(static_cast<uint8_t>(mask ? '*' : character));
}

}  // namespace

std::string LineEditor(int column, int row, int textColor, int background, char fill,
                       std::string_view prompt, int maxLength, bool upperCase, bool mask,
                       bool finishWhenFull, char preTyped, bool usePreTyped, bool& escaped) {
  prompt = prompt.substr(0, kMaxText);
  platform::SetTextColor(textColor);
  platform::SetTextBackground(background);
  platform::GoTo(column, row);
  platform::Write(prompt);
  for (int i = 0; i < maxLength; ++i) platform::WriteChar(static_cast<uint8_t>(fill));
  platform::GoTo(column + static_cast<int>(prompt.size()), row);
  return EditLine(textColor, background, fill, "", maxLength, upperCase, mask, finishWhenFull,
                  preTyped, usePreTyped, escaped);
}

std::string EditLine(int textColor, int background, char fill, std::string_view prompt,
                     int maxLength, bool upperCase, bool mask, bool finishWhenFull, char preTyped,
                     bool usePreTyped, bool& escaped) {
  // Room for the longest result up front: the text never moves while it
  // grows, so a password typed here leaves no copy behind in freed memory.
  std::string result;
  result.reserve(kMaxText);
  escaped = false;
  platform::SetTextColor(textColor);
  platform::SetTextBackground(background);
  platform::Write(prompt.substr(0, kMaxText));

  if (upperCase) preTyped = UpperCased(preTyped);
  if (usePreTyped) {
    result.push_back(preTyped);
    Echo(preTyped, mask);
  }

  bool done = false;
  while (!done) {
    const uint8_t key = platform::ReadKey();
    const auto count = static_cast<long>(result.size());  // the characters taken so far
    if (key >= 32 && key <= 126) {
      // The result never grows past 255, whatever length the caller asks for.
      if ((finishWhenFull || count < maxLength) && result.size() < kMaxText) {
        char character = static_cast<char>(key);
        if (upperCase) character = UpperCased(character);
        Echo(character, mask);
        result.push_back(character);
      }
    } else if (key == kBackspace) {
      if (!result.empty()) {
        platform::WriteChar(kBackspace);
        platform::WriteChar(static_cast<uint8_t>(fill));
        platform::WriteChar(kBackspace);
        result.pop_back();
      }
    } else if (key == 0) {
      platform::ReadKey();  // the scan code of an extended key
    } else if (key == kEnter) {
      done = true;
    }
    if (finishWhenFull && static_cast<long>(result.size()) >= maxLength) done = true;
    if (key == kEscape) {
      done = true;
      escaped = true;
      result.clear();
    }
  }
  platform::LineEnd();
  return result;
}

}  // namespace quillock::screen
