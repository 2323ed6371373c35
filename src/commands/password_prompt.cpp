#include "commands/password_prompt.h"

#include "cipher/keystream.h"
#include "commands/secret_text.h"
#include "commands/status_panel.h"
#include "platform/console.h"
#include "screen/line_editor.h"

namespace quillock::commands {

namespace {

namespace panel = status_panel;

constexpr int kPasswordLength = static_cast<int>(cipher::kMaxPasswordLength);
using panel::kLabelColor;
using panel::kValueColor;

// Only the text is judged: Esc counts as an empty entry, so it gives up at
// the first entry and is a mismatch at the second.
std::string ReadEntry() {
  return screen::LineEditor({.column = panel::kValueColumn,
                             .row = panel::kPasswordRow,
                             .textColor = kValueColor,
                             .maxLength = kPasswordLength,
                             .upperCase = true,
                             .mask = true})
      .value_or(std::string());
}

void WriteLabel(const char* label) {
  platform::SetTextColor(kLabelColor);
  platform::GoTo(panel::kLabelColumn, panel::kPasswordRow);
  platform::Write(label);
}

}  // namespace

std::string PasswordPrompt() {
  // The one object every path returns, so the confirmed text is built in the
  // caller's string and no stray copy of it is left behind.
  std::string password;
  while (true) {
    std::string first = ReadEntry();
    WipeOnExit wipeFirst(first);
    if (first.empty()) return password;

    WriteLabel("Again      :");
    platform::SetTextColor(kValueColor);
    std::string second = ReadEntry();
    WipeOnExit wipeSecond(second);

    if (first == second) {
      platform::GoTo(panel::kValueColumn, panel::kErrorRow);
      platform::ClearToEndOfLine();
      WriteLabel("Password   :");
      // The asterisks would tell the password's length while the job runs.
      platform::GoTo(panel::kValueColumn, panel::kPasswordRow);
      platform::ClearToEndOfLine();
      platform::SetTextColor(kValueColor);
      password.assign(first);
      return password;
    }

    platform::SetTextColor(kValueColor);
    platform::GoTo(panel::kValueColumn, panel::kErrorRow);
    platform::Write("Passwords do not match...\a");
    WriteLabel("Password   :");
    platform::SetTextColor(kValueColor);
  }
}

}  // namespace quillock::commands
