/*
 * Runs the Encrypt/Decrypt command on a scripted console and checks files, screen and bells. Each
 * test makes its files and queues the keys for the whole dialogue before it calls CryptCommand.
 * The console records a moment for each key read and a pause for each message held on screen; the
 * tests look into these pictures because the fields are blank again when the command returns. Both
 * lists go on growing from one command to the next, so a test that runs several clears them or
 * counts across the runs. ExpectIdle then checks that the screen is at rest.
 */
#include "commands/crypt_command.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cipher/header.h"
#include "command_fixture.h"
#include "commands/wildcard_batch.h"
#include "platform/runtime.h"
#include "state/program_state.h"

namespace quillock::commands {
namespace {

using namespace testing;

// Screen row of the box's title, "[ Encrypt/Decrypt ]" in columns 43 to 61: Encrypt fills 45 to
// 51, the slash 52 and Decrypt 53 to 59.
constexpr int kTitleRow = 8;

class CryptCommandTest : public CommandTest {
 protected:
  // The header check gets at most the first 12 bytes. The minimum keeps the span inside a shorter
  // file: "Quill" gives 5 bytes.
  static bool Encrypted(const std::string& name) {
    const std::string bytes = ReadFile(name);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return cipher::CheckHeader(
               std::span<const uint8_t>(data, std::min<std::size_t>(bytes.size(), 12)), "Quillock")
        .encrypted;
  }

  // The ways out all leave the main screen as the command found it.
  void ExpectIdle() {
    for (int row = kSourceRow; row <= kCompleteRow; ++row) EXPECT_EQ(Field(row), "") << row;
    EXPECT_EQ(Label(kPasswordRow), "Password   :");
    EXPECT_EQ(Cells(kTitleRow, 43, 61), "[ Encrypt/Decrypt ]");
    for (int column = 45; column <= 59; ++column)
      EXPECT_EQ(console->AttributeAt(column, kTitleRow), 0x0F) << column;
    const platform::TextWindow w = platform::CurrentWindow();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 25);
    EXPECT_FALSE(console->Shape().Hidden());
    // A key left over would mean that the command asked for less than was scripted, and the next
    // command of the test would read it.
    EXPECT_EQ(console->KeysLeft(), 0u);
  }

