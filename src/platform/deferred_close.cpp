#include "platform/deferred_close.h"

#include <unistd.h>

#include <utility>

namespace quillock::platform {

constexpr std::size_t kStartEvery = 64;

DeferredCloser::DeferredCloser(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Serve(); });
}

DeferredCloser::~DeferredCloser() {
  Drain();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void DeferredCloser::Close(DosFile& file) {
  if (!file.IsOpen()) return;
  const int fd = std::exchange(file.fd, -1);
  file.hostPath.clear();
  if (threads_.empty()) {
    close(fd);
    return;
  }
  bool start = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(fd);
    // A few dozen at a time: the threads start on them while more come,
    // without being woken for each.
    start = waiting_.size() - started_ >= kStartEvery;
    if (start) started_ = waiting_.size();
  }
  if (start) work_.notify_all();
}

void DeferredCloser::Start() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    started_ = waiting_.size();
  }
  work_.notify_all();
}

void DeferredCloser::Drain() {
  Start();
  std::unique_lock<std::mutex> lock(mutex_);
  drained_.wait(lock, [this] { return waiting_.empty() && closing_ == 0; });
}

void DeferredCloser::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return quit_ || started_ > 0; });
    if (started_ == 0) return;  // quit, with nothing left
    --started_;
    const int fd = waiting_.back();
    waiting_.pop_back();
    ++closing_;
    lock.unlock();
    // Linux frees the descriptor even when close reports an error.
    close(fd);
    lock.lock();
    --closing_;
    if (waiting_.empty() && closing_ == 0) drained_.notify_all();
  }
}

}  // namespace quillock::platform
