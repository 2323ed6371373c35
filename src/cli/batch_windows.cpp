#include "cli/batch_windows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/file_job.h"
#include "cli/step_pool.h"
#include "platform/batch_flush.h"
#include "platform/bound_files.h"
#include "platform/deferred_close.h"
#include "platform/runtime.h"

namespace quillock::cli {
namespace {

using cipher::BoundJob;
using cipher::Flush;
using platform::IoStatus;

// Each job holds its directory, its source and its result open between the
// steps. Once its window's removals are done, it still holds its directory
// until it is reported, after the next window's first flush, and its source
// until the closer is done with it: while the next window's jobs hold their
// three. The walk and the threads keep some for themselves.
constexpr std::size_t kDescriptorsPerJob = 5;
constexpr std::size_t kDescriptorsKept = 160;

// Threads that close the removed originals: each close may wait for its
// discard, and the disk takes many of those at once.
constexpr std::size_t kClosers = 16;

// A job's progress, passed on with its place in the batch: a window holds
// one for every file.
class SlotReporter final : public cipher::JobReporter {
 public:
  SlotReporter(const WindowedBatch& batch, std::size_t index) : batch_(batch), index_(index) {}
  void Progress(int percent) override {
    if (batch_.progress) batch_.progress(index_, percent);
  }
  void Complete() override { Progress(100); }

 private:
  const WindowedBatch& batch_;
  std::size_t index_;
};

// One file of a window. A job holds references to its request and reporter,
// so a slot never moves once its job is made.
struct Slot {
  std::size_t index = 0;
  bool started = false;
  cipher::JobRequest request;
  std::optional<SlotReporter> reporter;
  std::unique_ptr<BoundJob> job;
  std::optional<FileReport> report;  // the guard's, when no job runs
};

class Window {
 public:
  Window(const WindowedBatch& batch, StepPool& pool, platform::DeferredCloser& closer,
         std::size_t begin, std::size_t end)
      : b_(batch), pool_(pool), closer_(closer), slots_(end - begin) {
    for (std::size_t k = 0; k < slots_.size(); ++k) slots_[k].index = begin + k;
  }

  platform::HostDirectory& Directory() { return dir_; }
  // Whether a stop came during the transforms: no window is to follow.
  bool Stopped() const { return transformed_.stopped; }

  // The transforms and the flush of their results, which the window before
  // this one may count as its last flush (the status, when one was made).
  std::optional<IoStatus> Begin() {
    transformed_ = OnThreads([this](Slot& s, std::size_t k) { Transform(s, k); }, b_.stopRequested);
    // One flush of the whole filesystem for the results and the entries of
    // their names alike: it writes out every file's data and every change
    // to a directory there. A break now ends every job before its exchange:
    // each one's Commit sees it and removes the result, which needs no flush.
    if (platform::BreakSignalPending()) return std::nullopt;
    return FlushFiles();
  }

  // Every later step for every file but the last flush of the directory,
  // which Emit is given.
  void Work() {
    // The checks and exchanges on the threads as well: each job's looks at
    // its file are its own, and only the renames wait for one another.
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->Commit(Flush::kByCaller);
        },
        nullptr);
    FlushDirectory();
    // The wipes: zeros and then the marker over their start, each original
    // left at its length, so that the removal frees its blocks once; with
    // nothing cut, one flush puts every overwrite on the disk.
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->WipeInPlace();
        },
        nullptr);
    FlushFiles();
    // The removals. The last close of each original frees its blocks, and a
    // disk that discards them keeps the close waiting: those closes go to
    // the closer, which works while the next window does. The previous
    // window's are done first, so that no more than a window's wait.
    closer_.Drain();
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->Finish(Flush::kByCaller);
        },
        nullptr);
    closer_.Start();
  }

  // The removals' flush, made now, or made already for the next window as
  // its first flush when `flushed` (a flush of the whole filesystem then);
  // then every report in order: the number of files started, and whether
  // the run is to stop.
  DispatchEnd Emit(const std::optional<IoStatus>& flushed) {
    // A job Finish left done waits for this flush too.
    if (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.job != nullptr; })) {
      const IoStatus status = flushed ? *flushed : platform::TryFlushDirectory(dir_);
      for (Slot& s : slots_) {
        if (s.job) s.job->Flushed(status);
      }
    }
    return Reports(transformed_.stopped);
  }

 private:
  static bool Live(const Slot& s) { return s.job && !s.job->Ended(); }

  void Transform(Slot& s, std::size_t k) {
    s.started = true;
    const Target& t = b_.targets->At(s.index);
    if (t.state != TargetState::kWork) return;  // reported in order at the end
    if (std::optional<FileReport> early = CryptRequest(t, *b_.settings, s.request)) {
      s.report = std::move(*early);
      return;
    }
    s.request.temporaryHint = static_cast<int>(k);
    s.request.temporaryHint = static_cast<int>(k);
    s.request.closer = &closer_;
    s.reporter.emplace(b_, s.index);
    s.job = std::make_unique<BoundJob>(s.request, *s.reporter);
    s.job->Transform(Flush::kByCaller);
  }

  // Runs `step` for each slot on the batch's threads, the calling one among
  // them (which also ticks the display between its slots); with `stop`,
  // slots not yet begun when it says so are never begun. The slots begun
  // are always the first ones.
  DispatchEnd OnThreads(const std::function<void(Slot&, std::size_t)>& step,
                        const std::function<bool()>& stop) {
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stopped = false;
    const std::thread::id calling = std::this_thread::get_id();
    pool_.RunOnAll([&] {
      for (;;) {
        if (stop && stop()) {
          stopped = true;
          return;
        }
        const std::size_t k = next++;
        if (k >= slots_.size()) return;
        step(slots_[k], k);
        if (b_.tick && std::this_thread::get_id() == calling) b_.tick();
      }
    });
    DispatchEnd end;
    end.stopped = stopped;
    return end;
  }

  bool AnyLive() const { return std::any_of(slots_.begin(), slots_.end(), Live); }

  // One answer for every job that left its flush to the window.
  void Settle(const IoStatus& status) {
    for (Slot& s : slots_) {
      if (Live(s)) s.job->Flushed(status);
    }
  }

  // The flush of the filesystem, when a job waits for it: what it said.
  std::optional<IoStatus> FlushFiles() {
    if (!AnyLive()) return std::nullopt;
    IoStatus status = platform::TryFlushFilesystem(dir_);
    Settle(status);
    return status;
  }
  void FlushDirectory() {
    if (AnyLive()) Settle(platform::TryFlushDirectory(dir_));
  }

  DispatchEnd Reports(bool stopped) {
    DispatchEnd end;
    end.stopped = stopped;
    for (Slot& s : slots_) {
      if (!s.started) break;  // a stop came: the rest were never begun
      const Target& t = b_.targets->At(s.index);
      FileReport report;
      if (s.report) {
        report = std::move(*s.report);
      } else if (s.job) {
        report = CryptReport(t, *b_.settings, s.job->Outcome());
      } else {
        report = b_.single(s.index);
      }
      s.job.reset();  // its descriptors go now
      ++end.started;
      end.stopped = end.stopped || report.stop;
      b_.emit(s.index, report);
    }
    return end;
  }

  const WindowedBatch& b_;
  StepPool& pool_;
  platform::DeferredCloser& closer_;
  platform::HostDirectory dir_;
  std::vector<Slot> slots_;
  DispatchEnd transformed_;
};

