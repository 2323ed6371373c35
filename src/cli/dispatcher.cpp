#include "cli/dispatcher.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/runtime.h"

namespace quillock::cli {
namespace {

DispatchEnd RunHere(const Dispatch& d) {
  DispatchEnd end;
  for (size_t i = 0; i < d.count; ++i) {
    if (d.stopRequested && d.stopRequested()) {
      end.stopped = true;
      break;
    }
    FileReport report = d.work(i);
    ++end.started;
    const bool stop = report.stop;
    d.emit(i, report);
    if (stop) {
      end.stopped = true;
      break;
    }
  }
  return end;
}

}  // namespace

DispatchEnd RunInOrder(const Dispatch& d) {
  const size_t workers = std::min(static_cast<size_t>(std::max(d.jobs, 1)), d.count);
  if (workers <= 1) return RunHere(d);

  std::mutex mutex;
  std::condition_variable finished;
  // The reports of the files from `emitted` on: a run of many files holds
  // those finished ahead of the one it waits for, not one for every file.
  std::deque<std::optional<FileReport>> reports;
  size_t emitted = 0;
  size_t next = 0;         // the next file to start
  size_t limit = d.count;  // no file from here on is started
  bool stopped = false;

  auto worker = [&] {
    for (;;) {
      size_t index = 0;
      {
        std::lock_guard lock(mutex);
        if (next >= limit) return;
        index = next++;
      }
      FileReport report = d.work(index);
      std::lock_guard lock(mutex);
      if (report.stop) {
        // Files started before this one still finish; none after it starts.
        limit = std::min(limit, next);
        stopped = true;
      }
      if (reports.size() <= index - emitted) reports.resize(index - emitted + 1);
      reports[index - emitted] = std::move(report);
      finished.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t t = 0; t < workers; ++t) threads.emplace_back(worker);
  {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!stopped && d.stopRequested && d.stopRequested()) {
        limit = std::min(limit, next);
        stopped = true;
      }
      if (emitted < next && !reports.empty() && reports.front()) {
        FileReport report = std::move(*reports.front());
        // Counted out with its report, so that the places of the others
        // stay right while it is emitted without the lock.
        reports.pop_front();
        const size_t index = emitted++;
        lock.unlock();
        d.emit(index, report);
        lock.lock();
        continue;
      }
      if (next >= limit && emitted == next) break;
      // Woken by a finished file; the timeout lets a break be seen while all work.
      finished.wait_for(lock, std::chrono::milliseconds(50));
      if (d.tick) {
        lock.unlock();
        d.tick();
        lock.lock();
      }
    }
  }
  DispatchEnd end;
  end.started = emitted;
  for (std::thread& t : threads) t.join();
  end.stopped = stopped;
  return end;
}

// A message that cannot be written changes nothing of what is done to a
// file; it only ends the run, as a break signal would, once the files at
// work are in a sound state.
void NoteLostOutput() {
  if (std::ferror(stdout) != 0 || std::ferror(stderr) != 0) platform::NoteOutputLost();
}

void PrintReport(const FileReport& report) {
  for (const ReportLine& line : report.lines) {
    // What went to standard output before shows before a message after it.
    if (line.stream == Stream::kErr) std::fflush(stdout);
    std::FILE* to = line.stream == Stream::kOut ? stdout : stderr;
    std::fputs(line.text.c_str(), to);
    std::fputc('\n', to);
  }
  std::fflush(stdout);
  NoteLostOutput();
}

}  // namespace quillock::cli
