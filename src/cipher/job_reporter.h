// Where a file job reports: the status panel of the main screen (in the
// commands), the command line's progress bar, or nothing at all. The job
// itself never writes to the screen; everything it shows goes through one
// of these. Each report does nothing unless a reporter gives it something to
// do, so JobReporter itself is the silent one.
#pragma once

namespace quillock::cipher {

class JobReporter {
 public:
  virtual ~JobReporter() = default;
  // The level in use, once the job knows it.
  virtual void Level(int /*level*/) {}
  // The completion percentage after each chunk, before the chunk is written.
  virtual void Progress(int /*percent*/) {}
  // The end of the source was reached: only then, never after a break.
  virtual void Complete() {}
  // The job was refused and left every file as it was (the outcome says why).
  virtual void AccessDenied() {}
  // A file to be decrypted does not carry the signature.
  virtual void NotEncrypted() {}
  // BreakRequested said yes; the partial result is gone.
  virtual void UserBreak() {}
  // The erasure of the original begins.
  virtual void Erasing() {}
  // Polled once per chunk: true to stop the job (Esc on the screen).
  virtual bool BreakRequested() { return false; }
};

}  // namespace quillock::cipher
