// Host paths typed in a shell, and the DOS names that reach exactly those files.
#include "platform/dos_host_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "cli/cli_test_support.h"
#include "platform/dos_files.h"

namespace quillock::platform {
namespace {

namespace fs = std::filesystem;
using cli::testing::TempDir;

class DosHostPathTest : public ::testing::Test {
 protected:
  // What the file services read through the DOS name: the file it reaches.
  std::string ReadThroughDos(const std::string& hostPath) {
    std::string reason;
    const std::string dos = DosNameOfHostFile(hostPath, reason);
    if (dos.empty()) return "<none: " + reason + ">";
    DosFile file;
    if (!OpenFile(file, dos)) return "<cannot open " + dos + ">";
    std::string content(4096, '\0');
    const int64_t n = BlockRead(file, content.data(), static_cast<int64_t>(content.size()));
    CloseFile(file);
    // BlockRead may return fewer bytes than asked, or a negative count, which becomes an empty
    // string here. Only the first 4096 bytes of a file are compared.
    content.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return content;
  }
  TempDir dir_;
};

// The names are chosen to collide: two differ only in case, and REPORT~1.TXT looks like the short
// name DOS would give the long one. Distinct contents show which file was really reached.
TEST_F(DosHostPathTest, ReachesTheFileTheUserNamed) {
  fs::create_directories(dir_ / "Long Directory Name/sub");
  dir_.Write("Long Directory Name/sub/report for the board.txt", "the report");
  dir_.Write("Long Directory Name/sub/REPORT~1.TXT", "a decoy");
  dir_.Write("Long Directory Name/sub/Report.TXT", "upper");
  dir_.Write("Long Directory Name/sub/report.txt", "lower");
  dir_.Write("Long Directory Name/plain.txt", "plain");
  const std::string sub = dir_ / "Long Directory Name/sub/";
  EXPECT_EQ(ReadThroughDos(sub + "report for the board.txt"), "the report");
  EXPECT_EQ(ReadThroughDos(sub + "REPORT~1.TXT"), "a decoy");
  EXPECT_EQ(ReadThroughDos(sub + "Report.TXT"), "upper");
  EXPECT_EQ(ReadThroughDos(sub + "report.txt"), "lower");
  EXPECT_EQ(ReadThroughDos(sub + "../plain.txt"), "plain");
  // From sub, this steps up to the long directory, down into sub and up again, with a doubled
  // slash on the way, and still ends at plain.txt.
  EXPECT_EQ(ReadThroughDos(sub + ".//../sub/../plain.txt"), "plain");

  std::string reason;
  const std::string dos = DosNameOfHostFile(sub + "report for the board.txt", reason);
  // Searching backwards from position 0 can match only at the start, so this tests for the C:
  // prefix. The blanks in both the directory and the file name must be gone.
  EXPECT_EQ(dos.rfind("C:\\", 0), 0u) << dos;
  EXPECT_EQ(dos.find(' '), std::string::npos) << dos;
}

TEST_F(DosHostPathTest, RelativePathsStartAtTheCurrentDirectory) {
  fs::create_directories(dir_ / "a");
  dir_.Write("a/one.txt", "one");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir_ / "a").c_str()), 0);
  // The current directory belongs to the whole process, so both reads are kept and compared only
  // after it is restored; a mismatch then cannot leave later tests in the wrong place.
  const std::string here = ReadThroughDos("one.txt");
  const std::string up = ReadThroughDos("../a/one.txt");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(here, "one");
  EXPECT_EQ(up, "one");
}

TEST_F(DosHostPathTest, ALinkLeadsToTheFileItPointsTo) {
  fs::create_directories(dir_ / "elsewhere");
  dir_.Write("elsewhere/target file.txt", "target");
  fs::create_symlink(dir_ / "elsewhere/target file.txt", dir_ / "link");
  std::string reason;
  const std::string viaLink = DosNameOfHostFile(dir_ / "link", reason);
  const std::string direct = DosNameOfHostFile(dir_ / "elsewhere/target file.txt", reason);
  EXPECT_FALSE(viaLink.empty()) << reason;
  // Equal names mean the link was resolved before the DOS name was formed.
  EXPECT_EQ(viaLink, direct);
}

