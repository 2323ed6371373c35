/*
 * Checks that RunInOrder hands reports to emit in ascending order on the calling thread, and that
 * a stop leaves no started file unreported. Each test fills a Dispatch with callbacks, runs it
 * with one, two and eight jobs, and compares the DispatchEnd with its own tallies. The tallies
 * touched by work are atomic because it may run on several threads at once, while emit writes to
 * plain variables.
 */
#include "cli/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillock::cli {
namespace {

// Files finish out of order (later ones sooner); what they say must still
// come out in order, and with one job everything happens on the caller's thread.
class DispatcherTest : public ::testing::TestWithParam<int> {};

TEST_P(DispatcherTest, EmitsInTheOrderOfTheFilesWhateverOrderTheyFinishIn) {
  const int jobs = GetParam();
  const size_t count = 40;
  std::atomic<int> atWork{0};
  std::atomic<int> mostAtWork{0};
  std::vector<size_t> emitted;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> offThread{false};
  Dispatch d;
  d.count = count;
  d.jobs = jobs;
  d.work = [&](size_t i) {
    const int now = ++atWork;
    // Raises the recorded maximum without a lock. A failed exchange reloads seen: with now 3 and
    // seen 2, if another thread stores 4 first, seen becomes 4 and the loop ends.
    for (int seen = mostAtWork; now > seen && !mostAtWork.compare_exchange_weak(seen, now);) {
    }
    if (std::this_thread::get_id() != caller) offThread = true;
    // File 0 sleeps 500 microseconds (40 % 7 = 5) and file 5 not at all (35 % 7 = 0), so with
    // several jobs later files can overtake earlier ones.
    std::this_thread::sleep_for(std::chrono::microseconds(100 * ((count - i) % 7)));
    --atWork;
    FileReport r;
    r.Err("file " + std::to_string(i));
    r.failed = i % 5 == 0;
    return r;
  };
  d.emit = [&](size_t i, FileReport& r) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // A failed ASSERT leaves only this lambda, so the index is not recorded and the size check
    // after the run fails too.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].text, "file " + std::to_string(i));
    EXPECT_EQ(r.failed, i % 5 == 0);
    emitted.push_back(i);
  };
  const DispatchEnd end = RunInOrder(d);
  EXPECT_EQ(end.started, count);
  EXPECT_FALSE(end.stopped);
  ASSERT_EQ(emitted.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(emitted[i], i);
  EXPECT_LE(mostAtWork.load(), jobs);
  EXPECT_EQ(offThread.load(), jobs > 1);
}

// A report that asks to stop ends the run: files already at work finish and
// are reported, no later one is started.
TEST_P(DispatcherTest, AStopStartsNothingMore) {
  const int jobs = GetParam();
  std::atomic<size_t> started{0};
  std::vector<size_t> emitted;
  Dispatch d;
  d.count = 100;
  d.jobs = jobs;
  d.work = [&](size_t i) {
    ++started;
    FileReport r;
    r.stop = i == 10;
    return r;
  };
  d.emit = [&](size_t i, FileReport&) { emitted.push_back(i); };
  const DispatchEnd end = RunInOrder(d);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.started, started.load());
  EXPECT_GE(started.load(), 11u);
  // Files 0 to 10 make 11; up to one more per job may have begun before the stop is noticed, so 8
  // jobs allow 19.
  EXPECT_LE(started.load(), 11u + static_cast<size_t>(jobs));
  ASSERT_EQ(emitted.size(), started.load());
  for (size_t i = 0; i < emitted.size(); ++i) EXPECT_EQ(emitted[i], i);
}

TEST_P(DispatcherTest, AStopRequestFromOutsideIsSeenBetweenFiles) {
  const int jobs = GetParam();
  std::atomic<size_t> started{0};
  Dispatch d;
  d.count = 1000;
  d.jobs = jobs;
  d.work = [&](size_t) {
    ++started;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return FileReport{};
  };
  size_t emitted = 0;
  d.emit = [&](size_t, FileReport&) { ++emitted; };
  // Stays true once 20 files have begun, since the count only grows.
  d.stopRequested = [&] { return started.load() >= 20; };
  const DispatchEnd end = RunInOrder(d);
  EXPECT_TRUE(end.stopped);
  EXPECT_LT(started.load(), 1000u);
  EXPECT_EQ(emitted, started.load());
  EXPECT_EQ(end.started, emitted);
}

INSTANTIATE_TEST_SUITE_P(Jobs, DispatcherTest, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace quillock::cli
