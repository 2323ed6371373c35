// A sparse file through the real program, stopped by the fault shim once its
// zeros are on the disk: every byte of its data is zero, its holes are still
// holes (the wipe took no more disk than the data had), and the result
// decrypts to the file bit for bit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_support.h"
#include "fault/shim_support.h"
#include "support/scratch_dir.h"

namespace quillock::fault::testing {
namespace {

using cli::testing::Outcome;
using cli::testing::RunQuillock;
using quillock::testing::ScratchDirectory;

constexpr off_t kMiB = 1024 * 1024;

// The data of the file: three stretches of pseudo-random bytes between holes,
// and a hole at the end.
const std::vector<std::pair<off_t, off_t>> kData = {
    {0, kMiB}, {9 * kMiB + 4096, kMiB / 2}, {20 * kMiB, 3 * kMiB / 2}};
constexpr off_t kSize = 32 * kMiB;

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Writes the data at their places and leaves the rest as holes; the whole
// file as it reads.
std::string MakeSparse(const std::string& path) {
  std::string whole(static_cast<std::size_t>(kSize), '\0');
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  unsigned seed = 1;
  for (const auto& [at, length] : kData) {
    const std::string bytes = RandomBytes(static_cast<std::size_t>(length), seed++);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    whole.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
  }
  EXPECT_EQ(ftruncate(fd, kSize), 0);
  EXPECT_EQ(fsync(fd), 0);
  close(fd);
  return whole;
}

off_t DataBytes() {
  off_t total = 0;
  for (const auto& stretch : kData) total += stretch.second;
  return total;
}

// The descriptor of the stopped program that holds the file `inode`, by
// its /proc path; empty when there is none.
std::string DescriptorOf(pid_t pid, ino_t inode) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (const dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_ino == inode) {
      found = path;
    }
  }
  closedir(d);
  return found;
}

TEST(SparseWipe, OnlyTheDataIsZeroedAndTheResultHoldsEveryByte) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  ScratchDirectory keys{ScratchDirectory::kStayHere};
  keys.Write("pw.key", "SECRET\n");
  const std::string path = dir / "sparse.bin";
  const std::string plain = MakeSparse(path);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  if (before.st_blocks * 512 >= kSize / 2) GTEST_SKIP() << "this filesystem keeps no holes";

  // The second flush is the one of the zeros: the result's came first.
  PausedRun run = StartPaused({"encrypt", "--password-file", keys / "pw.key", "sparse.bin"},
                              dir.Path(), {.pause = "fdatasync:2:after"});
  ASSERT_TRUE(run.stopped) << run.end.err;
  const std::string held = DescriptorOf(run.child.pid, before.st_ino);
  EXPECT_FALSE(held.empty()) << "the program holds the original no more";
  if (!held.empty()) {
    const int fd = open(held.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    struct stat during {};
    EXPECT_EQ(fstat(fd, &during), 0);
    EXPECT_EQ(during.st_size, kSize);
    // The data's blocks and no more (a block or so of slack per stretch).
    EXPECT_LE(during.st_blocks * 512, DataBytes() + 64 * 1024);
    std::string now(static_cast<std::size_t>(kSize), 'x');
    EXPECT_EQ(pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(kSize));
    EXPECT_EQ(now.find_first_not_of('\0'), std::string::npos) << "a byte of the original is left";
    close(fd);
  }
  const Outcome encrypted = Resume(run);
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;

  // The result is dense: encrypted zeros are no zeros.
  struct stat result {};
  ASSERT_EQ(stat(path.c_str(), &result), 0);
  EXPECT_GE(result.st_blocks * 512, kSize);
  EXPECT_NE(dir.Read("sparse.bin").substr(2 * kMiB, 4096), std::string(4096, '\0'));
  const Outcome decrypted = RunQuillock(
      {"decrypt", "--force", "--password-file", keys / "pw.key", "sparse.bin"}, dir.Path());
  ASSERT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_TRUE(dir.Read("sparse.bin") == plain) << "the decrypted file differs";
}

}  // namespace
}  // namespace quillock::fault::testing
