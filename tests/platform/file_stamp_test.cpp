#include <gtest/gtest.h>

#include <functional>

#include "platform/bound_files.h"

namespace quillock::platform {
namespace {

// A file counts as unchanged only when every field of its stamp is the same:
// a new version saved with the old time, or appended to within the same
// tick, differs in one field only.
TEST(FileStampTest, AnyFieldThatDiffersIsAChange) {
  FileStamp before;
  before.device = 7;
  before.inode = 42;
  before.size = 1000;
  before.modifiedSec = 100;
  before.modifiedNsec = 5;
  before.changedSec = 200;
  before.changedNsec = 6;
  before.links = 1;
  const struct {
    const char* field;
    std::function<void(FileStamp&)> change;
    bool sameFile;
  } cases[] = {
      {"device", [](FileStamp& s) { ++s.device; }, false},
      {"inode", [](FileStamp& s) { ++s.inode; }, false},
      {"size", [](FileStamp& s) { ++s.size; }, true},
      {"modification seconds", [](FileStamp& s) { ++s.modifiedSec; }, true},
      {"modification nanoseconds", [](FileStamp& s) { ++s.modifiedNsec; }, true},
      {"change seconds", [](FileStamp& s) { ++s.changedSec; }, true},
      {"change nanoseconds", [](FileStamp& s) { ++s.changedNsec; }, true},
      {"links", [](FileStamp& s) { ++s.links; }, true},
  };
  EXPECT_TRUE(before.Unchanged(before));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    FileStamp after = before;
    c.change(after);
    EXPECT_FALSE(after.Unchanged(before));
    EXPECT_FALSE(before.Unchanged(after));
    EXPECT_EQ(after.SameFile(before), c.sameFile);
  }
}

}  // namespace
}  // namespace quillock::platform
