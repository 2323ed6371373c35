// The file job on the main screen's status panel: each way a job ends and
// what the panel, the program state and the disk hold afterwards, the keys
// typed during a job, the level it shows, and the ends of the program that a
// failed step or a break signal makes.
#include "commands/panel_job.h"
#include "support/screen_start.h"
#include "support/status_field.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screen_layout.h"
#include "cipher/file_job.h"
#include "cipher/file_job_fixture.h"
#include "commands/status_panel.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/scripted_backend.h"
#include "screen/toolkit.h"
#include "state/program_state.h"

namespace quillock::commands {
namespace {

using cipher::Direction;
using cipher::JobEnd;
using cipher::testing::Bytes;
using cipher::testing::Encrypted;
using cipher::testing::JobDirectoryTest;
using cipher::testing::kPassword;
using cipher::testing::kTemp;
using cipher::testing::RandomBytes;

using namespace app::layout::status_panel;

// What the panel's fields show at each pause of the job.
class PausingBackend : public platform::ScriptedBackend {
 public:
  struct Pause {
    int ms = 0;
    std::vector<std::string> fields;  // rows kSourceRow to kCompleteRow
    uint8_t errorAttribute = 0;       // of the first cell of the "Error Msg  :" value
    const std::string& Field(int row) const {
      return fields[static_cast<size_t>(row - kSourceRow)];
    }
  };

  void Sleep(int ms) override {
    Pause pause{ms, {}};
    for (int row = kSourceRow; row <= kCompleteRow; ++row) pause.fields.push_back(Field(row));
    pause.errorAttribute = AttributeAt(kValueColumn, kErrorRow);
    pauses.push_back(pause);
    ScriptedBackend::Sleep(ms);
  }

  // The value of a screen row, without trailing blanks.
  std::string Field(int row) const { return quillock::testing::StatusValue(RowText(row)); }
  std::string Label(int row) const { return RowText(row).substr(kLabelColumn - 1, 12); }

  std::vector<Pause> pauses;
};

class PanelTest : public JobDirectoryTest {
 protected:
  void SetUp() override {
    JobDirectoryTest::SetUp();
    app::InitProgramState();
    auto backend = std::make_unique<PausingBackend>();
    console = backend.get();
    platform::InitConsole(std::move(backend));
    quillock::testing::StartScreens();
  }
  void TearDown() override {
    platform::ShutdownConsole();
    JobDirectoryTest::TearDown();
  }

  // The panel as the command leaves it before it calls the job: its inside
  // is the window, whose row 2 is screen row 10.
  void DrawPanel(const std::string& name, const std::string& status) {
    platform::SetWindow(31, 9, 74, 18);
    platform::SetTextBackground(0);
    platform::SetTextColor(kLabelAttribute);
    for (int i = 0; i < 7; ++i) {
      platform::GoTo(2, 2 + i);
      platform::Write(kLabels[i]);
    }
    platform::SetTextColor(15);
    platform::GoTo(15, 2);
    platform::Write(name);
    platform::GoTo(15, 4);
    platform::Write("12000");
    platform::GoTo(15, 6);
    platform::Write(status);
    console->pauses.clear();
    console->ClearSounds();
  }

  void ExpectLabelsKept() const {
    for (int i = 0; i < 7; ++i) EXPECT_EQ(console->Label(kSourceRow + i), kLabels[i]);
  }
  void ExpectFieldsCleared() const {
    for (int row = kSourceRow; row <= kCompleteRow; ++row)
      EXPECT_EQ(console->Field(row), "") << row;
  }
  // One refusal: "Access Denied..." for a second and a half with the bell,
  // then the panel as it was before the name was typed.
  void ExpectAccessDeniedShown() const {
    ASSERT_EQ(console->pauses.size(), 1u);
    EXPECT_EQ(console->pauses[0].ms, 1500);
    EXPECT_EQ(console->pauses[0].Field(kErrorRow), "Access Denied...");
    EXPECT_EQ(console->Bells(), 1);
    ExpectFieldsCleared();
    ExpectLabelsKept();
  }

