// The status panel, the Encrypt/Decrypt box of the main screen: its frame
// and labels, the panel as the text window, the file before each job, the
// job's own reports, and the blank values between files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cipher/file_job.h"
#include "cipher/job_reporter.h"
#include "platform/colors.h"

namespace quillock::commands {

// The Encrypt/Decrypt box of the main screen. While a command runs its inside
// is the text window; field values start at window column 15.
namespace status_panel {
constexpr int kLeft = 31;
constexpr int kTop = 9;
constexpr int kRight = 74;
constexpr int kBottom = 18;
constexpr int kValueColumn = 15;
constexpr int kSourceRow = 2;
constexpr int kPasswordRow = 3;
constexpr int kSizeRow = 4;
constexpr int kLevelRow = 5;
constexpr int kStatusRow = 6;
constexpr int kErrorRow = 7;
constexpr int kCompleteRow = 8;
constexpr int kLabelColumn = 2;
// The box on the screen, around the window, and its labels for window rows 2 to 8.
constexpr int kBoxLeft = 30;
constexpr int kBoxTop = 8;
constexpr int kBoxRight = 75;
constexpr int kBoxBottom = 18;
inline constexpr std::array<std::string_view, 7> kLabels = {
    "Source File:", "Password   :", "File Size  :", "Level      :",
    "Status     :", "Error Msg  :", "Complete   :",
};
constexpr int kLabelColor = platform::color::kCyan;
constexpr int kValueColor = platform::color::kWhite;
}  // namespace status_panel

// Draws the box with its title "[ Encrypt/Decrypt ]", "[ ESC Aborts ]" on its
// bottom border and the seven labels in colour 3; the values are left as
// they are. Called with the whole screen as the text window.
void DrawStatusPanel();

// The inside of the Encrypt/Decrypt box becomes the text window.
void UseStatusPanel();
// The whole screen becomes the text window again.
void UseWholeScreen();
// Blanks the "Error Msg  :" value.
void ClearErrorRow();
// Hides the cursor, blanks every status value (window rows 2 to 8 from column
// 15 to the right edge) and shows the cursor again. The labels stay.
void ClearStatusFields();

// The file a job is about to work on, the same on every road, in colour 15:
// its name at "Source File:", its size at "File Size  :" (less the 12 header
// bytes when decrypting, so a file too short to be encrypted shows a negative
// size; nothing when the size is not known) with " Bytes", and "Encrypting..."
// or "Decrypting..." blinking yellow at "Status     :", the cursor hidden
// for the job.
void ShowJobFile(std::string_view name, std::optional<int64_t> size, cipher::Direction direction);

// The job's reports in the panel, through the console's current text window,
// which the caller has made the panel's inside:
// - the level at "Level      :", the percentage and "100%" at "Complete   :";
// - "Access Denied..." with a bell, 1500 ms, the values cleared;
// - "File not Encrypted...", 1000 ms, the values cleared;
// - "User Break..." with a bell, 1000 ms, at "Error Msg  :";
// - "Erasing Original File..." straight onto the screen at column 45, row 14,
//   shown on the terminal at once, before the wipe starts;
// - Esc typed during the job asks for a break; other keys are read and dropped.
// Every text is in colour 15 on the caller's background, which is not restored.
cipher::JobReporter& StatusPanelReporter();

// "Wrong Password..." at "Error Msg  :" as a refusal shows there: with a
// bell, 1500 ms, the values cleared.
void ShowWrongPassword();

}  // namespace quillock::commands
