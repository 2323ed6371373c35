// `make run` starts a newcomer's first session among sample files made for
// trying the program, not among the project's own sources: the Makefile's
// sample target makes them, and the program lists them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/vterm_harness.h"

namespace quillock::e2e {
namespace {

namespace fs = std::filesystem;

// tests/e2e/this file, two levels below the source tree.
const fs::path kSourceTree = fs::path(__FILE__).parent_path().parent_path().parent_path();

class MakeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v make >/dev/null 2>&1") != 0) GTEST_SKIP() << "no make";
    std::string pattern = (fs::temp_directory_path() / "quillock-try-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    samples = root / "try";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(samples / "READONLY.TXT", fs::perms::owner_write, fs::perm_options::add,
                    ignored);
    fs::remove_all(root, ignored);
  }

  int MakeSamples() const {
    const std::string command = "make -s --no-print-directory -C '" + kSourceTree.string() +
                                "' samples TRY='" + samples.string() + "' >/dev/null";
    return std::system(command.c_str());
  }

  fs::path root;
  fs::path samples;
};

TEST_F(MakeRunTest, TheSampleFilesAreMadeOnceAndTheProgramListsThem) {
  ASSERT_EQ(MakeSamples(), 0);
  EXPECT_EQ(fs::file_size(samples / "PHOTO.JPG"), 2'500'011u);
  struct stat info {};
  ASSERT_EQ(stat((samples / "READONLY.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  EXPECT_TRUE(fs::exists(samples / "Notes from the planning meeting.txt"));

  // What a session did to them stays for the next one.
  std::ofstream(samples / "LETTER.TXT", std::ios::trunc) << "changed";
  ASSERT_EQ(MakeSamples(), 0);
  std::ifstream letter(samples / "LETTER.TXT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(letter), {}), "changed");

  LaunchOptions options;
  options.workingDirectory = samples.string();
  options.env = {"QUILLOCK_TEST_CLOCK=10:00:00"};
  auto t = Terminal::Launch(QUILLOCK_BINARY, options);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText("Press any key to continue:")) << DescribeScreen(*t);
  t->Send(" ");
  ASSERT_TRUE(t->WaitForText("[ ESC Aborts ]")) << DescribeScreen(*t);
  t->Send("4");
  ASSERT_TRUE(t->WaitForText("#Files  4")) << DescribeScreen(*t);
  for (const char* entry : {"LETTER    TXT", "NOTESF~1  TXT", "PHOTO     JPG", "READONLY  TXT"})
    EXPECT_TRUE(t->WaitForText(entry)) << entry << "\n" << DescribeScreen(*t);
  t->SendKey(Keys::kEsc);
  ASSERT_TRUE(t->WaitForTextGone("File Selection Service")) << DescribeScreen(*t);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
}

}  // namespace
}  // namespace quillock::e2e
