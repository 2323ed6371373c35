/*
 * Runs a batch of jobs over the files marked in the selector's table and checks the disk, the
 * marks and the screen afterwards. A test writes its files, then Mark loads the table from the
 * directory and sets the flags, so files must be written first. The keys are queued before
 * SelectedBatch is called, because the call returns only when the batch is over. What the user saw
 * in between is read from recorded frames: `moments` for the waits for a key, `pauses` for the
 * messages. The table and the program state are global, so SetUp starts them afresh for each test.
 */
#include "commands/selected_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/screen_layout.h"
#include "cipher/file_job_fixture.h"
#include "cipher/header.h"
#include "screen/boxes.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "selector/directory_table.h"
#include "state/program_state.h"
#include "support/recording_backend.h"
#include "support/scratch_dir.h"
#include "support/screen_start.h"
#include "support/status_field.h"

namespace quillock::commands {
namespace {

namespace fs = std::filesystem;
using quillock::testing::Frame;
using quillock::testing::RecordingBackend;
using quillock::testing::ScratchDirectory;

using namespace app::layout::status_panel;

// Reads a recorded frame, not the live screen: the batch blanks the values before it returns, so
// only a frame still holds them.
std::string Field(const Frame& frame, int row) {
  return quillock::testing::StatusValue(frame.Cells(row, 1, platform::kScreenColumns));
}

class SelectedBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = &quillock::testing::InstallRecordingConsole();
    quillock::testing::StartScreens();
    app::InitProgramState();
    // The table outlives a test, and the loops below run up to this count, so entries of an
    // earlier test must not be left in it.
    selector::Table().fileCount = 0;
    // The Encrypt/Decrypt box as the main screen shows it.
    screen::DrawBox(30, 8, 75, 18, 14, 0, screen::kDoubleLineStyle);
    for (int i = 0; i < 7; ++i)
      screen::WriteAt(kLabelColumn, kSourceRow + i, kLabelAttribute, 0, kLabels[i]);
  }
  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
  }

  // Loads the directory as the selector does and marks the named entries.
  void Mark(const std::vector<std::string>& names) {
    bool empty = false;
    selector::LoadDirectory(empty);
    // Entries are numbered from 1, so the last one is fileCount itself.
    for (int n = 1; n <= selector::Table().fileCount; ++n) {
      for (const std::string& name : names) {
        // A name without an extension keeps its dot here: the file README is matched only by
        // "README.".
        if (selector::FullFileName(selector::Entry(n)) == name) selector::Entry(n).selected = true;
      }
    }
    // Catches a name that matched no entry; without this a misspelled file would just be left out
    // of the batch.
    ASSERT_EQ(selector::SelectedCount(), static_cast<int16_t>(names.size()));
  }

  void TypePassword(const std::string& password) {
    // The prompt asks for the password twice and takes it only if both entries agree. It also
    // turns small letters into capitals, so "pw" works as "PW".
    console->PushText(password + "\r" + password + "\r");
  }

  bool Encrypted(const std::string& name) const {
    const std::string data = dir.Read(name);
    const std::vector<uint8_t> bytes(data.begin(), data.end());
    // Looks at the header only; that the body is right is shown by decrypting it back.
    return cipher::CheckHeader(bytes, app::State().signature).encrypted;
  }

  bool Marked(const std::string& name) const {
    for (int n = 1; n <= selector::Table().fileCount; ++n)
      if (selector::FullFileName(selector::Entry(n)) == name) return selector::Entry(n).selected;
    // An unknown name fails the test, since the false returned below would otherwise satisfy a
    // check that the mark is gone.
    ADD_FAILURE() << name << " is not in the table";
    return false;
  }

  // The status values after the batch: all blank.
  void ExpectFieldsCleared() {
    for (int row = kSourceRow; row <= kCompleteRow; ++row)
      EXPECT_EQ(console->RowText(row).substr(kValueColumn - 1, kValueWidth),
                std::string(kValueWidth, ' '))
          << "row " << row;
  }

  RecordingBackend* console = nullptr;
  ScratchDirectory dir;
};