  PausingBackend* console = nullptr;
};

TEST_F(PanelTest, DoneShowsLevelAndCompletionAndLeavesTheResultUnderTheName) {
  const Bytes plain = RandomBytes(12000, 1);
  Make("REPORT.TXT", plain);
  app::State().level = 3;
  DrawPanel("REPORT.TXT", "Encrypting...");

  EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kEncrypt), JobEnd::Done);

  EXPECT_EQ(console->Field(kSourceRow), "REPORT.TXT");
  EXPECT_EQ(console->Field(kLevelRow), "3");
  EXPECT_EQ(console->Field(kStatusRow), "Erasing Original File...");
  EXPECT_EQ(console->Field(kErrorRow), "");
  EXPECT_EQ(console->Field(kCompleteRow), "100%");
  EXPECT_EQ(console->AttributeAt(45, 14), 0x0F);
  EXPECT_EQ(console->AttributeAt(45, 13), 0x0F);
  EXPECT_EQ(console->AttributeAt(45, 16), 0x0F);
  ExpectLabelsKept();
  EXPECT_TRUE(console->pauses.empty());
  EXPECT_EQ(console->Bells(), 0);

  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 3));
  EXPECT_EQ(Names(), std::vector<std::string>{"REPORT.TXT"});
}

TEST_F(PanelTest, AccessDeniedForEveryReasonCreatesNothing) {
  Make("LOCKED.TXT", "read only");
  ASSERT_EQ(chmod(Host("LOCKED.TXT").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  const std::vector<std::string> before = Names();
  for (const char* name : {"MISSING.TXT", "LOCKED.TXT", "B:LOCKED.TXT", "SUB", "NODIR\\X.TXT"}) {
    SCOPED_TRACE(name);
    DrawPanel(name, "Encrypting...");

    EXPECT_EQ(PanelFileJob(name, kPassword, Direction::kEncrypt), JobEnd::AccessDenied);

    ASSERT_NO_FATAL_FAILURE(ExpectAccessDeniedShown());
    EXPECT_EQ(Names(), before);
  }
  EXPECT_EQ(Contents("LOCKED.TXT"), "read only");
}

// The job's other refusals (another link to the file, another job holding
// it) look the same on the screen: "Access Denied...", and the program goes on.
TEST_F(PanelTest, TheJobsOtherRefusalsShowAccessDeniedAndNothingElse) {
  const Bytes plain = RandomBytes(9000, 3);
  Make("LINKED.TXT", plain);
  ASSERT_EQ(link(Host("LINKED.TXT").c_str(), (base_ + "/SNAPSHOT").c_str()), 0);
  Make("HELD.TXT", plain);
  const int held = open(Host("HELD.TXT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  const std::vector<std::string> before = Names();
  for (const char* name : {"LINKED.TXT", "HELD.TXT"}) {
    SCOPED_TRACE(name);
    DrawPanel(name, "Encrypting...");
    EXPECT_EQ(PanelFileJob(name, kPassword, Direction::kEncrypt), JobEnd::AccessDenied);
    ASSERT_NO_FATAL_FAILURE(ExpectAccessDeniedShown());
    EXPECT_EQ(Contents(name), plain);
    EXPECT_EQ(Names(), before);
  }
  close(held);
}

// Text that shows itself in its first bytes, as most files do.
Bytes Prose(size_t n) {
  const std::string line = "The minutes of the meeting were approved without changes.\r\n";
  Bytes text;
  while (text.size() < n) text += line;
  text.resize(n);
  return text;
}

// The guard before a decryption: refused only where another seed clearly
// opens the file; the right password, and a file nothing can judge, run.
struct GuardCase {
  const char* name;
  Bytes plain;
  const char* typed;  // the password typed to decrypt it
  bool refused;
};

TEST_F(PanelTest, DecryptingWithAWrongPasswordThatAnotherSeedClearlyBeatsIsRefused) {
  const GuardCase cases[] = {
      {"wrong password on text", Prose(3000), "WRONG", true},
      {"wrong password on a short text", Prose(200), "NOT IT", true},
      {"right password on text", Prose(3000), kPassword, false},
      {"right password on random bytes", RandomBytes(4096, 7), kPassword, false},
      {"wrong password on random bytes", RandomBytes(4096, 7), "WRONG", false},
      {"wrong password on six bytes", "ABCDEF", "WRONG", false},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes encrypted = Encrypted(c.plain, kPassword, 4);
    Make("NOTES.TXT", encrypted);
    app::State().level = 2;
    DrawPanel("NOTES.TXT", "Decrypting...");

    const JobEnd end = PanelFileJob("NOTES.TXT", c.typed, Direction::kDecrypt);

    if (c.refused) {
      EXPECT_EQ(end, JobEnd::AccessDenied);
      ASSERT_EQ(console->pauses.size(), 1u);
      EXPECT_EQ(console->pauses[0].ms, 1500);
      EXPECT_EQ(console->pauses[0].Field(kErrorRow), "Wrong Password...");
      EXPECT_EQ(console->Bells(), 1);
      ExpectFieldsCleared();
      ExpectLabelsKept();
      EXPECT_EQ(Contents("NOTES.TXT"), encrypted);
      EXPECT_EQ(Names(), std::vector<std::string>{"NOTES.TXT"});
      EXPECT_EQ(app::State().level, 2);  // the job never read the header
    } else {
      EXPECT_EQ(end, JobEnd::Done);
      EXPECT_EQ(console->Bells(), 0);
      EXPECT_EQ(Contents("NOTES.TXT").size(), c.plain.size());
      if (std::string_view(c.typed) == kPassword) {
        EXPECT_EQ(Contents("NOTES.TXT"), c.plain);
      }
      EXPECT_EQ(app::State().level, 4);
    }
  }
}

// The refusal is drawn as "Access Denied..." is: the same place, colour,
// bell and pause.
TEST_F(PanelTest, AWrongPasswordIsShownAsTheJobsRefusalsAre) {
  Make("LOCKED.TXT", Encrypted(Prose(3000), kPassword, 1));
  ASSERT_EQ(chmod(Host("LOCKED.TXT").c_str(), 0444), 0);
  Make("NOTES.TXT", Encrypted(Prose(3000), kPassword, 1));
  std::vector<PausingBackend::Pause> shown;
  std::vector<int> bells;
  for (const char* typed : {kPassword, "WRONG"}) {
    DrawPanel("X", "Decrypting...");
    const char* name = std::string_view(typed) == kPassword ? "LOCKED.TXT" : "NOTES.TXT";
    EXPECT_EQ(PanelFileJob(name, typed, Direction::kDecrypt), JobEnd::AccessDenied);
    ASSERT_EQ(console->pauses.size(), 1u);
    shown.push_back(console->pauses[0]);
    bells.push_back(console->Bells());
  }
  EXPECT_EQ(shown[0].Field(kErrorRow), "Access Denied...");
  EXPECT_EQ(shown[1].Field(kErrorRow), "Wrong Password...");
  EXPECT_EQ(shown[1].errorAttribute, shown[0].errorAttribute);
  EXPECT_EQ(shown[1].ms, shown[0].ms);
  EXPECT_EQ(bells[1], bells[0]);
}

TEST_F(PanelTest, DecryptingAFileThatIsNotEncryptedLeavesItAsItWas) {
  const Bytes header = Encrypted("", kPassword, 2);
  const struct {
    const char* what;
    Bytes content;
  } cases[] = {
      {"plain text", "Dear Sir, this is no secret at all."},
      {"five bytes starting like the signature", "Quill"},
      {"eleven bytes of a header", header.substr(0, 11)},
      {"the signature in the wrong case", "quillock" + header.substr(8)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Make("REPORT.TXT", c.content);
    DrawPanel("REPORT.TXT", "Decrypting...");

    EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kDecrypt), JobEnd::NotEncrypted);

    ASSERT_EQ(console->pauses.size(), 1u);
    EXPECT_EQ(console->pauses[0].ms, 1000);
    EXPECT_EQ(console->pauses[0].Field(kErrorRow), "File not Encrypted...");
    EXPECT_EQ(console->Bells(), 0);
    ExpectFieldsCleared();
    ExpectLabelsKept();
    EXPECT_EQ(Contents("REPORT.TXT"), c.content);
    EXPECT_EQ(Names(), std::vector<std::string>{"REPORT.TXT"});
  }
  // The next job clears the flag again.
  Make("REPORT.TXT", header);
  EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kDecrypt), JobEnd::Done);
}

TEST_F(PanelTest, EscInTheFirstBlockStopsWithTheSourceWholeAndNoCompletion) {
  const Bytes plain = RandomBytes(20000, 2);
  Make("REPORT.TXT", plain);
  DrawPanel("REPORT.TXT", "Encrypting...");
  console->PushText("ab");
  console->PushKey(27);

  EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kEncrypt), JobEnd::UserBreak);

  ASSERT_EQ(console->pauses.size(), 1u);
  EXPECT_EQ(console->pauses[0].ms, 1000);
  EXPECT_EQ(console->pauses[0].Field(kErrorRow), "User Break...");
  EXPECT_EQ(console->Bells(), 1);
  EXPECT_EQ(console->Field(kLevelRow), "1");
  EXPECT_EQ(console->Field(kErrorRow), "User Break...");
  EXPECT_EQ(console->Field(kCompleteRow), "");  // a stopped job is not reported as complete
  EXPECT_EQ(console->KeysLeft(), 0u);
  EXPECT_EQ(Contents("REPORT.TXT"), plain);
  EXPECT_EQ(Names(), std::vector<std::string>{"REPORT.TXT"});
}