// Whether the target is done by a job of a window, in the directory it was
// found in.
bool Grouped(const Target& t) {
  return t.state == TargetState::kWork && t.Found();
}

}  // namespace

std::size_t WindowFilesFor(std::size_t descriptors) {
  const std::size_t spare = descriptors - std::min(descriptors / 2, kDescriptorsKept);
  return std::clamp<std::size_t>(spare / kDescriptorsPerJob, 1, kWindowFiles);
}

DispatchEnd RunInWindows(const WindowedBatch& b) {
  Targets& targets = *b.targets;
  const std::size_t limit = platform::RaiseDescriptorLimit();
  const std::size_t most = WindowFilesFor(limit);
  DispatchEnd end;
  std::optional<StepPool> pool;  // made for the first window
  std::optional<platform::DeferredCloser> closer;
  // The window whose removals wait for their flush: the next window's first
  // flush serves them too, when it is a flush of the same filesystem.
  std::unique_ptr<Window> removed;
  const auto emitRemoved = [&](const std::optional<IoStatus>& flushed) {
    const DispatchEnd window = removed->Emit(flushed);
    removed.reset();
    end.started += window.started;
    end.stopped = end.stopped || window.stopped;
  };
  std::size_t i = 0;
  while (i < targets.Size() && !end.stopped) {
    if (b.stopRequested && b.stopRequested()) {
      end.stopped = true;
      break;
    }
    const Target& first = targets.At(i);
    // The window's files: in one directory, up to the limits; the targets
    // between them that are no jobs are reported in their place.
    std::size_t last = i;
    std::size_t files = 0;
    if (Grouped(first)) {
      int64_t bytes = 0;
      // Only so many targets that are no jobs between them, too: each one
      // a window holds is made from its record and kept until reported.
      while (last < targets.Size() && files < most && bytes < kWindowBytes &&
             last - i < kWindowTargets) {
        const Target& t = targets.At(last);
        if (t.state == TargetState::kWork) {
          if (!Grouped(t) || t.found != first.found) break;
          ++files;
          bytes += std::max<int64_t>(t.size, 0);
        }
        ++last;
      }
    }
    // A file alone in its window is better served by its own flushes than
    // by flushes of the whole filesystem (a tree of one file per directory).
    std::unique_ptr<Window> window;
    if (files >= 2) {
      if (!pool) {
        // The descriptors a window holds, while this is the only thread.
        platform::ReserveDescriptors(std::min(limit, most * kDescriptorsPerJob + kDescriptorsKept));
        pool.emplace(static_cast<std::size_t>(std::max(b.jobs, 1)) - 1);
        closer.emplace(kClosers);
      }
      window = std::make_unique<Window>(b, *pool, *closer, i, last);
      if (!platform::TryOpenFoundDirectory(window->Directory(), *first.found).Ok()) {
        window.reset();
      }
    }
    if (window == nullptr) {
      if (removed) emitRemoved(std::nullopt);
      if (end.stopped) break;
      // On its own, as one job at a time does it.
      FileReport report = b.single(i);
      ++end.started;
      end.stopped = report.stop;
      b.emit(i, report);
      ++i;
      continue;
    }
    const std::optional<IoStatus> flushed = window->Begin();
    if (removed) {
      const bool serves =
          flushed && platform::OnOneFilesystem(removed->Directory(), window->Directory());
      emitRemoved(serves ? flushed : std::nullopt);
    }
    window->Work();
    removed = std::move(window);
    i = last;
    // A stop during the transforms: no window follows this one.
    if (removed->Stopped()) break;
  }
  if (removed) emitRemoved(std::nullopt);
  return end;
}

}  // namespace quillock::cli
