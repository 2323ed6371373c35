/*
 * Runs the whole program from title screen to exit code in a child process, since EXPECT_EXIT
 * needs a statement that ends its process. The parent sets the keys and expected screen first; the
 * pattern is matched against the child's stderr.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "app/app_fixture.h"
#include "app/title_screen.h"
#include "platform/runtime.h"

namespace quillock::app {
namespace {

using StartupDeathTest = testing::AppTest;

TEST_F(StartupDeathTest, TitleThenMainScreenThenQuitEndsCleanWithZero) {
  console->PushKey(' ');  // the title's key
  console->PushKey('6');  // Quit
  layout::PaintBlanksElsewhere(testing::screenAtExit, 0x0F);
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::EndProgram(RunProgram());
      },
      ::testing::ExitedWithCode(0), "^screen as expected\n$");
}

// Before the main screen there is no report: the title stays as it was.
TEST_F(StartupDeathTest, ABreakSignalDuringTheTitleEndsWithoutAReport) {
  // The title's field follows from the time of day, so the expected picture is rebuilt from noon's
  // seed.
  testing::screenAtExit = layout::TitlePicture(TitleField(TitleSeed({12, 0, 0, 0})));
  EXPECT_EXIT(
      {
        testing::ExpectScreenAtExit();
        platform::InstallBreakSignals();
        raise(SIGTERM);
        platform::EndProgram(RunProgram());
      },
      ::testing::KilledBySignal(SIGTERM),
      "^quillock: ended by a break signal from the system\nscreen as expected\n$");
}

}  // namespace
}  // namespace quillock::app