  // The texts of the done message's pause, if there was one.
  std::vector<std::string> StatusDuringPauses() const {
    std::vector<std::string> texts;
    for (const auto& p : console->pauses) texts.push_back(FieldOf(p.screen, kStatusRow));
    return texts;
  }
  std::vector<std::string> ErrorsDuringPauses() const {
    std::vector<std::string> texts;
    for (const auto& p : console->pauses) texts.push_back(FieldOf(p.screen, kErrorRow));
    return texts;
  }
};

TEST_F(CryptCommandTest, AnEmptyNameOrEscEndsWithoutTouchingAnything) {
  MakeFile("a.txt", "plain");
  for (const char* keys : {"\r", "\x1b", "A.T\x1b"}) {
    console->moments.clear();
    console->PushText(keys);
    CryptCommand(cipher::Direction::kEncrypt);
    ExpectIdle();
    ASSERT_FALSE(console->moments.empty());
    // While the name was typed: the mode word in capitals, the cursor shown.
    const auto& typing = console->moments.front();
    EXPECT_EQ(CellsOf(typing.screen, kTitleRow, 45, 51), "ENCRYPT");
    EXPECT_EQ(AttributeOf(typing.screen, 45, kTitleRow), 3);
    EXPECT_EQ(CellsOf(typing.screen, kTitleRow, 53, 59), "Decrypt");
    EXPECT_FALSE(typing.cursorHidden);
  }
  EXPECT_EQ(ReadFile("a.txt"), "plain");
  EXPECT_EQ(console->Bells(), 0);
  EXPECT_TRUE(console->pauses.empty());
}

TEST_F(CryptCommandTest, EscAtTheFirstPasswordEndsWithoutTouchingAnything) {
  MakeFile("a.txt", "plain");
  console->PushText("a.txt\rpw\x1b");
  CryptCommand(cipher::Direction::kDecrypt);
  ExpectIdle();
  EXPECT_EQ(ReadFile("a.txt"), "plain");
  EXPECT_EQ(CellsOf(console->moments.front().screen, kTitleRow, 53, 59), "DECRYPT");
}

TEST_F(CryptCommandTest, AMissingNameIsAskedAgainThenTheFileIsEncrypted) {
  MakeFile("REPORT.TXT", std::string(3000, 'r'));
  console->PushText("nope.txt\r");  // keys 0..8
  console->PushText("report.txt\r");
  console->PushText("pw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_TRUE(Encrypted("REPORT.TXT"));
  // The 3000 bytes of content plus the 12 of the header.
  EXPECT_EQ(ReadFile("REPORT.TXT").size(), 3012u);
  const auto& m = console->moments;
  // One moment for each key: 9 for "nope.txt" and Enter, 11 for "report.txt" and Enter, 6 for the
  // two passwords. Moment n shows the screen before key n takes effect, so 9 is the start of the
  // second name, 19 its Enter with the name complete, and 20 the first password letter.
  ASSERT_EQ(m.size(), 9u + 11u + 6u);
  // The second name is typed beside the message; the field starts blank.
  EXPECT_EQ(FieldOf(m[9].screen, kErrorRow), "File not Found...");
  EXPECT_EQ(FieldOf(m[9].screen, kSourceRow), "");
  EXPECT_EQ(FieldOf(m[19].screen, kSourceRow), "REPORT.TXT");
  // The message is gone once the password is asked.
  EXPECT_EQ(FieldOf(m[20].screen, kErrorRow), "");
  // Bells: the missing name, then the done message.
  ASSERT_EQ(console->Bells(), 2);
  ASSERT_EQ(console->pauses.size(), 1u);
  const auto& done = console->pauses[0];
  EXPECT_EQ(done.ms, 1000);
  EXPECT_EQ(FieldOf(done.screen, kStatusRow), "Done Encrypting...");
  EXPECT_EQ(AttributeOf(done.screen, 45, kStatusRow), 0x0F);
  EXPECT_EQ(FieldOf(done.screen, kSourceRow), "REPORT.TXT");
  EXPECT_EQ(FieldOf(done.screen, kSizeRow), "3000 Bytes");
  EXPECT_EQ(FieldOf(done.screen, kLevelRow), "1");
  EXPECT_EQ(FieldOf(done.screen, kCompleteRow), "100%");
  EXPECT_EQ(FieldOf(done.screen, kPasswordRow), "");  // no asterisks while the job runs
  EXPECT_EQ(CellsOf(done.screen, kTitleRow, 45, 51), "ENCRYPT");
}

TEST_F(CryptCommandTest, EncryptedAtLevel3AndDecryptedBackTheLevelComesFromTheFile) {
  const std::string content = "A letter to be kept from prying eyes.\n";
  MakeFile("LETTER.TXT", content);
  app::State().level = 3;
  console->PushText("letter.txt\rsecret\rsecret\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  ASSERT_TRUE(Encrypted("LETTER.TXT"));
  EXPECT_NE(ReadFile("LETTER.TXT").substr(12), content);

  // Set to a different level first, so the 3 found after decrypting can only have come from the
  // file.
  app::State().level = 1;
  console->pauses.clear();
  // The two entries differ in case and are still taken as the same password, the one the file was
  // encrypted with.
  console->PushText("LETTER.TXT\rSECRET\rsecret\r");
  CryptCommand(cipher::Direction::kDecrypt);
  ExpectIdle();
  EXPECT_EQ(ReadFile("LETTER.TXT"), content);
  EXPECT_EQ(app::State().level, 3);
  ASSERT_EQ(console->pauses.size(), 1u);
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kStatusRow), "Done Decrypting...");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kSizeRow),
            std::to_string(content.size()) + " Bytes");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kLevelRow), "3");
}

// While the job runs: the size and the blinking status word, cursor hidden.
TEST_F(CryptCommandTest, TheJobRunsUnderTheBlinkingStatusWord) {
  MakeFile("BIG.DAT", std::string(3 * 5120, 'b'));
  console->PushText("big.dat\rpw\rpw\r");
  console->PushKey('x');  // taken and thrown away by the job
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_TRUE(Encrypted("BIG.DAT"));
  // The x is the last key in the script and is read while the job runs, so the last moment shows
  // the screen in the middle of the job.
  const auto& during = console->moments.back();
  EXPECT_EQ(FieldOf(during.screen, kStatusRow), "Encrypting...");
  // 0x80 is the blink bit of a text-mode attribute and 0x0E is yellow on black. The done message
  // has 0x0F, without blinking.
  EXPECT_EQ(AttributeOf(during.screen, 45, kStatusRow), 0x8E);
  EXPECT_EQ(FieldOf(during.screen, kSizeRow), "15360 Bytes");
  EXPECT_TRUE(during.cursorHidden);
}

