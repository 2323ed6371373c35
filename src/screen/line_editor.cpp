#include "screen/line_editor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/wipe.h"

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

std::optional<std::string> LineEditor(const LineEditorOptions& options) {
  const std::string_view prompt = options.prompt.substr(0, kMaxText);
  platform::SetTextColor(options.textColor);
  platform::SetTextBackground(options.background);
  platform::GoTo(options.column, options.row);
  platform::Write(prompt);
  for (int i = 0; i < options.maxLength; ++i)
    platform::WriteChar(static_cast<uint8_t>(options.fill));
  platform::GoTo(options.column + static_cast<int>(prompt.size()), options.row);
  LineEditorOptions field = options;
  field.prompt = "";
  return EditLine(field);
}

std::optional<std::string> EditLine(const LineEditorOptions& options) {
  // Room for the longest result up front: the text never moves while it
  // grows, so a password typed here leaves no copy behind in freed memory.
  std::string result;
  result.reserve(kMaxText);
  platform::SetTextColor(options.textColor);
  platform::SetTextBackground(options.background);
  platform::Write(options.prompt.substr(0, kMaxText));

  if (options.preTyped) {
    const char preTyped = options.upperCase ? UpperCased(*options.preTyped) : *options.preTyped;
    result.push_back(preTyped);
    Echo(preTyped, options.mask);
  }

  while (true) {
    const uint8_t key = platform::ReadKey();
    const auto count = static_cast<long>(result.size());  // the characters taken so far
    if (key >= 32 && key <= 126) {
      // The result never grows past 255, whatever length the caller asks for.
      if ((options.finishWhenFull || count < options.maxLength) && result.size() < kMaxText) {
        char character = static_cast<char>(key);
        if (options.upperCase) character = UpperCased(character);
        Echo(character, options.mask);
        result.push_back(character);
      }
    } else if (key == kBackspace) {
      if (!result.empty()) {
        platform::WriteChar(kBackspace);
        platform::WriteChar(static_cast<uint8_t>(options.fill));
        platform::WriteChar(kBackspace);
        result.pop_back();
      }
    } else if (key == 0) {
      platform::ReadKey();  // the scan code of an extended key
    } else if (key == kEnter) {
      break;
    } else if (key == kEscape) {
      // What Esc throws away may be a password.
      platform::WipeMemory(result);
      platform::LineEnd();
      return std::nullopt;
    }
    if (options.finishWhenFull && static_cast<long>(result.size()) >= options.maxLength) break;
  }
  platform::LineEnd();
  return result;
}

}  // namespace quillock::screen