TEST_F(DosHostPathTest, NamesNoOtherFileForNamesDosCannotSpell) {
  // A backslash is a separator to DOS, and a trailing point is dropped: such
  // names must never be taken for the files they would spell.
  fs::create_directories(dir_ / "a");
  dir_.Write("a/b", "the wrong file");
  dir_.Write("a\\b", "backslash");
  dir_.Write("notes", "the wrong file");
  dir_.Write("notes.", "trailing point");
  // Read by DOS rules, the first name means file b in directory a, and the second means notes.
  // Both of those exist here, so a mix-up would return their content rather than fail.
  for (const char* name : {"a\\b", "notes."}) {
    const std::string through = ReadThroughDos(dir_ / name);
    EXPECT_NE(through, "the wrong file") << name;
    // Refusing the name is acceptable; any name that is given must open and yield the exact file,
    // so a "<cannot open" result fails here.
    if (through.rfind("<none", 0) != 0) {
      EXPECT_EQ(through, dir_.Read(name)) << name;
    }
  }
}

TEST_F(DosHostPathTest, RefusesNamesWithWildcardsThatCouldNotBeGivenBack) {
  dir_.Write("*.txt", "star");
  dir_.Write("what?.txt", "question");
  // The link's own name has no wildcard. Its relative target is looked up beside the link, so the
  // refusal has to come from the resolved name.
  fs::create_symlink("*.txt", dir_ / "plain link");
  for (const char* name : {"*.txt", "what?.txt", "plain link"}) {
    std::string reason;
    EXPECT_EQ(DosNameOfHostFile(dir_ / name, reason), "") << name;
    EXPECT_NE(reason.find("'*' or '?'"), std::string::npos) << reason;
  }
}

TEST_F(DosHostPathTest, InspectsWhatIsThere) {
  dir_.Write("file.txt", "12345");
  dir_.Write("locked.txt", "x");
  chmod((dir_ / "locked.txt").c_str(), 0444);
  fs::create_directories(dir_ / "folder");
  fs::create_symlink("missing-target", dir_ / "dangling");

  const HostFile file = InspectHostFile(dir_ / "file.txt");
  EXPECT_EQ(file.kind, HostFileKind::kRegular);
  EXPECT_EQ(file.size, 5);
  EXPECT_FALSE(file.readOnly);
  EXPECT_TRUE(file.directoryWritable);
  // Compared in canonical form, since the temporary directory's own path may pass through a
  // symbolic link.
  EXPECT_EQ(file.directory, fs::canonical(dir_.Path()).string());
  EXPECT_TRUE(InspectHostFile(dir_ / "locked.txt").readOnly);
  EXPECT_EQ(InspectHostFile(dir_ / "folder").kind, HostFileKind::kDirectory);
  // A link counts as missing when its target is, and so does a path that goes through a regular
  // file as if it were a directory.
  EXPECT_EQ(InspectHostFile(dir_ / "dangling").kind, HostFileKind::kMissing);
  EXPECT_EQ(InspectHostFile(dir_ / "file.txt/below").kind, HostFileKind::kMissing);
  EXPECT_EQ(InspectHostFile("").kind, HostFileKind::kMissing);

  std::string reason;
  EXPECT_EQ(DosNameOfHostFile(dir_ / "folder", reason), "");
  EXPECT_EQ(DosNameOfHostFile(dir_ / "nothere", reason), "");
  EXPECT_EQ(PendingIoError(), 0) << "no failure is left pending";
}

TEST_F(DosHostPathTest, ReadsTheStartOfReadOnlyFilesToo) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 3
  // would join \x1a. The file holds 16 bytes, more than the 12-byte buffer, with the '3' at index
  // 9 after eight letters and the control byte.
  dir_.Write("locked.txt",
             "Quillock\x1a"
             "3..body");
  chmod((dir_ / "locked.txt").c_str(), 0444);
  uint8_t buffer[12];
  std::string reason;
  EXPECT_EQ(ReadHostFileStart(dir_ / "locked.txt", buffer, reason), 12);
  EXPECT_EQ(buffer[9], '3');
  EXPECT_EQ(ReadHostFileStart(dir_ / "nothere", buffer, reason), -1);
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace quillock::platform
