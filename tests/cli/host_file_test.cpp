// What the command line looks at in a file named by a host path before a job starts on it.
#include "platform/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "cli/cli_test_support.h"
#include "platform/dos_files.h"
#include "support/io_kind_print.h"

namespace quillock::platform {
namespace {

// One look, with directories of its own.
HostFile Inspect(std::string_view hostPath) {
  NamedDirectories directories;
  return InspectHostFile(hostPath, directories);
}

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;

class HostFileTest : public ::testing::Test {
 protected:
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

TEST_F(HostFileTest, InspectsWhatIsThere) {
  dir_.Write("file.txt", "12345");
  dir_.Write("locked.txt", "x");
  chmod((dir_ / "locked.txt").c_str(), 0444);
  fs::create_directories(dir_ / "folder");
  fs::create_symlink("missing-target", dir_ / "dangling");

  const HostFile file = Inspect(dir_ / "file.txt");
  EXPECT_EQ(file.kind, HostFileKind::kRegular);
  EXPECT_EQ(file.size, 5);
  EXPECT_FALSE(file.readOnly);
  EXPECT_TRUE(file.directoryWritable);
  EXPECT_EQ(file.directory, fs::canonical(dir_.Path()).string());
  EXPECT_TRUE(Inspect(dir_ / "locked.txt").readOnly);
  EXPECT_EQ(Inspect(dir_ / "folder").kind, HostFileKind::kDirectory);
  EXPECT_EQ(Inspect(dir_ / "dangling").kind, HostFileKind::kMissing);
  EXPECT_EQ(Inspect(dir_ / "file.txt/below").kind, HostFileKind::kMissing);
  EXPECT_EQ(Inspect("").kind, HostFileKind::kMissing);
  EXPECT_EQ(IoResult(), 0) << "no failure is left pending";
}

TEST_F(HostFileTest, ReadsTheStartOfReadOnlyFilesToo) {
  dir_.Write("locked.txt", quillock::testing::HeaderBytes('3') + "body");
  chmod((dir_ / "locked.txt").c_str(), 0444);
  uint8_t buffer[12];
  int64_t count = 0;
  EXPECT_TRUE(ReadHostFileStart(dir_ / "locked.txt", buffer, count).Ok());
  EXPECT_EQ(count, 12);
  EXPECT_EQ(buffer[9], '3');
  const IoStatus missing = ReadHostFileStart(dir_ / "nothere", buffer, count);
  EXPECT_EQ(missing.kind, IoKind::kNotFound);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(missing.reason.empty());
}

}  // namespace
}  // namespace quillock::platform