// The size shown when decrypting is the file's length less the 12 of the header, here 5 - 12 = -7,
// and it is not held at zero.
TEST_F(CryptCommandTest, AFiveByteFileDecryptedShowsMinusSevenAndNoDoneMessage) {
  MakeFile("FIVE.BIN", "Quill");  // the signature's first letters, but too short
  console->PushText("five.bin\rpw\rpw\r");
  CryptCommand(cipher::Direction::kDecrypt);
  ExpectIdle();
  EXPECT_EQ(ReadFile("FIVE.BIN"), "Quill");
  ASSERT_EQ(console->pauses.size(), 1u);
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kSizeRow), "-7 Bytes");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kErrorRow), "File not Encrypted...");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kStatusRow), "Decrypting...");
  EXPECT_FALSE(std::filesystem::exists("$$$$$$$$.$$$"));
}

// Sizes past 2 GiB and 4 GiB show in full on both roads (sparse files: the
// decryption refuses them at the header, so nothing big is read).
TEST_F(CryptCommandTest, SizesBeyondFourGigabytesShowInFull) {
  // 5368709127 bytes, past what 32 bits can hold; BIG.BIN with 3221225472 is past the signed limit
  // only. Less 12, they must show as 5368709115 and 3221225460.
  constexpr std::uintmax_t kHuge = (5ull << 30) + 7;
  MakeFile("HUGE.BIN", "");
  std::filesystem::resize_file("HUGE.BIN", kHuge);
  MakeFile("BIG.BIN", "");
  std::filesystem::resize_file("BIG.BIN", 3ull << 30);
  console->PushText("huge.bin\rpw\rpw\r");
  CryptCommand(cipher::Direction::kDecrypt);
  console->PushText("*.bin\rpw\rpw\r");
  CryptCommand(cipher::Direction::kDecrypt);
  ExpectIdle();
  // One pause from the plain name and two from the batch, as the list was not cleared between
  // them. The batch takes BIG.BIN first though it was made second.
  ASSERT_EQ(console->pauses.size(), 3u);
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kSizeRow), std::to_string(kHuge - 12) + " Bytes");
  EXPECT_EQ(FieldOf(console->pauses[1].screen, kSourceRow), "BIG.BIN");
  EXPECT_EQ(FieldOf(console->pauses[1].screen, kSizeRow), "3221225460 Bytes");
  EXPECT_EQ(FieldOf(console->pauses[2].screen, kSizeRow), std::to_string(kHuge - 12) + " Bytes");
  EXPECT_EQ(std::filesystem::file_size("HUGE.BIN"), kHuge);
}

