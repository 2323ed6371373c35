#include "app/exit_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "app/app_fixture.h"
#include "app/main_screen.h"
#include "platform/runtime.h"
#include "screen/popup.h"

namespace quillock::app {
namespace {

using testing::AppTest;

class ExitReportTest : public AppTest {
 protected:
  void TearDown() override {
    platform::SetExitMessage("");
    AppTest::TearDown();
  }
};

TEST_F(ExitReportTest, AFailureIsReportedOverTheScreenAsItIs) {
  DrawMainScreen();
  // Left open on purpose.
  ASSERT_TRUE(screen::OpenPopup({.left = 20,
                                 .top = 5,
                                 .right = 60,
                                 .bottom = 12,
                                 .textColor = 14,
                                 .textBackground = 1,
                                 .frameBackground = 1}));
  platform::SetTextAttribute(0x1E);
  platform::terminationCode = 101;
  WriteExitReport();
  EXPECT_EQ(Differences(layout::ReportPicture(0x1E)), "");
  EXPECT_EQ(console->CursorScreenColumn(), 1);
  EXPECT_EQ(console->CursorScreenRow(), 10);
}

TEST_F(ExitReportTest, TheNormalEndOnlyClearsTheScreen) {
  DrawMainScreen();
  platform::SetWindow(31, 9, 74, 18);
  platform::terminationCode = 0;
  WriteExitReport();
  layout::Picture empty;
  layout::PaintBlanksElsewhere(empty, platform::TextAttribute());
  EXPECT_EQ(Differences(empty), "");
  EXPECT_EQ(console->CursorScreenColumn(), 1);
  EXPECT_EQ(console->CursorScreenRow(), 1);
}

TEST_F(ExitReportTest, TheStandardErrorLineNamesTheFailure) {
  struct {
    int code;
    const char* noted;
    const char* message;
  } cases[] = {
      {0, "", ""},
      {255, "", "quillock: ended by a break signal from the system"},
      {255, "quillock: the only copy of A.TXT is C:\\TMP\\$$$$$$$$.$$$",
       "quillock: ended by a break signal from the system; the only copy of A.TXT is "
       "C:\\TMP\\$$$$$$$$.$$$"},
      {2, "quillock: cannot open C:\\TMP\\A.TXT: no such file (DOS error 2)",
       "quillock: cannot open C:\\TMP\\A.TXT: no such file (DOS error 2)"},
      {7, "", "quillock: ended after a failure (error 7)"},
  };
  for (const auto& c : cases) {
    platform::SetExitMessage(c.noted);
    platform::terminationCode = c.code;
    NoteAbnormalEnd();
    EXPECT_EQ(platform::ExitMessage(), c.message) << c.code << " " << c.noted;
  }
}

using ExitReportDeathTest = ExitReportTest;

TEST_F(ExitReportDeathTest, NormalEndIsSilentWithStatusZero) {
  DrawMainScreen();
  // Cleared in the colours current at the end: the labels' 3 on 0.
  layout::PaintBlanksElsewhere(testing::screenAtExit, 0x03);
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::SetExitHandler(ExitReport);
        platform::EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^screen as expected\n$");
}

// The handler runs once: a second run would have cleared the report away.
TEST_F(ExitReportDeathTest, AFailureEndsWithItsNumberAndTheReportStays) {
  DrawMainScreen();
  testing::screenAtExit = layout::ReportPicture(0x03);
  testing::cursorRowAtExit = 10;
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::SetExitHandler(ExitReport);
        platform::EndProgram(5);
      },
      ::testing::ExitedWithCode(5),
      "^quillock: ended after a failure \\(error 5\\)\nscreen as expected\n$");
}

TEST_F(ExitReportDeathTest, ABreakSignalOnTheMainScreenShowsTheReport) {
  testing::screenAtExit = layout::ReportPicture(0x0F);
  testing::cursorRowAtExit = 10;
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::InstallBreakSignals();
        raise(SIGTERM);
        MainScreen();
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::KilledBySignal(SIGTERM),
      "^quillock: ended by a break signal from the system\nscreen as expected\n$");
}

// A Ctrl-C that the terminal passes on as SIGINT is the user's own end and
// says so; a signal that came before it is still the system's.
TEST_F(ExitReportDeathTest, ACtrlCPassedOnAsABreakIsReportedAsCtrlC) {
  testing::screenAtExit = layout::ReportPicture(0x0F);
  testing::cursorRowAtExit = 10;
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::InstallBreakSignals();
        platform::NoteBreakKey();
        raise(SIGINT);
        MainScreen();
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::KilledBySignal(SIGINT), "^quillock: ended by Ctrl-C\nscreen as expected\n$");
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::InstallBreakSignals();
        raise(SIGTERM);
        platform::NoteBreakKey();
        raise(SIGINT);
        MainScreen();
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::KilledBySignal(SIGTERM),
      "^quillock: ended by a break signal from the system\nscreen as expected\n$");
}

// The screens go back the way they came before the end, and may set other
// colours on the way: the report keeps those of the moment the end was asked
// for, as when the program ended right there.
TEST_F(ExitReportDeathTest, TheReportKeepsTheColoursOfTheMomentTheEndWasAskedFor) {
  testing::screenAtExit = layout::ReportPicture(0x04);
  testing::cursorRowAtExit = 10;
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::SetExitHandler(ExitReport);
        platform::SetTextAttribute(0x04);  // the selector's list
        platform::RequestEnd(platform::kBreakCode);
        platform::SetTextAttribute(0x0F);  // the main screen's, on the way back
        platform::EndProgram(platform::RequestedEnd());
      },
      ::testing::ExitedWithCode(128 + SIGINT),
      "^quillock: ended by a break signal from the system\nscreen as expected\n$");
}

}  // namespace
}  // namespace quillock::app
