// Jobs given a host path or a listing's entry share nothing: the command
// line may run several at once, each on a thread of its own, on different
// files (run under the sanitizers in CI, and by hand under ThreadSanitizer).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/file_job_fixture.h"
#include "platform/runtime.h"

namespace quillock::cipher::testing {
namespace {

using NameList = std::vector<std::string>;

TEST_F(JobDirectoryTest, JobsOnSeveralThreadsAtOnceEachGiveTheirOwnResult) {
  constexpr int kJobs = 8;
  std::vector<Bytes> plain;
  NameList names;
  for (int i = 0; i < kJobs; ++i) {
    names.push_back("file " + std::to_string(i) + ".dat");
    // Sizes across chunk boundaries, so the jobs overlap for several chunks.
    plain.push_back(RandomBytes(kChunkSize * (i % 3) + 5000 * static_cast<size_t>(i) + 1,
                                static_cast<uint32_t>(100 + i)));
    Make(names.back(), plain.back());
  }
  for (Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
    std::vector<std::string> paths(kJobs);
    std::vector<JobOutcome> outcomes(kJobs);
    std::vector<RecordingReporter> reporters(kJobs);
    std::vector<std::thread> threads;
    for (int i = 0; i < kJobs; ++i) {
      paths[i] = Host(names[i]);
      threads.emplace_back([&, i] {
        // Half by host path (the command line), half by a listing's entry.
        JobRequest request = Request("", direction, static_cast<uint8_t>(1 + i % 5));
        if (i % 2 == 0) {
          request.hostPath = paths[i];
        } else {
          request.entry = platform::HostEntry{root_, names[i]};
        }
        platform::BreakDeferral deferral;
        outcomes[i] = FileJob(request, reporters[i]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kJobs; ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(Summary(outcomes[i]), "Done") << outcomes[i].reason;
      const Bytes expected = direction == Direction::kEncrypt
                                 ? Encrypted(plain[i], kPassword, static_cast<uint8_t>(1 + i % 5))
                                 : plain[i];
      EXPECT_EQ(Contents(names[i]), expected);
      EXPECT_EQ(reporters[i].events.back(), "erasing");
    }
    NameList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Names(), sorted);
  }
  EXPECT_EQ(platform::IoResult(), 0);
}

}  // namespace
}  // namespace quillock::cipher::testing