// Files the job does not finish end with the job's own message and pause,
// never with a done message.
TEST_F(CryptCommandTest, AJobThatDoesNotFinishShowsNoDoneMessage) {
  struct Case {
    const char* name;
    std::string keysAfterPassword;
    cipher::Direction direction;
    bool readOnly;
    const char* error;
  } cases[] = {
      {"read-only", "", cipher::Direction::kEncrypt, true, "Access Denied..."},
      {"not encrypted", "", cipher::Direction::kDecrypt, false, "File not Encrypted..."},
      {"Esc during the job", "\x1b", cipher::Direction::kEncrypt, false, "User Break..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content(4 * 5120, 'c');
    // The file of the read-only case could not be written over by MakeFile, which reports no
    // failure, so it is removed first.
    std::filesystem::remove("FILE.DAT");
    MakeFile("FILE.DAT", content);
    if (c.readOnly) std::filesystem::permissions("FILE.DAT", std::filesystem::perms::owner_read);
    console->pauses.clear();
    // The Esc of the third case stands behind both passwords, so it is the job that reads it.
    console->PushText("file.dat\rpw\rpw\r" + c.keysAfterPassword);
    CryptCommand(c.direction);
    ExpectIdle();
    EXPECT_EQ(ReadFile("FILE.DAT"), content);
    EXPECT_FALSE(std::filesystem::exists("$$$$$$$$.$$$"));
    std::vector<std::string> errors = ErrorsDuringPauses();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
    for (const std::string& status : StatusDuringPauses())
      EXPECT_EQ(status.find("Done"), std::string::npos) << status;
  }
}

TEST_F(CryptCommandTest, CommandComTypedPlainlyIsProcessed) {
  MakeFile("COMMAND.COM", "MZ not really");
  console->PushText("command.com\rpw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_TRUE(Encrypted("COMMAND.COM"));
}

// The '?' stands for one character: a?.txt takes AB and AC but not ABC.
TEST_F(CryptCommandTest, AQuestionMarkIsAWildcardAndNeverProbed) {
  MakeFile("AB.TXT", "ab");
  MakeFile("AC.TXT", "ac");
  MakeFile("ABC.TXT", "abc");
  console->PushText("a?.txt\rpw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_TRUE(Encrypted("AB.TXT"));
  EXPECT_TRUE(Encrypted("AC.TXT"));
  EXPECT_EQ(ReadFile("ABC.TXT"), "abc");
  // A single file would end with a bell and a pause for its done message; a batch without errors
  // has neither.
  EXPECT_EQ(console->Bells(), 0);  // no "File not Found...", no done message
  EXPECT_TRUE(console->pauses.empty());
}

TEST_F(CryptCommandTest, AWildcardThatMatchesNothingEndsSilentlyAfterThePassword) {
  // No matching file, a missing directory and another drive: in each case both passwords are still
  // asked for before the command returns.
  for (const char* spec : {"z?.txt", "nodir\\*.*", "q:*.*"}) {
    SCOPED_TRACE(spec);
    console->PushText(std::string(spec) + "\rpw\rpw\r");
    CryptCommand(cipher::Direction::kEncrypt);
    ExpectIdle();
    EXPECT_EQ(console->Bells(), 0);
    EXPECT_TRUE(console->pauses.empty());
  }
}

TEST_F(CryptCommandTest, TheWildcardBatchSkipsOnlyCommandComAndEveryFileOfTheMatch) {
  MakeFile("COMMAND.COM", "shell");
  MakeFile("EDIT.COM", "editor");
  MakeFile("NOTES.TXT", "notes");
  // The pattern matches COMMAND.COM and EDIT.COM, and the batch leaves out the first by its name,
  // although the same name typed in full is encrypted. NOTES.TXT is outside the pattern.
  console->PushText("*.com\rpw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_EQ(ReadFile("COMMAND.COM"), "shell");
  EXPECT_TRUE(Encrypted("EDIT.COM"));
  EXPECT_EQ(ReadFile("NOTES.TXT"), "notes");
}

using CryptCommandDeathTest = CryptCommandTest;

// A failed step asks for the end: the batch stops there, and the file after it
// is never touched, though its own job would have succeeded.
TEST_F(CryptCommandDeathTest, AFailedStepStopsTheBatchBeforeTheNextFile) {
  const std::string large(30000, 'L');
  MakeFile("A.DAT", large);
  MakeFile("B.DAT", "small");
  console->PushText("*.dat\rpw\rpw\r");
  // The statement runs in a child process, so the lowered file-size limit and the end of the
  // program do not reach the test itself, while the files on disk can be read afterwards. Printing
  // "returned" shows that CryptCommand came back with the end only requested; EndProgram then
  // gives code 101.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;  // too small for a block of A.DAT, room for all of B.DAT
        setrlimit(RLIMIT_FSIZE, &limit);
        CryptCommand(cipher::Direction::kEncrypt);
        std::fprintf(stderr, "returned\n");
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::ExitedWithCode(101),
      "^returned\nquillock: cannot write .*\\(DOS error 101\\); A\\.DAT is unchanged\n$");
  EXPECT_EQ(ReadFile("A.DAT"), large);
  // Encrypted, B.DAT would need only 17 bytes, well under the limit of 4096, so it is the stop and
  // not the limit that leaves it as it was.
  EXPECT_EQ(ReadFile("B.DAT"), "small");
}

TEST_F(CryptCommandTest, TheWildcardBatchWorksInTheDirectoryOfTheSpecificationShowingBareNames) {
  std::filesystem::create_directory("sub");
  MakeFile("sub/a.txt", "first");
  MakeFile("sub/b.txt", "second");
  // Same name as a file in sub: a batch working in the current directory by mistake would show in
  // its content.
  MakeFile("a.txt", "not this one");
  console->PushText("sub\\*.txt\rpw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  EXPECT_TRUE(Encrypted("sub/a.txt"));
  EXPECT_TRUE(Encrypted("sub/b.txt"));
  EXPECT_EQ(ReadFile("a.txt"), "not this one");

  // Back again, with a plain file among them: its refusal shows the bare
  // name and the size less 12, and the batch goes on.
  MakeFile("sub/c.txt", "plain");
  console->PushText("SUB\\*.TXT\rpw\rpw\r");
  CryptCommand(cipher::Direction::kDecrypt);
  ExpectIdle();
  EXPECT_EQ(ReadFile("sub/a.txt"), "first");
  EXPECT_EQ(ReadFile("sub/b.txt"), "second");
  EXPECT_EQ(ReadFile("sub/c.txt"), "plain");
  // The single pause is the refusal of c.txt; the encrypting run before it added none, and the two
  // good decryptions are silent too.
  ASSERT_EQ(console->pauses.size(), 1u);
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kSourceRow), "C.TXT");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kSizeRow), "-7 Bytes");
  EXPECT_EQ(FieldOf(console->pauses[0].screen, kErrorRow), "File not Encrypted...");
}

