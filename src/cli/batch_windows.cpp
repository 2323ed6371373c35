#include "cli/batch_windows.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/file_job.h"
#include "platform/batch_flush.h"
#include "platform/bound_files.h"
#include "platform/runtime.h"

namespace quillock::cli {
namespace {

using cipher::BoundJob;
using cipher::Flush;
using platform::IoStatus;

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
  Window(const WindowedBatch& batch, std::size_t begin, std::size_t end,
         platform::HostDirectory& dir)
      : b_(batch), dir_(dir), slots_(end - begin) {
    for (std::size_t k = 0; k < slots_.size(); ++k) slots_[k].index = begin + k;
  }

  // Every step for every file, then every report in order. The number of
  // files started, and whether the run is to stop.
  DispatchEnd Run() {
    const DispatchEnd transformed =
        OnThreads([this](Slot& s, std::size_t k) { Transform(s, k); }, b_.stopRequested);
    // A break now ends every job before its exchange: each one's Commit
    // sees it and removes the result, which needs no flush then.
    if (!platform::BreakSignalPending()) FlushFilesAndDirectory();
    ForEachLive([](BoundJob& job) { job.Commit(Flush::kByCaller); });
    FlushDirectory();
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->WipeZeros();
        },
        nullptr);
    FlushFiles();
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->WipeMarker();
        },
        nullptr);
    FlushFiles();
    // On the threads: the removal's last close frees the original's blocks,
    // and a disk that discards them keeps each close waiting.
    OnThreads(
        [](Slot& s, std::size_t) {
          if (Live(s)) s.job->Finish(Flush::kByCaller);
        },
        nullptr);
    // The removals: a job Finish left done waits for this flush too.
    if (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.job != nullptr; })) {
      const IoStatus status = platform::TryFlushDirectory(dir_);
      for (Slot& s : slots_) {
        if (s.job) s.job->Flushed(status);
      }
    }
    return Emit(transformed.stopped);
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
    const auto work = [&](bool calling) {
      for (;;) {
        if (stop && stop()) {
          stopped = true;
          return;
        }
        const std::size_t k = next++;
        if (k >= slots_.size()) return;
        step(slots_[k], k);
        if (calling && b_.tick) b_.tick();
      }
    };
    const std::size_t helpers =
        std::min(static_cast<std::size_t>(std::max(b_.jobs, 1)), slots_.size()) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work, false);
    work(true);
    for (std::thread& t : threads) t.join();
    DispatchEnd end;
    end.stopped = stopped;
    return end;
  }

  template <typename F>
  void ForEachLive(F step) {
    for (Slot& s : slots_) {
      if (Live(s)) step(*s.job);
    }
  }

  bool AnyLive() const { return std::any_of(slots_.begin(), slots_.end(), Live); }

  // One answer for every job that left its flush to the window.
  void Settle(const IoStatus& status) {
    ForEachLive([&status](BoundJob& job) { job.Flushed(status); });
  }

  void FlushFilesAndDirectory() {
    if (!AnyLive()) return;
    IoStatus status = platform::TryFlushFilesystem(dir_);
    if (status.Ok()) status = platform::TryFlushDirectory(dir_);
    Settle(status);
  }
  void FlushFiles() {
    if (AnyLive()) Settle(platform::TryFlushFilesystem(dir_));
  }
  void FlushDirectory() {
    if (AnyLive()) Settle(platform::TryFlushDirectory(dir_));
  }

  DispatchEnd Emit(bool stopped) {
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
  platform::HostDirectory& dir_;
  std::vector<Slot> slots_;
};

// Whether the target is done by a job of a window, in the directory it was
// found in.
bool Grouped(const Target& t) {
  return t.state == TargetState::kWork && t.Found();
}

}  // namespace

std::size_t WindowFilesFor(std::size_t descriptors) {
  constexpr std::size_t kPerJob = 3;
  constexpr std::size_t kKept = 160;
  const std::size_t spare = descriptors - std::min(descriptors / 2, kKept);
  return std::clamp<std::size_t>(spare / kPerJob, 1, kWindowFiles);
}

DispatchEnd RunInWindows(const WindowedBatch& b) {
  Targets& targets = *b.targets;
  const std::size_t most = WindowFilesFor(platform::RaiseDescriptorLimit());
  DispatchEnd end;
  std::size_t i = 0;
  while (i < targets.Size()) {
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
    platform::HostDirectory dir;
    if (files < 2 || !platform::TryOpenFoundDirectory(dir, *first.found).Ok()) {
      // On its own, as one job at a time does it.
      FileReport report = b.single(i);
      ++end.started;
      const bool stop = report.stop;
      b.emit(i, report);
      ++i;
      if (stop) {
        end.stopped = true;
        break;
      }
      continue;
    }
    const DispatchEnd window = Window(b, i, last, dir).Run();
    end.started += window.started;
    i = last;
    if (window.stopped) {
      end.stopped = true;
      break;
    }
  }
  return end;
}

}  // namespace quillock::cli
