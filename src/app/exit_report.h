// The program's exit handler: every end once the main screen is up passes
// through it; an abnormal one leaves a short report on the screen.
#pragma once

#include <array>
#include <string_view>

namespace quillock::app {

inline constexpr std::string_view kReportHeadline = "An error has occured with Quillock.";
inline constexpr std::string_view kReportContact = "Please contact: ";
// Who makes the program and where its manual is; the project has no address
// to give, so none is made up. The last line is left blank.
inline constexpr std::array<std::string_view, 4> kContactLines = {
    "    The Quillock Project",
    "    Manual:  man quillock",
    "    Summary: quillock --help",
    "",
};

// The whole screen becomes the window and is cleared in the current colours;
// for an abnormal end (terminationCode not 0) the report follows from the
// top-left corner: rows 2 and 3, the contact lines on rows 5 to 8, the
// cursor left on row 10.
void WriteExitReport();

// For an abnormal end, the line that standard error gets once the terminal is
// back: a break signal is named as such (keeping what the file job noted,
// such as where the only copy of a file is), any other failure keeps the
// description its check left, or gets its number.
void NoteAbnormalEnd();

// The exit handler of the main screen: WriteExitReport, the stderr line, and
// the report put on the terminal (and kept there after the end, for an
// abnormal one); EndProgram then ends the process with the failure's status.
void ExitReport();

}  // namespace quillock::app