// Read-only files keep this quick on a directory this large: each job refuses
// its file at the open and shows which file it was during its pause.
TEST_F(CryptCommandTest, MatchesBeyondTheFiveHundredthAreProcessedToo) {
  // The names run from F1000 to F1502, all of the same length, so their order by name is also
  // their order by number.
  constexpr int kFiles = 503;
  const auto name = [](int i) {
    char text[24];
    std::snprintf(text, sizeof text, "F%d.DAT", 1000 + i);
    return std::string(text);
  };
  for (int i = 0; i < kFiles; ++i) {
    MakeFile(name(i), "x");
    std::filesystem::permissions(name(i), std::filesystem::perms::owner_read);
  }
  const std::vector<MatchEntry> matches = CollectMatches("*.DAT");
  ASSERT_EQ(matches.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(matches[0].name, "F1000.DAT");
  EXPECT_EQ(matches[kFiles - 1].name, "F1502.DAT");
  EXPECT_EQ(matches[kFiles - 1].size, 1);

  console->PushText("*.dat\rpw\rpw\r");
  CryptCommand(cipher::Direction::kEncrypt);
  ExpectIdle();
  // Each refusal makes one pause, so the count shows that the batch went on through all 503 files.
  ASSERT_EQ(console->pauses.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    const auto& pause = console->pauses[static_cast<std::size_t>(i)];
    EXPECT_EQ(FieldOf(pause.screen, kSourceRow), name(i));
    EXPECT_EQ(FieldOf(pause.screen, kErrorRow), "Access Denied...");
  }
  EXPECT_EQ(ReadFile(name(kFiles - 1)), "x");
}

TEST_F(CryptCommandTest, MarkedFilesGoToTheSelectedBatchWithoutAskingForAName) {
  MakeFile("a.txt", "plain");
  bool empty = true;
  selector::LoadDirectory(empty);
  ASSERT_EQ(selector::Table().fileCount, 1);
  // Entries are counted from 1. This mark is what sends the command to the selected batch.
  selector::Entry(1).selected = true;
  console->moments.clear();
  console->PushKey(27);  // given up at the password, not at a file name
  CryptCommand(cipher::Direction::kEncrypt);
  EXPECT_EQ(console->KeysLeft(), 0u);
  // A single key was read, and the source row already named the selected files: no file name was
  // asked for.
  ASSERT_EQ(console->moments.size(), 1u);
  EXPECT_EQ(FieldOf(console->moments[0].screen, kSourceRow), "Doing SELECTED Files.");
  // Giving up at the password leaves the mark standing, so the same choice can be used again.
  EXPECT_TRUE(selector::Entry(1).selected);
  EXPECT_EQ(ReadFile("a.txt"), "plain");
  for (int row = kSourceRow; row <= kCompleteRow; ++row) EXPECT_EQ(Field(row), "") << row;
  EXPECT_EQ(Cells(kTitleRow, 45, 51), "Encrypt");
  EXPECT_EQ(platform::CurrentWindow().left, 1);
}

}  // namespace
}  // namespace quillock::commands
