// Marking files in the selector and encrypting them with one password, in the
// real program in a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/vterm_harness.h"
#include "support/scratch_dir.h"

namespace quillock::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the real program on files in a scratch directory, marks some of them in the selector,
// encrypts them with one password and checks both the screen and the files. SetUp fixes the
// directory, Make must fill it before StartAtMainMenu launches the program there, and the files
// are read back after the program has ended.
class SelectorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
  }

  void Make(const std::string& name, const std::string& content) const {
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  // Reads the whole file as bytes. A file that cannot be opened gives an empty string, so
  // Encrypted is then false and not an error.
  std::string Contents(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Encrypted(const std::string& name) const { return Contents(name).starts_with("Quillock"); }

  // Starts the program in the test's directory and brings it to the main menu.
  std::unique_ptr<Terminal> StartAtMainMenu() {
    LaunchOptions options;
    options.workingDirectory = root_.string();
    options.env = {"QUILLOCK_TEST_CLOCK=10:20:30"};
    auto t = Terminal::Launch(QUILLOCK_BINARY, options);
    // Null goes back to the caller, which must test it before use.
    if (!t) return t;
    EXPECT_TRUE(t->WaitForText("Press any key to continue:")) << DescribeScreen(*t);
    t->Send(" ");
    EXPECT_TRUE(t->WaitForText("[ Main Menu ]")) << DescribeScreen(*t);
    t->WaitForQuiet();
    return t;
  }

  quillock::testing::ScratchDirectory scratch_{quillock::testing::ScratchDirectory::kStayHere};
  fs::path root_;
};

TEST_F(SelectorSession, MarkThreeOfFiveLeaveAndEncryptExactlyThose) {
  const std::vector<std::string> names = {"ALPHA.TXT", "BRAVO.TXT", "CHARLIE.TXT", "DELTA.TXT",
                                          "ECHO.TXT"};
  // Each text holds its own file's name, so a mix-up of contents between files would show at the
  // end.
  for (const std::string& name : names) Make(name, "the plain text of " + name);
  auto t = StartAtMainMenu();
  ASSERT_TRUE(t);

  t->Send("4");  // Select Files
  ASSERT_TRUE(t->WaitForText("Quillock 4.01 File Selection Service")) << DescribeScreen(*t);
  ASSERT_TRUE(t->WaitForText("ECHO"));
  t->WaitForQuiet();
  EXPECT_EQ(t->RowText(5).substr(44, 28), "#Files  5     #Selected:   0");
  // The size is 27: 18 characters of "the plain text of " and 9 of "ALPHA.TXT".
  EXPECT_EQ(t->RowText(6).substr(0, 30), "     ALPHA     TXT          27");
  EXPECT_EQ(t->CellAt(6, 6).foreground, 1);  // the highlight
  EXPECT_EQ(t->CellAt(6, 7).foreground, 4);
  // Mark ALPHA, CHARLIE and ECHO.
  t->Send(Keys::kEnter);
  // Enter marks a file without moving the highlight, so two steps down lead from ALPHA in row 6 to
  // CHARLIE in row 8, and two more to ECHO in row 10.
  t->Send(Keys::kDown);
  t->Send(Keys::kDown);
  t->Send(Keys::kEnter);
  t->Send(Keys::kDown);
  t->Send(Keys::kDown);
  t->Send(Keys::kEnter);
  ASSERT_TRUE(t->WaitForText("#Selected:   3")) << DescribeScreen(*t);
  t->WaitForQuiet();
  for (int row = 6; row <= 10; ++row) {
    const bool marked = row == 6 || row == 8 || row == 10;
    EXPECT_EQ(t->RowText(row).substr(0, 5), marked ? "  *  " : "     ") << row;
  }
  EXPECT_EQ(t->CellAt(6, 10).foreground, 1);
  t->SendKey(Keys::kEsc);
  ASSERT_TRUE(t->WaitForTextGone("File Selection Service")) << DescribeScreen(*t);
  ASSERT_TRUE(t->WaitForText("[ Main Menu ]"));

  t->Send("2");  // Encrypt a File: the marked files, no name asked
  ASSERT_TRUE(t->WaitForText("Doing SELECTED Files.")) << DescribeScreen(*t);
  EXPECT_EQ(t->RowText(10).substr(44, 21), "Doing SELECTED Files.");
  EXPECT_TRUE(t->WaitForText("ENCRYPT"));
  t->Send("open sesame\r");
  // The password is asked for twice, and the same text must be given both times.
  ASSERT_TRUE(t->WaitForText("Again      :")) << DescribeScreen(*t);
  t->Send("open sesame\r");
  // The window closes only after all three files are done, hence the long limit.
  ASSERT_TRUE(t->WaitForTextGone("ENCRYPT", 20000)) << DescribeScreen(*t);
  t->WaitForQuiet();
  // Columns 45 to 74 of these rows must be blank again, with nothing of the window left over.
  for (int row = 10; row <= 16; ++row)
    EXPECT_EQ(t->RowText(row).substr(44, 30), std::string(30, ' ')) << DescribeScreen(*t);

  // Another Encrypt asks for a name again: the marks were used up.
  t->Send("2");
  ASSERT_TRUE(t->WaitForText("ENCRYPT"));
  t->WaitForQuiet();
  EXPECT_EQ(t->RowText(10).substr(44, 21).find("SELECTED"), std::string::npos);
  // Esc leaves before a name is given, so this second round must not change a file.
  t->SendKey(Keys::kEsc);
  ASSERT_TRUE(t->WaitForTextGone("ENCRYPT")) << DescribeScreen(*t);
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);

  EXPECT_TRUE(Encrypted("ALPHA.TXT"));
  EXPECT_TRUE(Encrypted("CHARLIE.TXT"));
  EXPECT_TRUE(Encrypted("ECHO.TXT"));
  EXPECT_EQ(Contents("BRAVO.TXT"), "the plain text of BRAVO.TXT");
  EXPECT_EQ(Contents("DELTA.TXT"), "the plain text of DELTA.TXT");
  EXPECT_FALSE(fs::exists(root_ / "$$$$$$$$.$$$"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++files;
  // Still five files: the encrypted ones took the place of the plain ones under the same names,
  // and nothing extra was left behind.
  EXPECT_EQ(files, 5u);
}

}  // namespace
}  // namespace quillock::e2e
