// The job stays bound to the file it read: what it refuses before anything
// happens (other hard links, protecting attributes, a file another job
// holds) and what it does when the file or its name changes under it. Each
// refusal leaves every file as it was and says why; the screens show
// "Access Denied..." for all of them.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/file_job_fixture.h"

namespace quillock::cipher::testing {
namespace {

using NameList = std::vector<std::string>;
using Events = std::vector<std::string>;

class BoundJobTest : public JobDirectoryTest {};

TEST_F(BoundJobTest, AFileWithOtherHardLinksIsRefusedUnlessForced) {
  const Bytes plain = RandomBytes(7000, 41);
  Make("DIARY.TXT", plain);
  const std::string other = base_ + "/SNAPSHOT";
  ASSERT_EQ(link(Host("DIARY.TXT").c_str(), other.c_str()), 0);
  RecordingReporter reporter;
  const JobOutcome refused = FileJob(Request("DIARY.TXT"), reporter);
  EXPECT_EQ(refused.end, JobEnd::AccessDenied);
  EXPECT_EQ(refused.refusal, JobRefusal::kOtherLinks);
  EXPECT_EQ(refused.reason, "has 1 other hard link");
  EXPECT_EQ(reporter.events, Events{"access denied"});
  EXPECT_EQ(Contents("DIARY.TXT"), plain);
  EXPECT_EQ(ReadHost(other), plain);
  EXPECT_EQ(Names(), NameList{"DIARY.TXT"});

  // Forced, the wipe reaches the other link as well.
  JobRequest request = Request("DIARY.TXT");
  request.force = true;
  ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
  EXPECT_EQ(Contents("DIARY.TXT"), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(ReadHost(other), Bytes("\x0dSorry Charlie", 14));
}

TEST_F(BoundJobTest, AttributesThatForbidTheReplacementAreRefusedBeforeAnythingHappens) {
  if (!SetAttributeFlag(root_, FS_APPEND_FL, true) || !SetAttributeFlag(root_, FS_APPEND_FL, false))
    GTEST_SKIP() << "no file attributes here (needs root and ext4 or a recent tmpfs)";
  const struct {
    const char* what;
    bool onDirectory;
    int flag;
    const char* reason;
  } cases[] = {
      {"append-only directory", true, FS_APPEND_FL, "its directory has the append-only attribute"},
      {"immutable directory", true, FS_IMMUTABLE_FL, "its directory has the immutable attribute"},
      {"append-only file", false, FS_APPEND_FL, "has the append-only attribute"},
      {"immutable file", false, FS_IMMUTABLE_FL, "has the immutable attribute"},
  };
  const Bytes plain = RandomBytes(9000, 42);
  Make("PLANS.TXT", plain);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = c.onDirectory ? root_ : Host("PLANS.TXT");
    ASSERT_TRUE(SetAttributeFlag(target, c.flag, true));
    RecordingReporter reporter;
    const JobOutcome outcome = FileJob(Request("PLANS.TXT"), reporter);
    ASSERT_TRUE(SetAttributeFlag(target, c.flag, false));
    EXPECT_EQ(outcome.end, JobEnd::AccessDenied);
    EXPECT_EQ(outcome.refusal, JobRefusal::kProtected);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(reporter.events, Events{"access denied"});
    EXPECT_EQ(Contents("PLANS.TXT"), plain);
    EXPECT_EQ(Names(), NameList{"PLANS.TXT"});
  }
}

// Another job (here the test itself) holds the file's lock: refused at once.
TEST_F(BoundJobTest, AFileAnotherJobHoldsIsRefusedAtOnce) {
  const Bytes plain = RandomBytes(5000, 43);
  Make("DATA.BIN", plain);
  const int fd = open(Host("DATA.BIN").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  RecordingReporter reporter;
  const JobOutcome outcome = FileJob(Request("DATA.BIN"), reporter);
  close(fd);
  EXPECT_EQ(outcome.end, JobEnd::AccessDenied);
  EXPECT_EQ(outcome.refusal, JobRefusal::kInUse);
  EXPECT_EQ(outcome.reason, "in use by another job");
  EXPECT_EQ(reporter.events, Events{"access denied"});
  EXPECT_EQ(Contents("DATA.BIN"), plain);
  EXPECT_EQ(Names(), NameList{"DATA.BIN"});
}

// Whatever happens to the file or its name while the job transforms it, the
// check before the wipe sees it: the result goes, every file stays as it is.
TEST_F(BoundJobTest, AChangeWhileTheJobRunsLeavesEveryFileAsItIs) {
  const Bytes plain = RandomBytes(2 * kChunkSize + 10, 44);
  const std::string victim = base_ + "/PRECIOUS";
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> check;
  } cases[] = {
      {"appended to",
       [&] { std::ofstream(Host("REPORT.TXT"), std::ios::app | std::ios::binary) << "more"; },
       [&] { EXPECT_EQ(Contents("REPORT.TXT"), plain + "more"); }},
      {"overwritten in place",
       [&] {
         std::fstream f(Host("REPORT.TXT"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f << "X";
       },
       [&] { EXPECT_EQ(Contents("REPORT.TXT").size(), plain.size()); }},
      {"a new version renamed over it",
       [&] {
         Make("NEW.TMP", "new version");
         ASSERT_EQ(rename(Host("NEW.TMP").c_str(), Host("REPORT.TXT").c_str()), 0);
       },
       [&] { EXPECT_EQ(Contents("REPORT.TXT"), "new version"); }},
      {"renamed away and a link put in its place",
       [&] {
         WriteHost(victim, "someone's own file");
         ASSERT_EQ(rename(Host("REPORT.TXT").c_str(), Host("MOVED.TXT").c_str()), 0);
         ASSERT_EQ(symlink(victim.c_str(), Host("REPORT.TXT").c_str()), 0);
       },
       [&] {
         EXPECT_EQ(ReadHost(victim), "someone's own file");
         EXPECT_EQ(Contents("MOVED.TXT"), plain);
         ASSERT_EQ(unlink(Host("MOVED.TXT").c_str()), 0);
       }},
      {"deleted", [&] { ASSERT_EQ(unlink(Host("REPORT.TXT").c_str()), 0); },
       [&] { EXPECT_FALSE(Exists("REPORT.TXT")); }},
      {"linked elsewhere", [&] { ASSERT_EQ(link(Host("REPORT.TXT").c_str(), victim.c_str()), 0); },
       [&] { EXPECT_EQ(ReadHost(victim), plain); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(victim.c_str());
    for (const std::string& name : Names()) ASSERT_EQ(unlink(Host(name).c_str()), 0);
    Make("REPORT.TXT", plain);
    RecordingReporter reporter;
    reporter.onPoll = [&](int poll) {
      if (poll == 2) c.change();
    };
    const JobOutcome outcome = FileJob(Request("REPORT.TXT"), reporter);
    EXPECT_EQ(outcome.end, JobEnd::AccessDenied);
    EXPECT_EQ(outcome.refusal, JobRefusal::kChanged);
    EXPECT_EQ(outcome.reason, "changed while it was being encrypted");
    EXPECT_EQ(reporter.events.back(), "access denied");
    EXPECT_EQ(std::count(reporter.events.begin(), reporter.events.end(), "erasing"), 0);
    c.check();
    EXPECT_FALSE(Exists(kTemp));
  }
}

// A new version saved over the name while the original is being wiped (the
// name holds the result by then) keeps the name, and the outcome says that
// the name no longer leads to the result.
TEST_F(BoundJobTest, ANewVersionSavedDuringTheWipeKeepsTheName) {
  const Bytes plain = RandomBytes(3 * kChunkSize, 45);
  Make("REPORT.TXT", plain);
  RecordingReporter reporter;
  reporter.onErasing = [&] {
    Make("NEW.TMP", "new version");
    ASSERT_EQ(rename(Host("NEW.TMP").c_str(), Host("REPORT.TXT").c_str()), 0);
  };
  const JobOutcome outcome = FileJob(Request("REPORT.TXT"), reporter);
  EXPECT_EQ(Summary(outcome), "StepFailed 5 name taken");
  EXPECT_EQ(outcome.reason,
            "cannot keep " + Host("REPORT.TXT") + ": another file took the name from the result");
  EXPECT_EQ(Contents("REPORT.TXT"), "new version");
  EXPECT_FALSE(Exists(kTemp));
}

}  // namespace
}  // namespace quillock::cipher::testing
