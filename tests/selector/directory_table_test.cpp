/*
 * Exercises LoadDirectory against real files in a scratch directory and reads the result back
 * through the shared table: its count, its incomplete flag and its entries, numbered from 1.
 * LoadDirectory takes no path, so the tests depend on the scratch directory being the one it
 * reads. Each test creates its files first, loads, and then compares names, sizes, dates and
 * marks; some change the directory and load again to see that nothing old remains.
 */
#include "selector/directory_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "state/program_state.h"
#include "support/scratch_dir.h"

namespace quillock::selector {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using quillock::testing::SetLocalTime;

class DirectoryTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::InitProgramState();
    // The table is shared state, so a count left by an earlier test would otherwise carry over
    // into this one.
    Table().fileCount = 0;
  }
  int16_t FileCount() const { return Table().fileCount; }
  ScratchDirectory dir;
};

TEST_F(DirectoryTableTest, NoOrdinaryFilesGivesAnEmptyTable) {
  fs::create_directory(dir.Path() / "SUBDIR");
  dir.Write(".hidden", "not listed");
  // The stale count, and the flag preset to the wrong answer, show that LoadDirectory sets both
  // itself.
  Table().fileCount = 7;
  bool empty = false;
  LoadDirectory(empty);
  EXPECT_TRUE(empty);
  EXPECT_EQ(FileCount(), 0);
  EXPECT_FALSE(Table().incomplete);
}

TEST_F(DirectoryTableTest, SplitsNamesAtTheFirstPointInSearchOrder) {
  dir.Write("README", "read me");
  dir.Write("A.B", "ab");
  dir.Write("ZIP.TAR.GZ", "x");  // no 8.3 name: listed under its alias
  dir.Write("EMPTY.DAT");
  fs::create_directory(dir.Path() / "DOCS");
  bool empty = true;
  LoadDirectory(empty);
  EXPECT_FALSE(empty);
  ASSERT_EQ(FileCount(), 4);
  // Entries are expected in name order, not in the order written: EMPTY.DAT is written last but
  // comes second. README has no point, so its extension is empty.
  struct Expected {
    const char* name;
    const char* extension;
    int64_t size;
  } expected[] = {{"A", "B", 2}, {"EMPTY", "DAT", 0}, {"README", "", 7}, {"ZIPTAR~1", "GZ", 1}};
  for (int n = 1; n <= 4; ++n) {
    const FileEntry& e = Entry(n);
    EXPECT_EQ(e.name, expected[n - 1].name) << n;
    EXPECT_EQ(e.extension, expected[n - 1].extension) << n;
    EXPECT_EQ(e.size, expected[n - 1].size) << n;
    EXPECT_FALSE(e.selected) << n;
  }
  // The name the batch hands to the file services names the same file.
  EXPECT_EQ(FullFileName(Entry(3)), "README.");
  EXPECT_EQ(FullFileName(Entry(1)), "A.B");
}

TEST_F(DirectoryTableTest, KeepsMonthDayTimeAndTheYearsLastTwoDigits) {
  struct Case {
    const char* file;
    int year, month, day, hour, minute;
    const char* shownYear;
  } cases[] = {{"A.TXT", 2005, 2, 1, 9, 41, "05"},
               {"B.TXT", 1991, 7, 3, 23, 59, "91"},
               {"C.TXT", 2003, 12, 31, 0, 0, "03"},
               {"D.TXT", 1980, 1, 1, 12, 30, "80"}};
  // The file names sort in the order of the cases, which lets entry n be compared with cases[n -
  // 1].
  for (const Case& c : cases)
    SetLocalTime(dir.Write(c.file, "x"), c.year, c.month, c.day, c.hour, c.minute);
  bool empty = true;
  LoadDirectory(empty);
  ASSERT_EQ(FileCount(), 4);
  for (int n = 1; n <= 4; ++n) {
    const Case& c = cases[n - 1];
    const FileEntry& e = Entry(n);
    EXPECT_EQ(e.month, c.month) << c.file;
    EXPECT_EQ(e.day, c.day) << c.file;
    EXPECT_EQ(e.hour, c.hour) << c.file;
    EXPECT_EQ(e.minute, c.minute) << c.file;
    EXPECT_EQ(e.year, c.shownYear) << c.file;
  }
}

TEST_F(DirectoryTableTest, ReloadingClearsMarksAndShowsTheDirectoryAsItIsNow) {
  dir.Write("ONE.TXT", "1");
  dir.Write("TWO.TXT", "22");
  bool empty = true;
  LoadDirectory(empty);
  ASSERT_EQ(FileCount(), 2);
  Entry(1).selected = true;
  Entry(2).selected = true;
  ASSERT_EQ(SelectedCount(), 2);
  // One file goes and one comes, so the count stays 2 and only the names can reveal a stale table.
  // TWO is entry 2 both times and must still lose its mark.
  fs::remove(dir.Path() / "ONE.TXT");
  dir.Write("THREE.TXT", "333");
  LoadDirectory(empty);
  ASSERT_EQ(FileCount(), 2);
  EXPECT_EQ(Entry(1).name, "THREE");
  EXPECT_EQ(Entry(2).name, "TWO");
  EXPECT_FALSE(Entry(1).selected);
  EXPECT_FALSE(Entry(2).selected);
  EXPECT_EQ(SelectedCount(), 0);  // counted from the marks, so it cannot stay behind
}

TEST_F(DirectoryTableTest, SizesPastFourGibibytesAreKeptWhole) {
  // Cut to 32 bits, this size would read 705,032,704.
  const int64_t size = 5'000'000'000;  // sparse: takes no room on the disk
  fs::resize_file(dir.Write("HUGE.IMG"), static_cast<std::uintmax_t>(size));
  bool empty = true;
  LoadDirectory(empty);
  ASSERT_EQ(FileCount(), 1);
  EXPECT_EQ(Entry(1).size, size);
}

TEST_F(DirectoryTableTest, HoldsTheFirstFiveHundredFilesAndSaysThereWereMore) {
  for (int n = 1; n <= 501; ++n) {
    // Counting from 1001 keeps the numbers four digits wide, so name order is number order: entry
    // 500 is F1500, and F1501 is the file left out.
    std::string name = std::to_string(1000 + n);
    name.insert(0, 1, 'F');
    name.append(".DAT");
    dir.Write(name);
  }
  bool empty = true;
  LoadDirectory(empty);
  EXPECT_FALSE(empty);
  EXPECT_EQ(FileCount(), 500);
  EXPECT_TRUE(Table().incomplete);
  EXPECT_EQ(Entry(500).name, "F1500");
  // Exactly as many as fit: complete.
  fs::remove(dir.Path() / "F1501.DAT");
  // The flag is still set from the load before, so this load has to clear it.
  LoadDirectory(empty);
  EXPECT_EQ(FileCount(), 500);
  EXPECT_FALSE(Table().incomplete);
}

}  // namespace
}  // namespace quillock::selector
