// The file job on the disk: round trips against the cipher core, what it
// reports block by block, where its temporary file goes and which name it
// takes, and what is left of the source.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/file_job_fixture.h"
#include "cipher/keystream.h"
#include "platform/dos_files.h"

namespace quillock::cipher::testing {
namespace {

using NameList = std::vector<std::string>;

class FileJobRoundTrip : public JobDirectoryTest, public ::testing::WithParamInterface<int> {};

TEST_P(FileJobRoundTrip, EncryptThenDecryptGivesTheOriginalAndTheFormatExactly) {
  const auto level = static_cast<uint8_t>(GetParam());
  for (size_t size : {0, 1, 5119, 5120, 5121, 10240, 12345, 70001}) {
    SCOPED_TRACE(size);
    const Bytes plain = RandomBytes(size, static_cast<uint32_t>(size * 7 + level));
    Make("DATA.BIN", plain);
    RecordingReporter encrypting;
    const JobOutcome encryption =
        FileJob(Request("DATA.BIN", Direction::kEncrypt, level), encrypting);
    ASSERT_EQ(encryption.end, JobEnd::Done);
    EXPECT_FALSE(encryption.headerLevel);
    EXPECT_EQ(Contents("DATA.BIN"), Encrypted(plain, kPassword, level));

    // The level asked for does not count: the header's does.
    RecordingReporter decrypting;
    const JobOutcome decryption =
        FileJob(Request("DATA.BIN", Direction::kDecrypt, level == 1 ? 2 : 1), decrypting);
    ASSERT_EQ(decryption.end, JobEnd::Done);
    EXPECT_EQ(Contents("DATA.BIN"), plain);
    EXPECT_EQ(decryption.headerLevel, level);
    EXPECT_EQ(Names(), NameList{"DATA.BIN"});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, FileJobRoundTrip, ::testing::Range(1, 6));

TEST_F(JobDirectoryTest, ASeedGivenDirectlyActsAsThePasswordItHashesTo) {
  const Bytes plain = RandomBytes(6000, 8);
  Make("DATA.BIN", plain);
  RecordingReporter reporter;
  JobRequest request = Request("DATA.BIN", Direction::kEncrypt, 5);
  request.password = "NOT THIS ONE";  // the seed counts, not the password
  request.seed = static_cast<uint32_t>(PasswordHash(kPassword));
  ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
  EXPECT_EQ(Contents("DATA.BIN"), Encrypted(plain, kPassword, 5));
  request.direction = Direction::kDecrypt;
  ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
  EXPECT_EQ(Contents("DATA.BIN"), plain);
}

// The header's signature is the request's: a file written under another
// one is not encrypted for a job that looks for the program's own.
TEST_F(JobDirectoryTest, TheSignatureComesWithTheRequest) {
  const Bytes plain = RandomBytes(700, 21);
  Make("DATA.BIN", plain);
  RecordingReporter reporter;
  JobRequest request = Request("DATA.BIN");
  request.signature = "Other";
  ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
  EXPECT_EQ(Contents("DATA.BIN").substr(0, 8), Bytes("Other\0\0\0", 8));

  EXPECT_EQ(FileJob(Request("DATA.BIN", Direction::kDecrypt), reporter).end, JobEnd::NotEncrypted);
  request.direction = Direction::kDecrypt;
  const JobOutcome outcome = FileJob(request, reporter);
  ASSERT_EQ(outcome.end, JobEnd::Done);
  EXPECT_EQ(outcome.headerLevel, 1);
  EXPECT_EQ(Contents("DATA.BIN"), plain);
}

TEST_F(JobDirectoryTest, ReportsTheLevelAPercentagePerChunkAndCompletionOnlyAtTheEnd) {
  using Events = std::vector<std::string>;
  const struct {
    const char* what;
    size_t plainSize;
    Direction direction;
    Events events;
  } cases[] = {
      {"empty", 0, Direction::kEncrypt, {"level 1", "complete", "erasing"}},
      {"one full chunk",
       kChunkSize,
       Direction::kEncrypt,
       {"level 1", "progress 100", "complete", "erasing"}},
      {"eighths round halves up",
       8 * kChunkSize,
       Direction::kEncrypt,
       {"level 1", "progress 13", "progress 25", "progress 38", "progress 50", "progress 63",
        "progress 75", "progress 88", "progress 100", "complete", "erasing"}},
      // Decrypting, the size counts the header but the bytes done do not.
      {"decrypt 1000 of 1012",
       1000,
       Direction::kDecrypt,
       {"level 1", "progress 99", "complete", "erasing"}},
      {"decrypt three chunks",
       3 * kChunkSize,
       Direction::kDecrypt,
       {"level 1", "progress 33", "progress 67", "progress 100", "complete", "erasing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes plain = RandomBytes(c.plainSize, 9);
    Make("DATA.BIN", c.direction == Direction::kEncrypt ? plain : Encrypted(plain, kPassword, 1));
    RecordingReporter reporter;
    ASSERT_EQ(FileJob(Request("DATA.BIN", c.direction), reporter).end, JobEnd::Done);
    EXPECT_EQ(reporter.events, c.events);
    EXPECT_EQ(reporter.polls, static_cast<int>((c.plainSize + kChunkSize - 1) / kChunkSize));
  }
}

TEST_F(JobDirectoryTest, EscInALaterChunkLeavesTheSourceAndRemovesThePartialResult) {
  const Bytes plain = RandomBytes(4 * kChunkSize, 10);
  Make("DATA.BIN", plain);
  RecordingReporter reporter;
  reporter.breakAtPoll = 3;
  EXPECT_EQ(FileJob(Request("DATA.BIN"), reporter).end, JobEnd::UserBreak);
  EXPECT_EQ(reporter.events,
            (std::vector<std::string>{"level 1", "progress 25", "progress 50", "user break"}));
  EXPECT_EQ(Contents("DATA.BIN"), plain);
  EXPECT_EQ(Names(), NameList{"DATA.BIN"});
}

// The names are exchanged before the erasure: the name holds the complete
// result, and the temporary name the whole source.
TEST_F(JobDirectoryTest, WhenTheErasureStartsTheNameHoldsTheResultAndTheSourceIsWhole) {
  const Bytes plain = RandomBytes(23456, 11);
  Make("REPORT.TXT", plain);
  RecordingReporter reporter;
  Bytes sourceThen, tempThen;
  NameList namesThen;
  reporter.onErasing = [&] {
    sourceThen = Contents(kTemp);
    tempThen = Contents("REPORT.TXT");
    namesThen = Names();
  };
  ASSERT_EQ(FileJob(Request("REPORT.TXT"), reporter).end, JobEnd::Done);
  EXPECT_EQ(sourceThen, plain);
  EXPECT_EQ(tempThen, Encrypted(plain, kPassword, 1));
  EXPECT_EQ(namesThen, (NameList{kTemp, "REPORT.TXT"}));
  EXPECT_EQ(Names(), NameList{"REPORT.TXT"});
}

TEST_F(JobDirectoryTest, TheErasedSourceEndsAsTheMarkerBeforeItIsDeleted) {
  Make("REPORT.TXT", RandomBytes(12000, 12));
  // A second name for the source's data shows what was written into it last;
  // only a forced job goes ahead on a file with another link.
  const std::string keep = base_ + "/KEEP";
  ASSERT_EQ(link(Host("REPORT.TXT").c_str(), keep.c_str()), 0);
  RecordingReporter reporter;
  JobRequest request = Request("REPORT.TXT");
  request.force = true;
  ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
  EXPECT_EQ(ReadHost(keep), Bytes("\x0dSorry Charlie", 14));
  struct stat st {};
  ASSERT_EQ(stat(keep.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);  // the source's name is gone
}

TEST_F(JobDirectoryTest, LeftoverTemporaryFilesAreNeverCut) {
  Make(kTemp, "only copy of an earlier job");
  Make("$$$$$$$1.$$$", "another one");
  const Bytes plain = RandomBytes(9000, 13);
  Make("REPORT.TXT", plain);
  RecordingReporter reporter;
  Bytes tempThen;
  reporter.onErasing = [&] { tempThen = Contents("$$$$$$$2.$$$"); };
  ASSERT_EQ(FileJob(Request("REPORT.TXT"), reporter).end, JobEnd::Done);
  EXPECT_EQ(tempThen, plain);
  EXPECT_EQ(Contents(kTemp), "only copy of an earlier job");
  EXPECT_EQ(Contents("$$$$$$$1.$$$"), "another one");
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(Names(), (NameList{kTemp, "$$$$$$$1.$$$", "REPORT.TXT"}));
}

// A search lists neither dangling links nor FIFOs, but neither may be
// written through or cut: the job passes over them to the next free name.
TEST_F(JobDirectoryTest, UnlistedEntriesUnderTheTemporaryNameArePassedOver) {
  ASSERT_EQ(symlink("nowhere", Host(kTemp).c_str()), 0);
  ASSERT_EQ(mkfifo(Host("$$$$$$$1.$$$").c_str(), 0600), 0);
  const Bytes plain = RandomBytes(6000, 15);
  Make("REPORT.TXT", plain);
  RecordingReporter reporter;
  Bytes tempThen;
  reporter.onErasing = [&] { tempThen = Contents("$$$$$$$2.$$$"); };
  ASSERT_EQ(FileJob(Request("REPORT.TXT"), reporter).end, JobEnd::Done);
  EXPECT_EQ(tempThen, plain);
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
  struct stat st {};
  ASSERT_EQ(lstat(Host(kTemp).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(Host("$$$$$$$1.$$$").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(access(Host("nowhere").c_str(), F_OK), 0);
  EXPECT_EQ(platform::IoResult(), 0);
}

TEST_F(JobDirectoryTest, ASourceNamedLikeTheTemporaryFileIsTransformedNotLost) {
  const Bytes plain = RandomBytes(7777, 14);
  Make(kTemp, plain);
  RecordingReporter reporter;
  NameList namesThen;
  Bytes sourceThen;
  reporter.onErasing = [&] {
    namesThen = Names();
    sourceThen = Contents("$$$$$$$1.$$$");
  };
  ASSERT_EQ(FileJob(Request(kTemp), reporter).end, JobEnd::Done);
  EXPECT_EQ(namesThen, (NameList{kTemp, "$$$$$$$1.$$$"}));
  EXPECT_EQ(sourceThen, plain);
  EXPECT_EQ(Contents(kTemp), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(Names(), NameList{kTemp});
  ASSERT_EQ(FileJob(Request(kTemp, Direction::kDecrypt), reporter).end, JobEnd::Done);
  EXPECT_EQ(Contents(kTemp), plain);
}

TEST_F(JobDirectoryTest, TheTemporaryNameIsTheFirstFreeOneBesideTheFile) {
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  // The temporary file the job made, as the erasure of its source begins.
  const auto temporaryOf = [&](const std::string& typed, const std::string& dir) {
    const Bytes plain = RandomBytes(3000, 12);
    Make(dir + "FILE.TXT", plain);
    const NameList before = NamesIn(Host(dir));
    NameList during;
    RecordingReporter reporter;
    reporter.onErasing = [&] { during = NamesIn(Host(dir)); };
    EXPECT_EQ(FileJob(Request(typed), reporter).end, JobEnd::Done);
    EXPECT_EQ(NamesIn(Host(dir)), before);
    EXPECT_EQ(Contents(dir + "FILE.TXT"), Encrypted(plain, kPassword, 1));
    NameList added;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
  };
  EXPECT_EQ(temporaryOf("SUB\\FILE.TXT", "SUB/"), NameList{kTemp});
  ASSERT_EQ(mkdir(Host("SUB/$$$$$$$$.$$$").c_str(), 0755), 0);  // a directory counts too
  for (const char* name : {"$$$$$$$1.$$$", "$$$$$$$3.$$$", "$$$$$$12.$$$", "X$$$$$$2.$$$",
                           "$$$$$$02.$$$", "$$$$$$$2.$$"})
    Make(std::string("SUB/") + name, "x");
  EXPECT_EQ(temporaryOf("SUB\\FILE.TXT", "SUB/"), NameList{"$$$$$$$2.$$$"});
  EXPECT_EQ(temporaryOf("FILE.TXT", ""), NameList{kTemp});
  EXPECT_EQ(platform::IoResult(), 0);
}

TEST_F(JobDirectoryTest, ADrivePrefixedSourceGetsItsTemporaryFileInItsOwnDirectory) {
  const std::string dosRoot = platform::CurrentDirectory();
  const std::string elsewhere = base_ + "/ELSE";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  for (const std::string& name : {dosRoot + "\\REPORT.TXT", std::string("..\\JOB\\REPORT.TXT")}) {
    SCOPED_TRACE(name);
    const Bytes plain = RandomBytes(6000, 15);
    Make("REPORT.TXT", plain);
    RecordingReporter reporter;
    NameList here, there;
    reporter.onErasing = [&] {
      here = NamesIn(root_);
      there = NamesIn(elsewhere);
    };
    ASSERT_EQ(FileJob(Request(name), reporter).end, JobEnd::Done);
    EXPECT_EQ(here, (NameList{kTemp, "REPORT.TXT"}));
    EXPECT_EQ(there, NameList{});
    EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
    EXPECT_EQ(Names(), NameList{"REPORT.TXT"});
  }
}

TEST_F(JobDirectoryTest, TheResultKeepsTheHostNameOfTheSource) {
  const struct {
    const char* host;
    const char* typed;
  } cases[] = {{"report.txt", "REPORT.TXT"}, {"Quarterly report.txt", "QUARTE~1.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Bytes plain = RandomBytes(3000, 16);
    Make(c.host, plain);
    RecordingReporter reporter;
    ASSERT_EQ(FileJob(Request(c.typed), reporter).end, JobEnd::Done);
    EXPECT_EQ(Names(), NameList{c.host});
    EXPECT_EQ(Contents(c.host), Encrypted(plain, kPassword, 1));
    ASSERT_EQ(unlink(Host(c.host).c_str()), 0);
  }
}

TEST_F(JobDirectoryTest, ALinkedSourceIsTransformedAtItsTargetAndTheLinkStays) {
  const std::string target = base_ + "/TARGET";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  const Bytes plain = RandomBytes(8000, 17);
  WriteHost(target + "/REAL.TXT", plain);
  ASSERT_EQ(symlink((target + "/REAL.TXT").c_str(), Host("LINK.TXT").c_str()), 0);
  RecordingReporter reporter;
  NameList here, there;
  reporter.onErasing = [&] {
    here = Names();
    there = NamesIn(target);
  };
  ASSERT_EQ(FileJob(Request("LINK.TXT"), reporter).end, JobEnd::Done);
  EXPECT_EQ(here, NameList{"LINK.TXT"});
  EXPECT_EQ(there, (NameList{kTemp, "REAL.TXT"}));
  struct stat st {};
  ASSERT_EQ(lstat(Host("LINK.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadHost(target + "/REAL.TXT"), Encrypted(plain, kPassword, 1));
  EXPECT_EQ(NamesIn(target), NameList{"REAL.TXT"});
}

// With the entry a listing found, the job works on that host name and looks
// nothing up: the temporary names are tried beside the file itself (a link's
// target), passing over what stands there, and a name gone since the listing
// is refused before anything is made.
TEST_F(JobDirectoryTest, AJobOnAListedEntryWorksOnThatHostName) {
  const std::string target = base_ + "/TARGET";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  WriteHost(target + "/" + kTemp, "only copy of an earlier job");
  ASSERT_EQ(symlink("nowhere", (target + "/$$$$$$$1.$$$").c_str()), 0);
  ASSERT_EQ(symlink((target + "/Real File.txt").c_str(), Host("link.txt").c_str()), 0);
  const struct {
    std::string host;  // the listed name, in the job's directory
    std::string file;  // the host path that holds the data
    std::string temporary;
  } cases[] = {
      {"Quarterly report.txt", root_ + "/Quarterly report.txt", kTemp},
      {"what?.txt", root_ + "/what?.txt", kTemp},
      {"link.txt", target + "/Real File.txt", "$$$$$$$2.$$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Bytes plain = RandomBytes(6000, 18);
    WriteHost(c.file, plain);
    const std::string dir = c.file.substr(0, c.file.rfind('/'));
    const NameList before = Names();
    NameList beside = NamesIn(dir);
    beside.push_back(c.temporary);
    std::sort(beside.begin(), beside.end());
    JobRequest request = Request("SHOWN.TXT");  // the DOS name is only shown
    request.entry = platform::HostEntry{root_, c.host};
    RecordingReporter reporter;
    NameList besideThen;
    reporter.onErasing = [&] { besideThen = NamesIn(dir); };
    ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
    EXPECT_EQ(besideThen, beside);
    EXPECT_EQ(ReadHost(c.file), Encrypted(plain, kPassword, 1));
    EXPECT_EQ(Names(), before);
    request.direction = Direction::kDecrypt;
    ASSERT_EQ(FileJob(request, reporter).end, JobEnd::Done);
    EXPECT_EQ(ReadHost(c.file), plain);
  }
  EXPECT_EQ(ReadHost(target + "/" + kTemp), "only copy of an earlier job");

  JobRequest gone = Request("GONE.TXT");
  gone.entry = platform::HostEntry{root_, "gone.txt"};
  RecordingReporter reporter;
  const NameList before = Names();
  EXPECT_EQ(FileJob(gone, reporter).end, JobEnd::AccessDenied);
  EXPECT_EQ(reporter.events, std::vector<std::string>{"access denied"});
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(platform::IoResult(), 0);
}

// A private file must not come back readable by others, nor a script lose
// its execute bit; while the job runs, the partial result is the owner's alone.
TEST_F(JobDirectoryTest, TheResultKeepsThePermissionsOfTheSource) {
  const mode_t savedMask = umask(022);
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t{07777};
  };
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0604}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
    const Bytes plain = RandomBytes(3 * kBlockSize, 18);
    Make("PLANS.TXT", plain);
    ASSERT_EQ(chmod(Host("PLANS.TXT").c_str(), mode), 0);
    for (Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
      const int way = static_cast<int>(direction);
      RecordingReporter reporter;
      mode_t whileRunning = 07777;
      reporter.onPoll = [&](int) { whileRunning = modeOf(Host(kTemp)); };
      ASSERT_EQ(FileJob(Request("PLANS.TXT", direction), reporter).end, JobEnd::Done);
      EXPECT_EQ(whileRunning & 077, 0u) << "direction " << way;
      EXPECT_EQ(modeOf(Host("PLANS.TXT")), mode) << "direction " << way;
    }
    EXPECT_EQ(Contents("PLANS.TXT"), plain);
  }
  umask(savedMask);
  // Run by root on someone else's file, the result stays that user's.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Host("PLANS.TXT").c_str(), 4321, 4322), 0);
    RecordingReporter reporter;
    ASSERT_EQ(FileJob(Request("PLANS.TXT"), reporter).end, JobEnd::Done);
    struct stat st {};
    ASSERT_EQ(stat(Host("PLANS.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t{07777};
}

// With no mask at all, nothing but the source's own bits decides: a private
// file stays private, and the partial result is the owner's alone.
TEST_F(JobDirectoryTest, UnderAnEmptyUmaskAPrivateFileStaysPrivate) {
  const mode_t savedMask = umask(0);
  const Bytes plain = RandomBytes(2 * kBlockSize, 19);
  Make("DIARY.TXT", plain);
  ASSERT_EQ(chmod(Host("DIARY.TXT").c_str(), 0600), 0);
  for (Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
    RecordingReporter reporter;
    mode_t whileRunning = 07777;
    reporter.onPoll = [&](int) { whileRunning = ModeOf(Host(kTemp)); };
    ASSERT_EQ(FileJob(Request("DIARY.TXT", direction), reporter).end, JobEnd::Done);
    EXPECT_EQ(whileRunning, mode_t{0600});
    EXPECT_EQ(ModeOf(Host("DIARY.TXT")), mode_t{0600});
  }
  EXPECT_EQ(Contents("DIARY.TXT"), plain);
  umask(savedMask);
}

// Someone who may not give the result the source's group (not a member of
// it) leaves it in a group of their own, which then gets no more than others
// have: members of the wrong group must not gain what the right one had.
// Run by root as another user, on that user's file in a group they are not in.
TEST_F(JobDirectoryTest, WithoutTheSourcesGroupTheGroupGetsNoMoreThanOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file in a group its owner is not in";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kForeignGroup = 4322;
  const mode_t savedMask = umask(0);
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  const struct {
    mode_t source;
    mode_t result;
  } cases[] = {{0664, 0644}, {0660, 0600}, {0604, 0604}, {0600, 0600}, {0674, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.source);
    Make("SHARED.TXT", RandomBytes(3000, 20));
    ASSERT_EQ(chown(Host("SHARED.TXT").c_str(), kUser, kForeignGroup), 0);
    ASSERT_EQ(chmod(Host("SHARED.TXT").c_str(), c.source), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(3);
      RecordingReporter reporter;
      _exit(FileJob(Request("SHARED.TXT"), reporter).end == JobEnd::Done ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    ASSERT_EQ(stat(Host("SHARED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_NE(st.st_gid, kForeignGroup);
    EXPECT_EQ(st.st_mode & 07777, c.result);
    ASSERT_EQ(unlink(Host("SHARED.TXT").c_str()), 0);
  }
  umask(savedMask);
}

TEST(CompletionPercent, RoundsHalvesUpForAnySizeAndNeverDividesByZero) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t done, size;
    int percent;
  } cases[] = {
      {5120, 8192, 63},
      {0, 10, 0},
      {1, 200, 1},
      {1, 201, 0},
      {1000, 1012, 99},
      {5120, 5132, 100},
      {7, 0, 100},
      {0, 0, 100},
      {7, -1, 100},
      {3 * kGiB, 5 * kGiB, 60},
      {5 * kGiB, 5 * kGiB + 12, 100},
      {kGiB, 9 * kGiB, 11},
      {kMax / 2, kMax, 50},
      {kMax, kMax, 100},
      {kMax / 1000, kMax, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompletionPercent(c.done, c.size), c.percent) << c.done << " of " << c.size;
}

}  // namespace
}  // namespace quillock::cipher::testing
