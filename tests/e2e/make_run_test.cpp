// `make run` starts a newcomer's first session among sample files made for
// trying the program, not among the project's own sources: the Makefile's
// sample target makes them, and the program lists them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

// The line `make run` prints before the program starts says where the
// program is and how to read the manual from the tree; it fits an 80-column
// terminal, and it is there again once the program has ended.
TEST_F(MakeRunTest, TheStartLineNamesTheProgramAndTheManualAndComesBackAfterTheEnd) {
  const fs::path build = fs::path(QUILLOCK_BINARY).parent_path();
  const fs::path relativeBuild = fs::relative(build, kSourceTree);
  if (relativeBuild.empty() || *relativeBuild.begin() == "..") {
    GTEST_SKIP() << "the build directory is outside the source tree";
  }
  const fs::path relativeTry = relativeBuild / ("try-test-" + std::to_string(getpid()));
  const fs::path trySamples = kSourceTree / relativeTry;
  LaunchOptions options;
  options.workingDirectory = kSourceTree.string();
  options.env = {"QUILLOCK_TEST_CLOCK=10:00:00", "MAKEFLAGS", "MAKELEVEL", "MFLAGS"};
  options.args = {"-s", "start", "BUILD=" + relativeBuild.string(), "TRY=" + relativeTry.string()};
  std::string make;
  const char* path = getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (make.empty() && !dirs.empty()) {
    const fs::path candidate = fs::path(dirs.substr(0, dirs.find(':'))) / "make";
    if (access(candidate.c_str(), X_OK) == 0) make = candidate.string();
    const std::size_t colon = dirs.find(':');
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  ASSERT_FALSE(make.empty());
  auto t = Terminal::Launch(make, options);
  ASSERT_TRUE(t);
  const bool started = t->WaitForText("Press any key to continue:", 20000);
  std::error_code ignored;
  const auto cleanUp = [&] {
    fs::permissions(trySamples / "READONLY.TXT", fs::perms::owner_write, fs::perm_options::add,
                    ignored);
    fs::remove_all(trySamples, ignored);
  };
  if (!started) cleanUp();
  ASSERT_TRUE(started) << t->Output().substr(0, 400);
  t->Send(" ");
  ASSERT_TRUE(t->WaitForText("[ ESC Aborts ]")) << DescribeScreen(*t);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
  cleanUp();

  const std::string program = (relativeBuild / "quillock").string();
  const std::string before =
      "Starting " + program + " in " + relativeTry.string() + "; manual: man ./doc/quillock.1";
  const std::string after = "The program is " + program + "; its manual: man ./doc/quillock.1";
  const std::string& output = t->Output();
  EXPECT_EQ(output.substr(0, output.find('\n')), before + "\r") << output.substr(0, 200);
  EXPECT_NE(output.find(after + "\r\n"), std::string::npos);
  // With the default scratch directory, $(BUILD)/try, the line fits 80 columns.
  const std::size_t defaultLength =
      before.size() - relativeTry.string().size() + (relativeBuild / "try").string().size();
  if (relativeBuild == "build") {
    EXPECT_LE(defaultLength, 80u) << before;
  }
  EXPECT_LE(after.size(), 80u);
  // Both stay on the terminal's own screen once the program has left it.
  // (The test's own scratch directory may make the first one wrap.)
  const int beforeRows = static_cast<int>((before.size() + 79) / 80);
  std::string top;
  for (int row = 1; row <= beforeRows; ++row) top += t->RowText(row);
  EXPECT_EQ(top.substr(0, before.size()), before) << DescribeScreen(*t);
  EXPECT_EQ(t->RowText(beforeRows + 1).substr(0, after.size()), after) << DescribeScreen(*t);
}

}  // namespace
}  // namespace quillock::e2e
