// Many files, one after the other or several at once, with what each one
// says printed in the order the files were named: the work on one file is
// one call that returns its messages and status, and only the dispatcher
// decides when those are printed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quillock::cli {

enum class Stream { kOut, kErr };

struct ReportLine {
  Stream stream = Stream::kErr;
  std::string text;  // without the line end
};

// Why the guard left a file as it was: the password's output does not show
// real data, in a body too short to tell or in one that looks random.
enum class GuardRefusal { kNone, kTooShort, kLooksRandom };

// What the work on one file produced.
struct FileReport {
  std::vector<ReportLine> lines;
  bool failed = false;       // counts for the exit status
  bool done = false;         // the file was changed as asked
  bool stop = false;         // the run ends here: no file after this one is started
  bool interrupted = false;  // ... because of a break signal
  GuardRefusal guard = GuardRefusal::kNone;

  void Err(std::string text) { lines.push_back({Stream::kErr, std::move(text)}); }
  void Out(std::string text) { lines.push_back({Stream::kOut, std::move(text)}); }
};

struct DispatchEnd {
  size_t started = 0;    // files whose work was started (and finished)
  bool stopped = false;  // a report asked to stop, or `stopRequested` said so
};

struct Dispatch {
  size_t count = 0;  // files 0 .. count - 1
  int jobs = 1;      // at most this many at once; 1 runs everything on the calling thread
  std::function<FileReport(size_t index)> work;
  // Called on the calling thread for each file in index order, as soon as it
  // and every file before it are finished.
  std::function<void(size_t index, FileReport& report)> emit;
  // Asked before each file is started; true ends the run after the files at work.
  std::function<bool()> stopRequested;
  // Called on the calling thread now and then while files are at work on
  // other threads (a progress display), never at the same time as `emit`.
  std::function<void()> tick;
};

DispatchEnd RunInOrder(const Dispatch& dispatch);

// Prints the report's lines, each to its stream, standard output flushed
// before a line to standard error so that the two keep their order.
void PrintReport(const FileReport& report);
// Ends the run safely, as a break would, when a message could not be written.
void NoteLostOutput();

}  // namespace quillock::cli
