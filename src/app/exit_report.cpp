#include "app/exit_report.h"

#include <string>

#include "platform/console.h"
#include "platform/runtime.h"

namespace quillock::app {

namespace {

constexpr std::string_view kMessagePrefix = "quillock: ";

}  // namespace

void WriteExitReport() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::ClearWindow();
  if (platform::terminationCode == 0) return;
  platform::LineEnd();
  platform::Write(kReportHeadline);
  platform::LineEnd();
  platform::Write(kReportContact);
  platform::LineEnd();
  platform::LineEnd();
  for (std::string_view line : kContactLines) {
    platform::Write(line);
    platform::LineEnd();
  }
  platform::LineEnd();
}

void NoteAbnormalEnd() {
  const int code = platform::terminationCode;
  if (code == 0) return;
  std::string note = platform::ExitMessage();
  if (code == platform::kBreakCode) {
    if (note.starts_with(kMessagePrefix)) note.erase(0, kMessagePrefix.size());
    std::string message =
        std::string(kMessagePrefix) + (platform::BreakCameFromKey()
                                           ? "ended by Ctrl-C"
                                           : "ended by a break signal from the system");
    if (!note.empty()) message += "; " + note;
    platform::SetExitMessage(message);
  } else if (note.empty()) {
    platform::SetExitMessage(std::string(kMessagePrefix) + "ended after a failure (error " +
                             std::to_string(code) + ")");
  }
}

void ExitReport() {
  if (const int attribute = platform::TextAttributeAtEndRequest(); attribute >= 0) {
    platform::SetTextAttribute(static_cast<uint8_t>(attribute));
  }
  WriteExitReport();
  NoteAbnormalEnd();
  // Shown once on the terminal too, so the report is what the user sees
  // before the program leaves its screen; only a report stays afterwards.
  if (platform::terminationCode != 0) platform::KeepScreenAfterEnd();
  if (platform::ConsoleReady()) platform::Delay(0);
}

}  // namespace quillock::app
