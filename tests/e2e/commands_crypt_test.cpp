// Encrypting and decrypting from the main menu of the real program in a
// pseudo-terminal: a level chosen, a file encrypted and decrypted again, a
// wildcard run, a mistyped password.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen_layout.h"
#include "cipher/file_job_fixture.h"
#include "e2e/vterm_harness.h"
#include "support/header_bytes.h"
#include "support/scratch_dir.h"
#include "support/status_field.h"

namespace quillock::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kTitleRow = 8;
using namespace app::layout::status_panel;

class CommandsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    dir_ = scratch_.Path();
  }
  void TearDown() override { terminal_.reset(); }

  // Starts the program in the test's directory and takes it past the title.
  Terminal& Start(const std::vector<std::string>& env = {}) {
    LaunchOptions options;
    options.workingDirectory = dir_.string();
    options.env = {"QUILLOCK_TEST_CLOCK=10:00:00"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    terminal_ = Terminal::Launch(QUILLOCK_BINARY, options);
    EXPECT_TRUE(terminal_);
    Terminal& t = *terminal_;
    EXPECT_TRUE(t.WaitForText("Press any key to continue:")) << DescribeScreen(t);
    t.Send(" ");
    EXPECT_TRUE(t.WaitForText("Current Drive:")) << DescribeScreen(t);
    EXPECT_TRUE(t.WaitForText("[ Encrypt/Decrypt ]")) << DescribeScreen(t);
    t.WaitForQuiet();
    return t;
  }

  // A status value: screen columns 45 to 74, blanks cut off at the right.
  static std::string Field(Terminal& t, int row) {
    return quillock::testing::StatusValue(t.RowText(row));
  }
  static std::string Label(Terminal& t, int row) {
    return t.RowText(row).substr(kLabelColumn - 1, 12);
  }

  // Waits until a status value reads `text`.
  static bool WaitForField(Terminal& t, int row, std::string_view text, int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      t.Pump();
      if (Field(t, row) == text) return true;
      t.WaitForQuiet(20, 20);
    }
    return false;
  }

  // The command is over: the mode word back in its title form, every value blank.
  static void ExpectIdle(Terminal& t) {
    ASSERT_TRUE(t.WaitForText("[ Encrypt/Decrypt ]")) << DescribeScreen(t);
    t.WaitForQuiet();
    for (int row = kSourceRow; row <= kCompleteRow; ++row)
      EXPECT_EQ(Field(t, row), "") << row << "\n" << DescribeScreen(t);
    EXPECT_EQ(t.CellAt(45, kTitleRow).foreground, 15);
    EXPECT_EQ(Label(t, kPasswordRow), "Password   :");
  }

  void Quit(Terminal& t) {
    t.Send("6");
    EXPECT_EQ(t.ExitCode(), 0);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  void MakeFile(const std::string& name, std::string_view content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Encrypted(const std::string& name) const {
    const std::string bytes = ReadFile(name);
    return quillock::testing::StartsWithHeader(bytes);
  }

  quillock::testing::ScratchDirectory scratch_{quillock::testing::ScratchDirectory::kStayHere};
  fs::path dir_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(CommandsE2eTest, EncryptAtLevel3AndDecryptBackToTheSameBytes) {
  std::string content;
  for (int i = 0; i < 12000; ++i) content.push_back(static_cast<char>(i * 7 % 256));
  MakeFile("LETTER.TXT", content);
  Terminal& t = Start();

  // The level menu: the bar on Level 1, the digit 3 chooses Level 3.
  t.Send("1");
  ASSERT_TRUE(t.WaitForText("[ Levels ]")) << DescribeScreen(t);
  t.WaitForQuiet();
  EXPECT_EQ(t.RowText(12).substr(11, 7), "Level 1");
  EXPECT_EQ(t.CellAt(12, 12).background, 7);
  EXPECT_EQ(t.CellAt(12, 12).foreground, 0);
  EXPECT_EQ(t.RowText(18).substr(10, 10), "---Exit---");
  t.Send("3");
  ASSERT_TRUE(t.WaitForTextGone("[ Levels ]")) << DescribeScreen(t);
  // Opened again, it starts on Level 3; Esc keeps it.
  t.SendKey(Keys::kEsc);  // the menu bar stands on "Encryption Level"
  ASSERT_TRUE(t.WaitForText("[ Levels ]")) << DescribeScreen(t);
  t.WaitForQuiet();
  EXPECT_EQ(t.CellAt(12, 14).background, 7) << DescribeScreen(t);
  EXPECT_EQ(t.CellAt(12, 12).background, 0);
  t.SendKey(Keys::kEsc);
  ASSERT_TRUE(t.WaitForTextGone("[ Levels ]")) << DescribeScreen(t);

  // Encrypt: the mode word in capitals, the name, the masked password twice.
  t.Send("2");
  ASSERT_TRUE(t.WaitForText("[ ENCRYPT/Decrypt ]")) << DescribeScreen(t);
  EXPECT_EQ(t.CellAt(45, kTitleRow).foreground, 3);
  t.Send("letter.txt");
  ASSERT_TRUE(WaitForField(t, kSourceRow, "LETTER.TXT")) << DescribeScreen(t);
  EXPECT_TRUE(t.CursorVisible());
  t.Send("\rSecret");
  ASSERT_TRUE(WaitForField(t, kPasswordRow, "******")) << DescribeScreen(t);
  t.Send("\r");
  ASSERT_TRUE(t.WaitForText("Again      :")) << DescribeScreen(t);
  t.Send("SECRET\r");
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Encrypting...")) << DescribeScreen(t);
  EXPECT_EQ(Field(t, kSourceRow), "LETTER.TXT");
  EXPECT_EQ(Field(t, kPasswordRow), "");
  EXPECT_EQ(Label(t, kPasswordRow), "Password   :");
  EXPECT_EQ(Field(t, kSizeRow), "12000 Bytes");
  EXPECT_EQ(Field(t, kLevelRow), "3");
  EXPECT_EQ(Field(t, kCompleteRow), "100%");
  ExpectIdle(t);
  EXPECT_TRUE(Encrypted("LETTER.TXT"));
  EXPECT_EQ(ReadFile("LETTER.TXT").size(), content.size() + 12);
  EXPECT_EQ(ReadFile("LETTER.TXT")[9], '3');
  EXPECT_FALSE(fs::exists(Path("$$$$$$$$.$$$")));

  // Decrypt: the size less the header, the level from the file.
  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("LETTER.TXT\rsecret\rsecret\r");
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Decrypting...")) << DescribeScreen(t);
  EXPECT_EQ(Field(t, kSizeRow), "12000 Bytes");
  EXPECT_EQ(Field(t, kLevelRow), "3");
  ExpectIdle(t);
  EXPECT_EQ(ReadFile("LETTER.TXT"), content);
  Quit(t);
}

TEST_F(CommandsE2eTest, AWildcardRunEncryptsEveryMatchAndNothingElse) {
  MakeFile("ONE.TXT", "the first file");
  MakeFile("TWO.TXT", "the second file");
  MakeFile("THREE.TXT", "the third file");
  MakeFile("KEEP.DOC", "not a match");
  Terminal& t = Start();
  t.Send("2");
  ASSERT_TRUE(t.WaitForText("[ ENCRYPT/Decrypt ]")) << DescribeScreen(t);
  t.Send("*.txt\rpw\rpw\r");
  ExpectIdle(t);
  EXPECT_EQ(t.Bells(), 0);  // no done message on the wildcard road
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) EXPECT_TRUE(Encrypted(name)) << name;
  EXPECT_EQ(ReadFile("KEEP.DOC"), "not a match");

  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("t*.txt\rpw\rpw\r");
  ExpectIdle(t);
  EXPECT_EQ(ReadFile("TWO.TXT"), "the second file");
  EXPECT_EQ(ReadFile("THREE.TXT"), "the third file");
  EXPECT_TRUE(Encrypted("ONE.TXT"));
  Quit(t);
}

TEST_F(CommandsE2eTest, AWrongSecondPasswordIsAskedAgainAndTheRightPairIsUsed) {
  MakeFile("NOTE.TXT", "meet at noon");
  Terminal& t = Start();
  t.Send("2");
  ASSERT_TRUE(t.WaitForText("[ ENCRYPT/Decrypt ]")) << DescribeScreen(t);
  t.Send("note.txt\rfirst\rwrong\r");
  ASSERT_TRUE(WaitForField(t, kErrorRow, "Passwords do not match...")) << DescribeScreen(t);
  t.WaitForQuiet();
  EXPECT_EQ(Label(t, kPasswordRow), "Password   :");
  EXPECT_EQ(t.Bells(), 1);
  EXPECT_EQ(Field(t, kPasswordRow), "");
  EXPECT_TRUE(Field(t, kStatusRow).empty());
  t.Send("right\r");
  ASSERT_TRUE(t.WaitForText("Again      :")) << DescribeScreen(t);
  // The message stays beside the second attempt.
  EXPECT_EQ(Field(t, kErrorRow), "Passwords do not match...");
  t.Send("right\r");
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Encrypting...")) << DescribeScreen(t);
  EXPECT_EQ(Field(t, kErrorRow), "");
  ExpectIdle(t);
  ASSERT_TRUE(Encrypted("NOTE.TXT"));

  // Only the confirmed password opens it again.
  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("note.txt\rRIGHT\rRIGHT\r");
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Decrypting...")) << DescribeScreen(t);
  ExpectIdle(t);
  EXPECT_EQ(ReadFile("NOTE.TXT"), "meet at noon");
  Quit(t);
}

// Text that shows itself at once, as a licence or a letter does.
std::string Licence() {
  std::string text;
  for (int i = 1; text.size() < 6000; ++i) {
    text += std::to_string(i) + ". You may copy and distribute verbatim copies of the Program.\r\n";
  }
  return text;
}

TEST_F(CommandsE2eTest, AWrongPasswordLeavesTheFileAndTheRightOneOpensIt) {
  const std::string plain = Licence();
  const std::string encrypted = cipher::testing::Encrypted(plain, "SECRET", 2);
  MakeFile("GPL.TXT", encrypted);
  Terminal& t = Start();
  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("gpl.txt\rwrong\rwrong\r");
  ASSERT_TRUE(WaitForField(t, kErrorRow, "Wrong Password...")) << DescribeScreen(t);
  EXPECT_EQ(t.CellAt(kValueColumn, kErrorRow).foreground, 15);
  EXPECT_EQ(Field(t, kSourceRow), "GPL.TXT");
  ExpectIdle(t);
  EXPECT_EQ(t.Bells(), 1);
  EXPECT_EQ(ReadFile("GPL.TXT"), encrypted);
  EXPECT_FALSE(fs::exists(Path("$$$$$$$$.$$$")));

  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("gpl.txt\rsecret\rsecret\r");
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Decrypting...")) << DescribeScreen(t);
  ExpectIdle(t);
  EXPECT_EQ(ReadFile("GPL.TXT"), plain);
  Quit(t);
}

TEST_F(CommandsE2eTest, AWildcardRunRefusesTheFileOfAnotherPasswordAndDoesTheRest) {
  const std::string plain = Licence();
  const std::string mine = cipher::testing::Encrypted(plain, "PW", 3);
  const std::string theirs = cipher::testing::Encrypted(plain, "THEIRS", 3);
  MakeFile("A.TXT", mine);
  MakeFile("B.TXT", theirs);
  MakeFile("C.TXT", mine);
  Terminal& t = Start();
  t.Send("3");
  ASSERT_TRUE(t.WaitForText("[ Encrypt/DECRYPT ]")) << DescribeScreen(t);
  t.Send("*.txt\rpw\rpw\r");
  ASSERT_TRUE(WaitForField(t, kErrorRow, "Wrong Password...")) << DescribeScreen(t);
  EXPECT_EQ(Field(t, kSourceRow), "B.TXT");
  ExpectIdle(t);
  EXPECT_EQ(t.Bells(), 1);
  EXPECT_EQ(ReadFile("A.TXT"), plain);
  EXPECT_EQ(ReadFile("B.TXT"), theirs);
  EXPECT_EQ(ReadFile("C.TXT"), plain);
  Quit(t);
}

// The original is wiped after the result is safe, and the panel says so
// while it happens: the program is stopped by the fault shim just before the
// wipe's first flush (the result's flush is the first), and the terminal
// must show the text then, not only the buffer behind it.
TEST_F(CommandsE2eTest, TheErasureOfTheOriginalIsOnTheTerminalWhileItRuns) {
  MakeFile("LETTER.TXT", std::string(40000, 'q'));
  const char* asan = getenv("ASAN_OPTIONS");
  Terminal& t = Start(
      {"LD_PRELOAD=" QUILLOCK_FAULT_SHIM, "QUILLOCK_PAUSE=fdatasync:2:before",
       std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
  t.Send("2");
  ASSERT_TRUE(t.WaitForText("[ ENCRYPT/Decrypt ]")) << DescribeScreen(t);
  t.Send("letter.txt\r");
  ASSERT_TRUE(t.WaitForText("Password   :")) << DescribeScreen(t);
  t.Send("secret\r");
  ASSERT_TRUE(t.WaitForText("Again      :")) << DescribeScreen(t);
  t.Send("secret\r");
  for (int i = 0; i < 1000 && !t.Stopped(); ++i) t.WaitForQuiet(10, 10);
  ASSERT_TRUE(t.Stopped()) << DescribeScreen(t);
  t.Pump();
  EXPECT_EQ(Field(t, kStatusRow), "Erasing Original File...") << DescribeScreen(t);
  const ScreenCell cell = t.CellAt(kValueColumn, kStatusRow);
  EXPECT_EQ(cell.foreground, 15);
  EXPECT_EQ(cell.background, 0);
  EXPECT_FALSE(cell.blink);
  EXPECT_EQ(Field(t, kCompleteRow), "100%");
  EXPECT_EQ(Label(t, kStatusRow), "Status     :");

  t.Signal(SIGCONT);
  ASSERT_TRUE(WaitForField(t, kStatusRow, "Done Encrypting...")) << DescribeScreen(t);
  ExpectIdle(t);
  EXPECT_TRUE(Encrypted("LETTER.TXT"));
  Quit(t);
}

}  // namespace
}  // namespace quillock::e2e
