// Where a file job reports: the status panel of the main screen, or another
// reporter (the command line has one without a screen). The job itself never
// writes to the screen; everything it shows goes through one of these.
#pragma once

namespace quillock::cipher {

class JobReporter {
 public:
  virtual ~JobReporter() = default;
  // The level in use, at (15, 5).
  virtual void Level(int level) = 0;
  // The completion percentage at (15, 8), after each block and before it is written.
  virtual void Progress(int percent) = 0;
  // "100%" at (15, 8): only when the job reached the end of the source.
  virtual void Complete() = 0;
  // "Access Denied..." with a bell, 1500 ms, the status fields cleared.
  virtual void AccessDenied() = 0;
  // "File not Encrypted...", 1000 ms, the status fields cleared.
  virtual void NotEncrypted() = 0;
  // "User Break..." with a bell, 1000 ms.
  virtual void UserBreak() = 0;
  // "Erasing Original File..." straight onto the screen at column 45, row 14.
  virtual void Erasing() = 0;
  // Polled once per block: true when Esc was typed. Other keys are read and dropped.
  virtual bool BreakRequested() = 0;
};

// The reporter of the main screen: writes through the console's current text
// window, which the caller has made the status panel's inside.
JobReporter& StatusPanelReporter();

// Hides the cursor, blanks every status value (window rows 2 to 8 from column
// 15 to the right edge) and shows the cursor again. The labels stay.
void ClearStatusFields();

}  // namespace quillock::cipher