TEST_F(PanelTest, OtherKeysAreSwallowedAndTheJobGoesOn) {
  const Bytes plain = RandomBytes(11000, 3);
  Make("REPORT.TXT", plain);
  DrawPanel("REPORT.TXT", "Encrypting...");
  console->PushText("q\r ");
  console->PushKey(3);          // Ctrl-Break with break checking off
  console->PushExtended(0x48);  // Up
  console->PushExtended(27);    // Alt+], whose scan code is the code of Esc

  EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kEncrypt), JobEnd::Done);

  EXPECT_EQ(console->KeysLeft(), 0u);
  EXPECT_EQ(console->Field(kCompleteRow), "100%");
  EXPECT_EQ(Contents("REPORT.TXT"), Encrypted(plain, kPassword, 1));
}

TEST_F(PanelTest, DecryptionShowsTheHeaderLevelAndTheNextEncryptionUsesIt) {
  const Bytes plain = RandomBytes(7000, 4);
  Make("REPORT.TXT", Encrypted(plain, kPassword, 4));
  app::State().level = 1;
  DrawPanel("REPORT.TXT", "Decrypting...");

  EXPECT_EQ(PanelFileJob("REPORT.TXT", kPassword, Direction::kDecrypt), JobEnd::Done);

  EXPECT_EQ(console->Field(kLevelRow), "4");
  EXPECT_EQ(console->Field(kCompleteRow), "100%");
  EXPECT_EQ(Contents("REPORT.TXT"), plain);
  EXPECT_EQ(app::State().level, 4);

  const Bytes other = RandomBytes(300, 5);
  Make("NEXT.TXT", other);
  DrawPanel("NEXT.TXT", "Encrypting...");
  EXPECT_EQ(PanelFileJob("NEXT.TXT", kPassword, Direction::kEncrypt), JobEnd::Done);
  EXPECT_EQ(console->Field(kLevelRow), "4");
  EXPECT_EQ(Contents("NEXT.TXT"), Encrypted(other, kPassword, 4));
}

