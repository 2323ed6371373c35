// The operations on an open file, on a file created in a held directory as
// the job creates its temporary file.
#include "platform/bound_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/scratch_dir.h"

namespace quillock::platform {
namespace {

TEST(FileOps, ReadWriteCutAndCloseOnAnOpenFile) {
  quillock::testing::ScratchDirectory scratch(quillock::testing::ScratchDirectory::kStayHere);
  HostDirectory dir;
  ASSERT_TRUE(TryOpenHostDirectory(dir, scratch.Path().string()).Ok());
  DosFile file;
  ASSERT_TRUE(TryCreateEntry(file, dir, "data.bin").Ok());
  ASSERT_TRUE(TryBlockWrite(file, "0123456", 7).Ok());
  ASSERT_TRUE(TryRewind(file).Ok());
  char buffer[8];
  int64_t count = -1;
  ASSERT_TRUE(TryBlockRead(file, buffer, 5, count).Ok());
  EXPECT_EQ(count, 5);
  ASSERT_TRUE(TryBlockRead(file, buffer, 5, count).Ok());
  EXPECT_EQ(count, 2) << "fewer at the end";
  ASSERT_TRUE(TryBlockRead(file, buffer, 5, count).Ok());
  EXPECT_EQ(count, 0);

  // Cut where reading stopped.
  ASSERT_TRUE(TryRewind(file).Ok());
  ASSERT_TRUE(TryBlockRead(file, buffer, 3, count).Ok());
  ASSERT_TRUE(TryCutFile(file, 3).Ok());
  ASSERT_TRUE(TryFlushFile(file).Ok());

  EXPECT_TRUE(TryCloseFile(file).Ok());
  EXPECT_EQ(TryCloseFile(file).dosCode, dos_error::kInvalidHandle) << "closed once";
  EXPECT_EQ(TryBlockWrite(file, "x", 1).dosCode, dos_error::kInvalidHandle);
  EXPECT_EQ(scratch.Read("data.bin"), "012");
}

}  // namespace
}  // namespace quillock::platform
