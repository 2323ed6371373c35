// A few threads that take one piece of work after another, for a batch's
// windows and for the look at its files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillock::cli {

// Threads kept for many steps of work: each step hands every one of them the
// same work, and the calling thread works beside them. (Threads made and
// joined for each step cost more than a step over a thousand small files.)
class StepPool {
 public:
  explicit StepPool(std::size_t helpers) {
    threads_.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads_.emplace_back([this] { Serve(); });
  }
  ~StepPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  StepPool(const StepPool&) = delete;
  StepPool& operator=(const StepPool&) = delete;

  // Runs `work` on every helper and on the calling thread, and returns once
  // each of them has returned from it.
  void RunOnAll(const std::function<void()>& work) {
    if (threads_.empty()) {
      work();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
      busy_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    work_ = nullptr;
  }

 private:
  void Serve() {
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void()>* work = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        work = work_;
      }
      (*work)();
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t busy_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillock::cli