TEST_F(PanelTest, AHeaderDigitOutsideTheLevelsPassesTheBodyButKeepsTheLevel) {
  const Bytes body = "the body stays exactly as it is";
  const struct {
    char digit;
    const char* shown;
  } cases[] = {{'7', "7"}, {'0', "0"}, {'x', "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digit);
    Bytes file = Encrypted("", kPassword, 1) + body;
    file[9] = c.digit;
    Make("ODD.TXT", file);
    app::State().level = 2;
    DrawPanel("ODD.TXT", "Decrypting...");

    EXPECT_EQ(PanelFileJob("ODD.TXT", kPassword, Direction::kDecrypt), JobEnd::Done);

    EXPECT_EQ(console->Field(kLevelRow), c.shown);
    EXPECT_EQ(Contents("ODD.TXT"), body);
    EXPECT_EQ(app::State().level, 2);
  }
}

TEST_F(PanelTest, ClearStatusFieldsBlanksTheValuesAndNothingElse) {
  platform::SetWindow(31, 9, 74, 18);
  for (int row = 1; row <= 10; ++row) {
    platform::GoTo(1, row);
    platform::Write(std::string(43, 'X'));
  }
  ClearStatusFields();
  for (int row = 1; row <= 10; ++row) {
    const std::string text = console->RowText(8 + row).substr(30, 44);
    const bool field = 8 + row >= kSourceRow && 8 + row <= kCompleteRow;
    EXPECT_EQ(text.substr(0, 14), std::string(14, 'X')) << row;
    EXPECT_EQ(text.substr(14, 29), std::string(29, field ? ' ' : 'X')) << row;
  }
  EXPECT_FALSE(console->Shape().Hidden());
}

// A failed step or a break signal ends the program as a strict step always
// has: the failure's code, and one line on standard error naming the file as
// the user named it and what became of it.
using PanelDeathTest = PanelTest;

// The job asks for the end and comes back; the end itself is the main loop's.
TEST_F(PanelDeathTest, AFailedStepOrABreakSignalAsksForTheEndWithItsCodeAndLine) {
  const Bytes plain = RandomBytes(30000, 7);
  Make("REPORT.TXT", plain);
  DrawPanel("REPORT.TXT", "Encrypting...");
  // A file size limit fails the first block's write, as a full disk would.
  const auto jobOnAFullDisk = [] {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;  // room for the line on standard error, not for a block
    setrlimit(RLIMIT_FSIZE, &limit);
    if (PanelFileJob("REPORT.TXT", kPassword, Direction::kEncrypt) != JobEnd::StepFailed) {
      std::_Exit(1);
    }
    platform::EndProgram(platform::RequestedEnd());
  };
  EXPECT_EXIT(jobOnAFullDisk(), ::testing::ExitedWithCode(101),
              "^quillock: cannot write .*/JOB/\\$\\$\\$\\$\\$\\$\\$\\$\\.\\$\\$\\$: File too large "
              "\\(DOS error 101\\); REPORT.TXT is unchanged\n$");
  EXPECT_EXIT(
      {
        platform::InstallBreakSignals();
        raise(SIGTERM);
        if (PanelFileJob("REPORT.TXT", kPassword, Direction::kEncrypt) != JobEnd::BreakSignal) {
          std::_Exit(1);
        }
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::KilledBySignal(SIGTERM),
      "^quillock: stopped by a break signal; REPORT.TXT is unchanged\n$");
  EXPECT_EQ(Contents("REPORT.TXT"), plain);
  EXPECT_EQ(Names(), std::vector<std::string>{"REPORT.TXT"});
}

// What a failed outcome says, on each road it can take.
TEST(FailureLine, NamesTheReasonTheCodeAndWhatBecameOfTheFile) {
  using cipher::FileLeft;
  const struct {
    JobEnd end;
    FileLeft left;
    const char* temporary;
    const char* line;
  } cases[] = {
      {JobEnd::StepFailed, FileLeft::kUnchanged, "",
       "quillock: R (DOS error 9); A.TXT is unchanged"},
      {JobEnd::StepFailed, FileLeft::kUnchanged, "/d/$$$$$$$$.$$$",
       "quillock: R (DOS error 9); A.TXT is unchanged, a partial result remains in "
       "/d/$$$$$$$$.$$$"},
      {JobEnd::StepFailed, FileLeft::kReplaced, "",
       "quillock: R (DOS error 9); A.TXT holds the finished result"},
      {JobEnd::StepFailed, FileLeft::kOnlyInTemporary, "/d/\x1b[2J$.$$$",
       "quillock: R (DOS error 9); the finished result for A.TXT is in /d/?[2J$.$$$"},
      {JobEnd::BreakSignal, FileLeft::kUnchanged, "", "quillock: R; A.TXT is unchanged"},
  };
  for (const auto& c : cases) {
    cipher::JobOutcome outcome;
    outcome.end = c.end;
    outcome.errorCode = 9;
    outcome.reason = "R";
    outcome.fileLeft = c.left;
    outcome.temporaryFile = c.temporary;
    EXPECT_EQ(FailureLine(outcome, "A.TXT"), c.line);
  }
}

}  // namespace
}  // namespace quillock::commands