TEST_F(SelectedBatchTest, GivingUpAtThePasswordKeepsTheSelection) {
  dir.Write("ONE.TXT", "first file");
  dir.Write("TWO.TXT", "second file");
  Mark({"ONE.TXT", "TWO.TXT"});
  // Esc and Enter on an empty first entry both give up. The second round marks nothing again, so
  // it also relies on the first having kept the selection.
  for (const char* giveUp : {"\x1b", "\r"}) {
    console->moments.clear();
    console->PushText(giveUp);
    SelectedBatch(cipher::Direction::kEncrypt);
    // One key read gives one moment: the batch stopped at the first entry and asked for nothing
    // more.
    ASSERT_EQ(console->moments.size(), 1u);
    // The panel says what the password is for while it is typed.
    EXPECT_EQ(Field(console->moments[0], kSourceRow), "Doing SELECTED Files.");
    EXPECT_EQ(console->moments[0].Attribute(45, kSourceRow), 15);
    EXPECT_EQ(selector::SelectedCount(), 2);
    EXPECT_TRUE(Marked("ONE.TXT"));
    EXPECT_TRUE(Marked("TWO.TXT"));
    EXPECT_EQ(dir.Read("ONE.TXT"), "first file");
    EXPECT_EQ(dir.Read("TWO.TXT"), "second file");
    ExpectFieldsCleared();
  }
}

TEST_F(SelectedBatchTest, EncryptsExactlyTheMarkedFilesAndDecryptsThemBack) {
  const std::vector<std::string> names = {"A.TXT", "B.TXT", "COMMAND.COM", "D.TXT", "README"};
  for (const std::string& name : names) dir.Write(name, "contents of " + name);
  Mark({"A.TXT", "COMMAND.COM", "README."});
  TypePassword("secret");
  SelectedBatch(cipher::Direction::kEncrypt);
  EXPECT_TRUE(Encrypted("A.TXT"));
  EXPECT_TRUE(Encrypted("COMMAND.COM"));  // only the wildcard road passes it by
  EXPECT_TRUE(Encrypted("README"));
  EXPECT_EQ(dir.Read("B.TXT"), "contents of B.TXT");
  EXPECT_EQ(dir.Read("D.TXT"), "contents of D.TXT");
  // The job's temporary file must not stay behind in the directory.
  EXPECT_FALSE(fs::exists(dir.Path() / "$$$$$$$$.$$$"));
  EXPECT_EQ(selector::SelectedCount(), 0);
  for (const char* name : {"A.TXT", "COMMAND.COM", "README."}) EXPECT_FALSE(Marked(name));
  ExpectFieldsCleared();

  // The first batch took the marks away, so the files are marked again from a fresh load of the
  // directory.
  Mark({"A.TXT", "COMMAND.COM", "README."});
  TypePassword("secret");
  SelectedBatch(cipher::Direction::kDecrypt);
  // Goes through all five names, so the two unmarked files are checked for being untouched by the
  // second batch too.
  for (const std::string& name : names) EXPECT_EQ(dir.Read(name), "contents of " + name);
  EXPECT_EQ(selector::SelectedCount(), 0);
}

TEST_F(SelectedBatchTest, GoesInTableOrderAndOnPastRefusedFiles) {
  // Decrypting plain files: each is refused with a pause that shows which
  // file the batch is at. The 5-byte file shows its size less the header.
  dir.Write("ALPHA.TXT", "12345");
  dir.Write("BETA.TXT", "not marked");
  dir.Write("GAMMA.TXT", "twenty bytes of text");
  // Named in reverse on purpose: the pauses below show ALPHA.TXT first, so the table sets the
  // order, not the marking.
  Mark({"GAMMA.TXT", "ALPHA.TXT"});
  TypePassword("pw");
  SelectedBatch(cipher::Direction::kDecrypt);
  const std::vector<Frame>& pauses = console->pauses;
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(Field(pauses[0], kSourceRow), "ALPHA.TXT");
  // The header takes 12 bytes, and the size is not held at zero: 5 - 12 = -7, and for GAMMA.TXT 20
  // - 12 = 8.
  EXPECT_EQ(Field(pauses[0], kSizeRow), "-7 Bytes");
  EXPECT_EQ(Field(pauses[0], kErrorRow), "File not Encrypted...");
  EXPECT_EQ(Field(pauses[1], kSourceRow), "GAMMA.TXT");
  EXPECT_EQ(Field(pauses[1], kSizeRow), "8 Bytes");
  EXPECT_EQ(Field(pauses[1], kStatusRow), "Decrypting...");
  // 142 is 128 + 14, the blink bit with yellow on black; the mask leaves it unchanged.
  EXPECT_EQ(pauses[1].Attribute(45, kStatusRow), 142 & 0xFF);
  EXPECT_EQ(Field(pauses[1], kPasswordRow), "");
  EXPECT_EQ(dir.Read("ALPHA.TXT"), "12345");
  EXPECT_EQ(selector::SelectedCount(), 0);
  EXPECT_FALSE(Marked("ALPHA.TXT"));
  EXPECT_FALSE(Marked("GAMMA.TXT"));
  ExpectFieldsCleared();
}

