// A batch of in-place jobs done in windows of files: each step of the job
// runs for every file of a window before the next step starts, so that one
// flush of the filesystem and one of the directory serve the whole window
// where a job on its own flushes each file and its directory several times.
//
// Every file of a window keeps the guarantees of a job on its own at every
// instant: its result is on the disk under a temporary name before the
// names are exchanged, the exchange is on the disk before the original is
// wiped, and the wipe before the temporary name goes. A file refused or
// failed leaves the others of the window going; a failed flush fails every
// job that waited for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/dispatcher.h"
#include "cli/file_work.h"
#include "cli/targets.h"

namespace quillock::cli {

// A window holds at most this many files, and stops growing once its files
// hold this many bytes; all of them are in one directory.
constexpr std::size_t kWindowFiles = 1000;
constexpr int64_t kWindowBytes = int64_t{64} << 20;
// Nor more targets in all, the refused, repeated and passed over among them.
constexpr std::size_t kWindowTargets = 2 * kWindowFiles;

// The files a window may hold with `descriptors` open at most: each job
// holds its directory, its source and its result open between the steps,
// and the walk and the threads keep some for themselves.
std::size_t WindowFilesFor(std::size_t descriptors);

struct WindowedBatch {
  Targets* targets = nullptr;
  const WorkSettings* settings = nullptr;
  int jobs = 1;  // threads for the steps that read and write the files
  // The report of a target that is no job of a window (one not to be worked
  // on, or one found by no held directory), done on the calling thread.
  std::function<FileReport(std::size_t index)> single;
  // A job's percentage, from the threads at work.
  std::function<void(std::size_t index, int percent)> progress;
  // As the dispatcher's: every report in index order, on the calling thread.
  std::function<void(std::size_t index, FileReport& report)> emit;
  std::function<bool()> stopRequested;
  std::function<void()> tick;
};

// Works through every target in order, window by window, and reports each
// as the dispatcher would. A stop ends the run at the next window; within a
// window it ends the files not yet exchanged, and those exchanged finish.
DispatchEnd RunInWindows(const WindowedBatch& batch);

}  // namespace quillock::cli
