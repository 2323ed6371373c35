// Descriptors closed on threads of their own. The last close of a removed
// file frees its blocks, and on a disk mounted to discard freed blocks it
// waits for the discard too: a batch that removes a thousand originals at a
// time hands their descriptors here and goes on with its next files while
// the disk catches up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos_file_ops.h"

namespace quillock::platform {

class DeferredCloser {
 public:
  explicit DeferredCloser(std::size_t threads);
  // Closes whatever is still waiting, then stops the threads.
  ~DeferredCloser();
  DeferredCloser(const DeferredCloser&) = delete;
  DeferredCloser& operator=(const DeferredCloser&) = delete;

  // Takes the file's descriptor (the file is closed from then on, as far as
  // its holder can tell), to be closed on a thread of its own: the threads
  // start once a few dozen wait, or when Start is called. What the close
  // reports goes unheard: only a file whose data is on the disk already,
  // and whose name is gone, should be given.
  void Close(DosFile& file);
  // Sets the threads to close every descriptor given so far. (They are woken
  // once for many descriptors: a thousand small closes that each woke a
  // thread would cost more than the closes.)
  void Start();
  // Returns once every descriptor given so far is closed.
  void Drain();

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable drained_;
  std::vector<int> waiting_;
  std::size_t started_ = 0;  // of those waiting, the ones to be closed now
  std::size_t closing_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillock::platform