// Text of `n` bytes that shows itself at once.
std::string Prose(size_t n) {
  std::string text;
  while (text.size() < n) text += "Plots are let from the first of March. ";
  // Whole sentences overshoot and are cut back: for 2000 bytes, 52 copies of 39 make 2028, and the
  // last 28 go.
  text.resize(n);
  return text;
}

TEST_F(SelectedBatchTest, AFileAnotherPasswordClearlyOpensIsRefusedAndTheBatchGoesOn) {
  const std::string plain = Prose(2000);
  // The password is in capitals here because this call bypasses the prompt, which would have made
  // it so.
  const std::string mine = cipher::testing::Encrypted(plain, "PW", 2);
  const std::string theirs = cipher::testing::Encrypted(plain, "OTHER", 2);
  dir.Write("A.TXT", mine);
  dir.Write("B.TXT", theirs);
  // A file that opens comes after the refused one, to prove that the batch goes on.
  dir.Write("C.TXT", mine);
  Mark({"A.TXT", "B.TXT", "C.TXT"});
  TypePassword("PW");
  SelectedBatch(cipher::Direction::kDecrypt);
  EXPECT_EQ(dir.Read("A.TXT"), plain);
  EXPECT_EQ(dir.Read("B.TXT"), theirs);
  EXPECT_EQ(dir.Read("C.TXT"), plain);
  std::vector<std::string> refusals;
  for (const Frame& pause : console->pauses) {
    // Pauses without an error message are passed over, so the list holds refusals only.
    if (Field(pause, kErrorRow).empty()) continue;
    refusals.push_back(Field(pause, kSourceRow) + ": " + Field(pause, kErrorRow));
  }
  EXPECT_EQ(refusals, std::vector<std::string>{"B.TXT: Wrong Password..."});
  EXPECT_EQ(selector::SelectedCount(), 0);
  // A refused file loses its mark just as a finished one does.
  EXPECT_FALSE(Marked("B.TXT"));
  ExpectFieldsCleared();
}

TEST_F(SelectedBatchTest, EscStopsOnlyTheFileItWasPressedOn) {
  dir.Write("FIRST.DAT", "not marked");
  dir.Write("SECOND.DAT", std::string(20000, 's'));
  dir.Write("THIRD.DAT", "never reached");
  Mark({"SECOND.DAT", "THIRD.DAT"});
  TypePassword("pw");
  // Must be queued after the password, or the prompt would take the Esc and give up before any job
  // began.
  console->PushKey(27);  // read by the job while it works on SECOND.DAT
  SelectedBatch(cipher::Direction::kEncrypt);
  EXPECT_EQ(console->KeysLeft(), 0u);
  ASSERT_FALSE(console->pauses.empty());
  EXPECT_EQ(Field(console->pauses[0], kErrorRow), "User Break...");
  EXPECT_EQ(Field(console->pauses[0], kSourceRow), "SECOND.DAT");
  // The job writes its result to a temporary file, so a break leaves the source whole.
  EXPECT_EQ(dir.Read("SECOND.DAT"), std::string(20000, 's'));
  // The batch went on: the next marked file is encrypted.
  EXPECT_EQ(dir.Read("THIRD.DAT").substr(0, 8), "Quillock");
  EXPECT_EQ(dir.Read("FIRST.DAT"), "not marked");
  EXPECT_FALSE(Marked("SECOND.DAT"));
  EXPECT_FALSE(Marked("THIRD.DAT"));
  EXPECT_EQ(selector::SelectedCount(), 0);
  EXPECT_FALSE(fs::exists(dir.Path() / "$$$$$$$$.$$$"));
  ExpectFieldsCleared();
}

TEST_F(SelectedBatchTest, NoMarksAsksNothing) {
  dir.Write("ONLY.TXT", "plain");
  // Still loads the table, so the batch finds a file there but no mark.
  Mark({});
  SelectedBatch(cipher::Direction::kEncrypt);  // no keys queued: nothing may be asked
  EXPECT_EQ(selector::SelectedCount(), 0);
  EXPECT_EQ(dir.Read("ONLY.TXT"), "plain");
  // No moment means no key was waited for, so the password prompt never opened.
  EXPECT_TRUE(console->moments.empty());
}

}  // namespace
}  // namespace quillock::commands
